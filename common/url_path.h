#pragma once

#include <string_view>
#include <vector>

// The non-empty pieces of a URL path between "/" characters, in order; they view into `path`, which must outlive
// them.
std::vector<std::string_view> splitPath(std::string_view path);
