#pragma once
// The network overview as a Graphviz DOT graph (the same adapters, links, rates and colours as the SVG map),
// for people who lay graphs out themselves: plc-api ... --dot | dot -Tpng -o network.png

#include "tools/apiclient/network_view.h"

#include <string>
#include <vector>

std::string networkDot(const std::vector<LocalGroupView>& groups);
