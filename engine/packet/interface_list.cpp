/*
 * Collects interface names from /proc/net/dev text. The two header lines are discarded without
 * inspection. Each later line contributes the name before its first ':' when that name is
 * non-empty, free of white space and at most 15 characters long. The result is a sorted set
 * without duplicates.
 */
#include "engine/packet/interface_list.h"

#include <fstream>

namespace {

constexpr std::size_t maximumNameLength = 15;

bool isBlank(char c)
{
    return c == ' ' || (c >= 9 && c <= 13);
}

// The interface name at the start of one line, or "" when the line names none.
std::string nameOfLine(const std::string& line)
{
    std::size_t begin = 0;
    while (begin < line.size() && isBlank(line[begin]))
        ++begin;
    std::size_t end = begin;
    while (end < line.size() && line[end] != '\0' && line[end] != ':' && !isBlank(line[end]))
        ++end;
    // Example: "  eth0: 1234 ..." yields "eth0". "eth0 :" yields "" because the blank ends the
    // name before the ':'. A line without ':' also yields "".
    if (end == begin || end == line.size() || line[end] != ':' || end - begin > maximumNameLength)
        return {};
    return line.substr(begin, end - begin);
}

} // namespace

std::set<std::string> parseInterfaceList(std::istream& text)
{
    std::set<std::string> names;
    std::string line;
    std::getline(text, line); // column group header
    std::getline(text, line); // column header
    while (std::getline(text, line)) {
        std::string name = nameOfLine(line);
        if (!name.empty())
            names.insert(std::move(name));
    }
    return names;
}

std::set<std::string> readInterfaceList(const std::string& path)
{
    std::ifstream file(path);
    if (!file)
        return {};
    return parseInterfaceList(file);
}
