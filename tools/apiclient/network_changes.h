#pragma once
// What changed between two network overviews, one line of text per change: adapters that came or went, new
// device or network names, and rates that moved by at least a given share.

#include <string>
#include <vector>

namespace plcnet::api {
class GetNetworkOverview;
}

// Lines in this order: adapters that came, adapters that went, names, rates. A remote adapter counts once per
// local adapter it is seen through. A rate (either direction of a pair both overviews report) counts when it
// moved by at least `ratePercent` per cent of its earlier value, or left 0.
std::vector<std::string> networkChanges(const plcnet::api::GetNetworkOverview& before,
                                        const plcnet::api::GetNetworkOverview& after, double ratePercent);
