#include "url_path.h"

namespace {

// An API path has four elements: name, version, endpoint and "json".
constexpr std::size_t usualElements = 4;

} // namespace

std::vector<std::string_view> splitPath(std::string_view path)
{
    std::vector<std::string_view> elements;
    elements.reserve(usualElements);
    std::string_view::size_type start = 0;
    while (start <= path.size()) {
        std::string_view::size_type end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            elements.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return elements;
}
