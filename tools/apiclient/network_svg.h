#pragma once
// The network overview as an SVG map: each local adapter at the top of its column, the remote adapters seen
// through it below in rows (wrapped so that large networks stay legible), every link with its rates and a colour
// and width that follow them, the adapter attached to the router marked. Every text is escaped.

#include "tools/apiclient/network_view.h"

#include <string>
#include <vector>

std::string networkSvg(const std::vector<LocalGroupView>& groups);

// Text for XML character data and attribute values: & < > " ' replaced by their entities.
std::string xmlEscaped(const std::string& text);
