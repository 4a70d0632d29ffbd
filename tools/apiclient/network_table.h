#pragma once
// The network overview as a table for a terminal: one line per adapter, columns aligned by display width.

#include "tools/apiclient/network_view.h"

#include <string>
#include <vector>

// Header line and one line per adapter: an R mark for the adapter attached to the router, local or remote, the
// local adapter a remote one is seen through, MAC, technology, name, network name, product, firmware, IPv4
// address, the Mbit/s it sends to (TX) and receives from (RX) its local adapter, and the number of bridged hosts,
// or with `wide` their MACs. An empty text shows as "-".
std::string networkTable(const std::vector<LocalGroupView>& groups, bool wide = false);
