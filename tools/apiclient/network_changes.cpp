/*
 * Compares two network overviews and reports the differences as lines of text. The adapters of
 * each overview are flattened through networkView into a map keyed by (local adapter seen through,
 * MAC). Three passes then append, in a fixed order, adapters that appeared or vanished, changed
 * device or network names, and data rates that moved past a percentage threshold. Presence and
 * name lines follow map key order, while rate lines follow the later overview's order of data
 * rates.
 */
#include "tools/apiclient/network_changes.h"

#include "tools/apiclient/display_text.h"
#include "tools/apiclient/network_view.h"

#include "getnetworkoverview.pb.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <utility>

namespace {

using Overview = plcnet::api::GetNetworkOverview;
// An adapter's place in the network: the local adapter it is seen through (empty for a local one) and its MAC.
using AdapterKey = std::pair<std::string, std::string>;
using RateKey = std::pair<std::string, std::string>;

// A local adapter gets an empty first key part, so it never shares a key with a remote entry.
// emplace keeps the first adapter when a key repeats.
std::map<AdapterKey, AdapterView> adaptersOf(const Overview& overview)
{
    std::map<AdapterKey, AdapterView> adapters;
    for (const LocalGroupView& group : networkView(overview)) {
        adapters.emplace(AdapterKey{"", group.local.mac}, group.local);
        for (const AdapterView& remote : group.remotes)
            adapters.emplace(AdapterKey{remote.seenThrough, remote.mac}, remote);
    }
    return adapters;
}

std::string quotedName(const std::string& name)
{
    return name.empty() ? "-" : "\"" + printableText(name) + "\"";
}

std::string describe(const AdapterView& adapter)
{
    return std::string(adapter.local ? "local " : "remote ") + printableText(adapter.mac) + " " +
           quotedName(adapter.name) + (adapter.local ? "" : " via " + printableText(adapter.seenThrough));
}

std::string rateText(double rate)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", rate);
    return text;
}

// The threshold is relative to the earlier value: at 10%, 100 → 89 moves by 11 ≥ 10 and counts,
// while 100 → 91 does not. From 0, any nonzero value counts, because no share of 0 can be
// measured.
bool movedPast(double before, double after, double percent)
{
    if (before == 0)
        return after != 0;
    return std::fabs(after - before) >= std::fabs(before) * percent / 100;
}

void addPresenceChanges(const std::map<AdapterKey, AdapterView>& before, const std::map<AdapterKey, AdapterView>& after,
                        std::vector<std::string>& lines)
{
    // "came" lines come first, in key order of the later map, then "went" lines in key order of
    // the earlier map.
    for (const auto& [key, adapter] : after) {
        if (before.count(key) == 0)
            lines.push_back("came    " + describe(adapter));
    }
    for (const auto& [key, adapter] : before) {
        if (after.count(key) == 0)
            lines.push_back("went    " + describe(adapter));
    }
}

void addNameChanges(const std::map<AdapterKey, AdapterView>& before, const std::map<AdapterKey, AdapterView>& after,
                    std::vector<std::string>& lines)
{
    std::set<std::string> reported; // a remote seen through two local adapters changes its name once
    for (const auto& [key, adapter] : after) {
        const auto earlier = before.find(key);
        // Only keys present in both overviews are compared. The MAC is recorded only after that
        // check, so the first such key in map order reports the MAC, and later keys with the same
        // MAC are skipped.
        if (earlier == before.end() || !reported.insert(adapter.mac).second)
            continue;
        const std::string mac = printableText(adapter.mac);
        if (earlier->second.name != adapter.name)
            lines.push_back("name    " + mac + " " + quotedName(earlier->second.name) + " -> " +
                            quotedName(adapter.name));
        if (earlier->second.networkName != adapter.networkName)
            lines.push_back("network " + mac + " " + quotedName(earlier->second.networkName) + " -> " +
                            quotedName(adapter.networkName));
    }
}

void addRateChanges(const Overview& before, const Overview& after, double percent, std::vector<std::string>& lines)
{
    // Earlier rates are indexed by the ordered (from, to) MAC pair, so A→B and B→A are separate
    // entries. A pair listed twice keeps its first entry, and the pointers stay valid because
    // `before` outlives this function.
    std::map<RateKey, const Overview::DataRate*> earlier;
    for (const Overview::DataRate& rate : before.network().data_rates())
        earlier.emplace(RateKey{rate.mac_address_from(), rate.mac_address_to()}, &rate);
    for (const Overview::DataRate& rate : after.network().data_rates()) {
        const auto found = earlier.find(RateKey{rate.mac_address_from(), rate.mac_address_to()});
        // A pair reported by only one of the overviews gives no rate line.
        if (found == earlier.end())
            continue;
        const std::string pair =
            printableText(colonMac(rate.mac_address_from())) + " -> " + printableText(colonMac(rate.mac_address_to()));
        const Overview::DataRate& old = *found->second;
        // tx and rx are judged separately, so one pair can give two lines.
        if (movedPast(old.tx_rate(), rate.tx_rate(), percent))
            lines.push_back("rate    " + pair + " tx " + rateText(old.tx_rate()) + " -> " + rateText(rate.tx_rate()) +
                            " Mbit/s");
        if (movedPast(old.rx_rate(), rate.rx_rate(), percent))
            lines.push_back("rate    " + pair + " rx " + rateText(old.rx_rate()) + " -> " + rateText(rate.rx_rate()) +
                            " Mbit/s");
    }
}

} // namespace

std::vector<std::string> networkChanges(const Overview& before, const Overview& after, double ratePercent)
{
    const std::map<AdapterKey, AdapterView> adaptersBefore = adaptersOf(before);
    const std::map<AdapterKey, AdapterView> adaptersAfter = adaptersOf(after);
    std::vector<std::string> lines;
    addPresenceChanges(adaptersBefore, adaptersAfter, lines);
    addNameChanges(adaptersBefore, adaptersAfter, lines);
    // Rates come from the raw overviews rather than the adapter maps, so every pair in data_rates
    // is checked, not only the pairs of adapters in the maps.
    addRateChanges(before, after, ratePercent, lines);
    return lines;
}
