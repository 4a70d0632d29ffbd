#pragma once
// The names of the system's network interfaces, read from the text of /proc/net/dev.

#include <istream>
#include <set>
#include <string>

// Interface names of a /proc/net/dev text: two header lines, then one line per interface whose
// name (after leading white space) ends with ':'. Names longer than 15 characters are ignored.
std::set<std::string> parseInterfaceList(std::istream& text);

// The names in the file at `path`; empty when it cannot be opened.
std::set<std::string> readInterfaceList(const std::string& path = "/proc/net/dev");
