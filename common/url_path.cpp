#include "url_path.h"

std::vector<std::string> splitPath(const std::string& path)
{
    std::vector<std::string> elements;
    std::string::size_type start = 0;
    while (start <= path.size()) {
        std::string::size_type end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            elements.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return elements;
}
