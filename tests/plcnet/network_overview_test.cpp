// How device records become the GetNetworkOverview message: product name and id, friendly
// versions, default names, the router text, and the devices and data rates in their order.

#include "engine/messages/technology.h"
#include "engine/packet/mac_text.h"
#include "plcnet/protoglue/network_overview.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

namespace {

using namespace NetworkOverview;
using Overview = plcnet::api::GetNetworkOverview;

// A product string and the name and id expected from it.
struct ProductCase {
    const char* product;
    const char* name;
    const char* id;
};

TEST(NetworkOverviewTest, ProductNameAndId)
{
    // The name is the text before the first bracket. The id is the bracket field starting "MT", in
    // either place among ';'-separated fields. An unclosed bracket keeps the whole text as name, a
    // leading bracket leaves both empty, and "A [B] C [MT1]" gives no id because only the first
    // bracket counts.
    const ProductCase cases[] = {
        {"Name [MT2730;X]", "Name", "MT2730"},
        {"Name [X;MT2730]", "Name", "MT2730"},
        {"Name [X;Y]", "Name", ""},
        {"Name", "Name", ""},
        {"Name [MT2730", "Name [MT2730", ""},
        {"[MT2730]", "", ""},
        {"", "", ""},
        {"Spirit Magic 2 LAN [MT4001]", "Spirit Magic 2 LAN", "MT4001"},
        {"A [B] C [MT1]", "A", ""},
    };
    for (const ProductCase& c : cases) {
        EXPECT_EQ(productName(c.product), c.name) << c.product;
        EXPECT_EQ(productId(c.product), c.id) << c.product;
    }
}

// Technology code, raw firmware text, a numeric suffix and the friendly text expected.
struct VersionCase {
    int technology;
    const char* version;
    std::uint16_t suffix;
    const char* friendly;
};

TEST(NetworkOverviewTest, FriendlyVersionByTechnology)
{
    // As the cases show, thunder keeps major.minor, a 0 and the field after. It drops that field
    // when it is above 99, and drops everything when the third field does not agree with major and
    // minor (4-1-4102 passes, 4-2-4102 gives ""). Panther needs the dotted triple and its field,
    // or else gives "". Turbo turns "01" into 1, spirit keeps the last word, and gigle and unknown
    // pass through. Any non-zero suffix adds "-N", even to "".
    const VersionCase cases[] = {
        {Technology::thunder, "INT6000-MAC-4-1-4102-00-3679-1-FINAL", 0, "4.1.0.00"},
        {Technology::thunder, "INT6000-MAC-4-1-4102-00-3679-1-FINAL", 5, "4.1.0.00-5"},
        {Technology::thunder, "INT7400-MAC-5-2-5203-01-1109-1-FINAL", 0, "5.2.0.01"},
        {Technology::thunder, "QCA7450-MAC-04-01-4102-099-3679-1", 0, "04.01.0.099"},
        {Technology::thunder, "INT6000-MAC-4-1-4102", 0, "4.1.0"},
        {Technology::thunder, "INT6000-MAC-4-2-4102", 0, ""},
        {Technology::thunder, "INT6000-MAC-4-2-4102", 7, "-7"},
        {Technology::thunder, "INT6000-MAC-4-1-4102-100-3679-1", 0, "4.1.0"},
        {Technology::thunder, "FW-QCA7000-1.1.0.1-00-1-CS", 0, ""},
        {Technology::panther, "MAC-QCA7500-2.5.0.1248-00-1-CS", 0, "2.5.0.00"},
        {Technology::panther, "MAC-QCA7420-1.5.0.1026-00-20140627-CS", 2, "1.5.0.00-2"},
        {Technology::panther, "FW-QCA7550-3.2.1.7-02-1-CS", 0, "3.2.1.02"},
        {Technology::panther, "MAC-QCA7500-2.5.0.1248-100-1-CS", 0, ""},
        {Technology::panther, "MAC-QCA7500-2.5.0", 0, ""},
        {Technology::panther, "INT6000-MAC-4-1-4102-00-3679-1-FINAL", 0, ""},
        {Technology::turbo, "INT5500CS MAC-1-3-1300-01-1034-00", 0, "1.3.0.1"},
        {Technology::turbo, "INT5500CS MAC-1-3-1300", 0, "1.3.0"},
        {Technology::turbo, "INT5500CS MAC-1-4-1300", 0, ""},
        {Technology::spirit, "magic_abc 1.2.3", 0, "1.2.3"},
        {Technology::spirit, "magic_abc", 0, "magic_abc"},
        {Technology::spirit, "7.10.4", 0, "7.10.4"},
        {Technology::gigle, "3.1.2", 0, "3.1.2"},
        {Technology::unknown, "anything", 3, "anything-3"},
        // Digit runs far beyond any integer width do not wrap into a match.
        {Technology::thunder, "INT6000-MAC-4-1-99999999999999999999999999-00-1-1", 0, ""},
    };
    for (const VersionCase& c : cases)
        EXPECT_EQ(friendlyVersion(c.technology, c.version, c.suffix), c.friendly) << c.version;
}

TEST(NetworkOverviewTest, DefaultNamesCountAsNoName)
{
    // Factory default names become empty, but only in exact case and only for their own field: the
    // default network name passes through as a device name.
    EXPECT_EQ(userDeviceName("Intellon INT6000 HomePlugAV Device"), "");
    EXPECT_EQ(userDeviceName("Intellon Enabled Product"), "");
    EXPECT_EQ(userDeviceName("intellon enabled product"), "intellon enabled product");
    EXPECT_EQ(userDeviceName("Intellon Enabled Network"), "Intellon Enabled Network");
    EXPECT_EQ(userNetworkName("Intellon INT6000 HomePlugAV Network"), "");
    EXPECT_EQ(userNetworkName("Intellon Enabled Network"), "");
    EXPECT_EQ(userNetworkName("Home"), "Home");
}

TEST(NetworkOverviewTest, RouterTextIsItsLeadingMacLikePart)
{
    // Only a MAC at the very start counts, with colons or dashes, and the rest of the line is
    // dropped; any text before it gives "".
    EXPECT_EQ(routerMacText("00:11:22:33:44:55\n"), "00:11:22:33:44:55");
    EXPECT_EQ(routerMacText("00-11-22-33-44-55 eth0\n"), "00-11-22-33-44-55");
    EXPECT_EQ(routerMacText("router 00:11:22:33:44:55\n"), "");
    EXPECT_EQ(routerMacText(""), "");
}

class OverviewDevicesTest : public testing::Test {
protected:
    // A record with just address and technology set.
    static DeviceInfo info(const char* mac, int technology)
    {
        DeviceInfo device;
        device.mac = parseMac(mac);
        device.technology = technology;
        return device;
    }

