/*
 * Builds a terminal table of every data rate in a network overview. Each MAC is labelled with the
 * user device name the overview gives it. The names are collected into a MAC-keyed map first, then
 * one row is added per rate. alignedColumns lays out the rows, with true passed for the two rate
 * columns.
 */
#include "tools/apiclient/network_rates.h"

#include "tools/apiclient/display_text.h"
#include "tools/apiclient/network_view.h"
#include "tools/apiclient/text_table.h"

#include "getnetworkoverview.pb.h"

#include <cstdio>
#include <map>

namespace {

std::string rateText(double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", rate);
    return text;
}

} // namespace

std::string networkRates(const plcnet::api::GetNetworkOverview& overview)
{
    std::map<std::string, std::string> names;
    // Devices with an empty name are skipped, so they show as "-". If a MAC is listed twice, the
    // later name overwrites the earlier one.
    for (const auto& device : overview.network().devices()) {
        if (!device.user_device_name().empty())
            names[device.mac_address()] = device.user_device_name();
    }
    const auto nameOf = [&names](const std::string& mac) {
        const auto found = names.find(mac);
        return found == names.end() ? std::string("-") : printableText(found->second);
    };
    std::vector<std::vector<std::string>> rows = {{"FROM", "NAME", "TO", "NAME", "TX", "RX"}};
    for (const auto& rate : overview.network().data_rates()) {
        // Names are looked up by the raw MAC, while the shown MAC goes through colonMac. Device
        // and rate MACs must therefore match in their raw form.
        rows.push_back({printableText(colonMac(rate.mac_address_from())), nameOf(rate.mac_address_from()),
                        printableText(colonMac(rate.mac_address_to())), nameOf(rate.mac_address_to()),
                        rateText(rate.tx_rate()), rateText(rate.rx_rate())});
    }
    return alignedColumns(rows, {false, false, false, false, true, true});
}
