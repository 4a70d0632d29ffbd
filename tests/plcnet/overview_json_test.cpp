/*
 * Checks that overviewJson, which writes the JSON of a network overview a piece at a time, gives
 * exactly the text serializeMessage gives for the whole message. Each case fills a fresh message
 * through its fill function, and the message is then converted both ways and compared. The cases
 * go from an absent network up to 64 devices with 4032 rates.
 */
#include "common/protoglue/common_protoglue.h"
#include "plcnet/protoglue/overview_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Overview = plcnet::api::GetNetworkOverview;

// A remote G.hn device with every field the JSON can carry: name, topology, technology, two
// bridged hosts, an IPv4 address and router attachment.
void addDevice(Overview& overview, const std::string& mac, const std::string& name)
{
    auto& device = *overview.mutable_network()->add_devices();
    device.set_mac_address(mac);
    device.set_user_device_name(name);
    device.set_topology(Overview::Device::REMOTE);
    device.set_technology(Overview::Device::GHN_SPIRIT);
    device.add_bridged_devices("020000500001");
    device.add_bridged_devices("020000500002");
    device.set_ipv4_address("192.168.1.2");
    device.set_attached_to_router(true);
}

// Appends one rate between a fixed pair of MACs, so only the two figures differ between calls.
void addRate(Overview& overview, double tx, double rx)
{
    auto& rate = *overview.mutable_network()->add_data_rates();
    rate.set_mac_address_from("30D32D500001");
    rate.set_mac_address_to("30D32D500002");
    rate.set_tx_rate(tx);
    rate.set_rx_rate(rx);
}

struct OverviewCase {
    const char* name;
    std::function<void(Overview&)> fill;
};

// The text converted a piece at a time is what the library gives for the whole message.
TEST(OverviewJsonTest, SameTextAsTheWholeMessageConversion)
{
    // Each case is named, and the name is printed when its texts differ.
    const OverviewCase cases[] = {
        {"no network", [](Overview&) {}},
        {"empty network", [](Overview& o) { o.mutable_network(); }},
        {"one default device", [](Overview& o) { o.mutable_network()->add_devices(); }},
        {"rates without devices", [](Overview& o) { addRate(o, 105.0, 91.875); }},
        {"escapes and non-ASCII names",
         [](Overview& o) {
             // Quote, backslash, a closing script tag, a control character, a tab, and two-,
             // three- and four-byte UTF-8 sequences, all of which the two conversions must escape
             // alike.
             addDevice(o, "30D32D500001",
                       "Quote \" back\\slash </script> \x01 tab\t K\xc3\xbc"
                       "che \xe2\x82\xac \xf0\x9f\x98\x80");
         }},
        {"odd rates",
         [](Overview& o) {
             // Figures whose text form is hard to match: tiny and huge exponents, negative zero,
             // infinity, NaN and the smallest denormal.
             addRate(o, 0.1, 1e21);
             addRate(o, -0.0, 123456789.125);
             addRate(o, std::numeric_limits<double>::infinity(), std::nan(""));
             addRate(o, std::numeric_limits<double>::denorm_min(), 1e-7);
         }},
        {"64 adapters with every pair's rates",
         [](Overview& o) {
             for (int i = 0; i < 64; ++i)
                 addDevice(o, "30D32D5000" + std::to_string(10 + i), "Adapter " + std::to_string(i));
             // 64 × 63 = 4032 rates, one for each ordered pair of distinct adapters, each with a
             // different tx figure.
             for (int i = 0; i < 64 * 63; ++i)
                 addRate(o, 105.0 + i / 7.0, 91.875);
         }},
    };
    for (const OverviewCase& overviewCase : cases) {
        Overview overview;
        overviewCase.fill(overview);
        std::string whole;
        serializeMessage(overview, whole, true);
        // Starts non-empty, so the comparison also shows that overviewJson replaces the text
        // rather than appending to it.
        std::string sliced = "stale";
        overviewJson(overview, sliced);
        EXPECT_EQ(sliced, whole) << overviewCase.name;
    }
}

} // namespace
