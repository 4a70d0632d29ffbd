#pragma once
// Chooses which of the system's network interfaces a packet interface uses, with the interface
// ioctls on a throw-away IPv4 datagram socket.

#include "engine/packet/mac_address.h"

#include <set>
#include <string>
#include <vector>

struct SelectedInterface {
    std::string name;
    MacAddress address;
    int index = 0;
};

// Visits `candidates` in name order and keeps every interface that
//   - is among `names` (when `names` is not empty),
//   - has a readable hardware address that is among `addresses` (when not empty) and that no
//     earlier selected name had (a bridge and its first member often share one: the first name wins),
//   - is neither loopback nor marked as not using ARP,
//   - is up; a named interface that is down is brought up first,
//   - has a readable interface index.
// Every failing system call prints one "[CPacketLinux] " perror line; the interface is skipped.
// Named interfaces missing from `candidates`, and an empty result, are logged as warnings.
std::vector<SelectedInterface> selectInterfaces(const std::set<std::string>& candidates,
                                                const std::set<std::string>& names,
                                                const std::set<MacAddress>& addresses);