    // Rates in the order tx, rx, then the raw tx and rx figures.
    static RateEntry rates(double txRate, double rxRate, double txRaw, double rxRaw)
    {
        RateEntry entry;
        entry.txRate = txRate;
        entry.rxRate = rxRate;
        entry.txRaw = txRaw;
        entry.rxRaw = rxRaw;
        return entry;
    }

    Overview build(const MacAddress& router = MacAddress{})
    {
        Overview overview;
        addDevices(locals, router, overview);
        return overview;
    }

    std::list<LocalDeviceRecord> locals;
};

TEST_F(OverviewDevicesTest, NoDeviceLeavesTheNetworkUnset)
{
    const Overview overview = build();
    EXPECT_FALSE(overview.has_network());
    // An empty list leaves the message with nothing set, so it serializes to no bytes.
    EXPECT_EQ(overview.ByteSizeLong(), 0u);
}

TEST_F(OverviewDevicesTest, DevicesAndRatesInRecordOrder)
{
    LocalDeviceRecord& local = locals.emplace_back();
    local.info = info("00:B0:52:00:00:10", Technology::panther);
    local.info.product = "Home Adapter [MT3001;WP]";
    local.info.firmwareVersion = "MAC-QCA7420-1.5.0.1026-00-20140627-CS";
    local.info.userDeviceName = "Intellon Enabled Product";
    local.info.userNetworkName = "Home";
    // Listed in reverse, yet the output lists ...01 first; ...01 is also the router address passed
    // to build below.
    local.info.bridged = {parseMac("02:00:00:00:00:02"), parseMac("02:00:00:00:00:01")};
    // inet_addr gives the address in network byte order; the overview turns it back into dotted
    // text.
    local.info.ipv4Address = inet_addr("192.0.2.7");

    RemoteDeviceRecord& remote = local.remotes[parseMac("00:B0:52:00:00:20")];
    remote.info = info("00:B0:52:00:00:20", Technology::panther);
    // The local Panther has no rate figure towards it in one direction (raw 9.0).
    remote.rates = rates(11.8125, 157.5, 9.0, 120.0);
    // Rates from the remote to two peers, keyed by peer address and listed with ...30 first; only
    // ...30's raw rx is 9.0.
    remote.pairRates =
        std::make_shared<const RateMap>(RateMap{{parseMac("00:B0:52:00:00:30"), rates(105.0, 11.8125, 80.0, 9.0)},
                                                {parseMac("00:B0:52:00:00:10"), rates(157.5, 210.0, 120.0, 160.0)}});

    LocalDeviceRecord& thunder = locals.emplace_back();
    thunder.info = info("00:B0:52:00:00:40", Technology::thunder);
    RemoteDeviceRecord& thunderRemote = thunder.remotes[parseMac("00:B0:52:00:00:50")];
    // A technology code that the overview reports as UNKNOWN_TECHNOLOGY.
    thunderRemote.info = info("00:B0:52:00:00:50", 99);
    thunderRemote.rates = rates(11.8125, 5.0, 9.0, 9.0);

    const Overview overview = build(parseMac("02:00:00:00:00:01"));
    // Devices come out as each local followed by its remote: ...10, ...20, ...40, ...50.
    ASSERT_EQ(overview.network().devices_size(), 4);
    const auto& first = overview.network().devices(0);
    EXPECT_EQ(first.product_name(), "Home Adapter");
    EXPECT_EQ(first.product_id(), "MT3001");
    EXPECT_EQ(first.friendly_version(), "1.5.0.00");
    EXPECT_EQ(first.full_version(), "MAC-QCA7420-1.5.0.1026-00-20140627-CS");
    EXPECT_EQ(first.user_device_name(), "");
    EXPECT_EQ(first.user_network_name(), "Home");
    EXPECT_EQ(first.mac_address(), "00B052000010");
    EXPECT_EQ(first.topology(), Overview::Device::LOCAL);
    EXPECT_EQ(first.technology(), Overview::Device::HPAV_PANTHER);
    ASSERT_EQ(first.bridged_devices_size(), 2);
    EXPECT_EQ(first.bridged_devices(0), "020000000001");
    EXPECT_EQ(first.ipv4_address(), "192.0.2.7");
    // The router address given to build is among this adapter's bridged devices; the remote below,
    // with none, is not attached.
    EXPECT_TRUE(first.attached_to_router());

    EXPECT_EQ(overview.network().devices(1).topology(), Overview::Device::REMOTE);
    EXPECT_EQ(overview.network().devices(1).ipv4_address(), "");
    EXPECT_FALSE(overview.network().devices(1).attached_to_router());
    EXPECT_EQ(overview.network().devices(2).technology(), Overview::Device::HPAV_THUNDERBOLT);
    EXPECT_EQ(overview.network().devices(3).technology(), Overview::Device::UNKNOWN_TECHNOLOGY);

    struct Expected {
        const char* from;
        const char* to;
        double tx;
        double rx;
    };
    // The local Panther's tx towards ...20 is 11.8125 with raw 9.0 and comes out 0, while its rx
    // of 157.5 with raw 120 is kept. The pair row to ...30 loses its rx the same way. The Thunder
    // row, with the same 11.8125 and 9.0, is not zeroed.
    const Expected expected[] = {
        {"00B052000010", "00B052000020", 0.0, 157.5},   // local Panther: raw 9.0 gives 0
        {"00B052000020", "00B052000010", 157.5, 210.0}, // pair rates in MAC order
        {"00B052000020", "00B052000030", 105.0, 0.0},
        {"00B052000040", "00B052000050", 11.8125, 5.0}, // a Thunder keeps its numbers
    };
    ASSERT_EQ(overview.network().data_rates_size(), 4);
    for (int i = 0; i < 4; ++i) {
        const auto& rate = overview.network().data_rates(i);
        EXPECT_EQ(rate.mac_address_from(), expected[i].from) << i;
        EXPECT_EQ(rate.mac_address_to(), expected[i].to) << i;
        EXPECT_DOUBLE_EQ(rate.tx_rate(), expected[i].tx) << i;
        EXPECT_DOUBLE_EQ(rate.rx_rate(), expected[i].rx) << i;
    }
}

TEST_F(OverviewDevicesTest, TextThatIsNotUtf8IsRepairedNotDropped)
{
    LocalDeviceRecord& local = locals.emplace_back();
    local.info = info("00:B0:52:00:00:10", Technology::thunder);
    // A lone byte that is not valid UTF-8 is replaced by \xEF\xBF\xBD, and the id is still taken
    // from the bracket.
    local.info.product = "Caf\xE9 [MT1]";
    local.info.userDeviceName =
        "K\xC3\xBC"
        "che";
    // Four bytes: the embedded NUL is kept and \xFF is replaced, giving six.
    local.info.userNetworkName = std::string("a\0b\xFF", 4);
    // Each of these three bytes is replaced on its own, giving three replacements.
    local.info.firmwareVersion = "\xED\xA0\x80";
    const Overview overview = build();
    const auto& device = overview.network().devices(0);
    EXPECT_EQ(device.product_name(), "Caf\xEF\xBF\xBD");
    EXPECT_EQ(device.product_id(), "MT1");
    // Valid two-byte sequences pass unchanged.
    EXPECT_EQ(device.user_device_name(),
              "K\xC3\xBC"
              "che");
    EXPECT_EQ(device.user_network_name(), std::string("a\0b\xEF\xBF\xBD", 6));
    EXPECT_EQ(device.full_version(), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

} // namespace
