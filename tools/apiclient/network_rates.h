#pragma once
// Every rate of the network overview, between local and remote adapters and between remote adapters, as a table
// for a terminal: one line per pair the overview reports.

#include <string>

namespace plcnet::api {
class GetNetworkOverview;
}

// Header and one line per data rate in the overview's order: the first adapter's MAC and name, the second's, and
// the Mbit/s the first sends to (TX) and receives from (RX) the second. A name the overview lacks shows as "-".
std::string networkRates(const plcnet::api::GetNetworkOverview& overview);
