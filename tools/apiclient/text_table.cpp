/*
 * Pads rows into aligned columns in two passes. The first pass finds the widest display width of
 * each column over all rows. The second pads each cell to that width, on the left or the right.
 */
#include "tools/apiclient/text_table.h"

#include "tools/apiclient/display_text.h"

#include <algorithm>

std::string alignedColumns(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& rightAligned)
{
    std::vector<std::size_t> widths;
    for (const std::vector<std::string>& row : rows) {
        // widths grows to the longest row seen, so rows may differ in length.
        widths.resize(std::max(widths.size(), row.size()), 0);
        for (std::size_t column = 0; column < row.size(); ++column)
            widths[column] = std::max(widths[column], displayWidth(row[column]));
    }
    std::string text;
    for (const std::vector<std::string>& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < widths.size(); ++column) {
            const std::string cell = column < row.size() ? row[column] : "";
            // widths[column] is at least this cell's width, so the subtraction cannot wrap. A
            // column 5 wide holding "93.5" gets one space.
            const std::string padding(widths[column] - displayWidth(cell), ' ');
            if (column != 0)
                line += "  ";
            const bool right = column < rightAligned.size() && rightAligned[column];
            line += right ? padding + cell : cell + padding;
        }
        // Removes the padding of trailing left-aligned cells. On an all-blank line npos + 1 wraps
        // to 0, so the line becomes empty.
        line.erase(line.find_last_not_of(' ') + 1);
        text += line + "\n";
    }
    return text;
}
