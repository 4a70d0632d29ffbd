#pragma once
// The network overview arranged for people: each local adapter with the remote adapters seen through it, and
// per adapter what a table row or a box of the map shows.

#include <optional>
#include <string>
#include <vector>

namespace plcnet::api {
class GetNetworkOverview;
}

struct AdapterView {
    bool local = false;
    std::string mac;         // 00:B0:52:20:00:01
    std::string seenThrough; // the local adapter's MAC for a remote adapter, empty for a local one
    std::string technology;  // "G.hn", "HomePlug AV Panther", ...
    std::string name;        // the user device name
    std::string networkName; // the user network name
    std::string ipv4;        // dotted decimal, empty when the adapter reported none
    std::string product;
    std::string firmware; // the friendly version
    // Mbit/s the adapter sends to and receives from its local adapter (remote adapters only, when reported).
    std::optional<double> txToLocal;
    std::optional<double> rxFromLocal;
    std::vector<std::string> bridgedHosts; // MACs of the hosts behind the adapter, colon form
    bool attachedToRouter = false;
};

struct LocalGroupView {
    AdapterView local;
    std::vector<AdapterView> remotes;
};

// In the overview's order: every local adapter followed by the remotes listed after it.
std::vector<LocalGroupView> networkView(const plcnet::api::GetNetworkOverview& overview);

// A MAC text of the overview (12 hex digits) with ":" between the bytes; other text unchanged.
std::string colonMac(const std::string& mac);
