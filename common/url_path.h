#pragma once

#include <string>
#include <vector>

// The non-empty pieces of a URL path between "/" characters, in order.
std::vector<std::string> splitPath(const std::string& path);
