#include "tools/apiclient/network_table.h"

#include "tools/apiclient/display_text.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::size_t columnCount = 11;
using Row = std::array<std::string, columnCount>;

const Row header = {"", "ROLE", "VIA", "MAC", "TECHNOLOGY", "NAME", "PRODUCT", "FIRMWARE", "TX", "RX", "HOSTS"};
// Numbers are aligned to the right.
constexpr std::array<bool, columnCount> rightAligned = {false, false, false, false, false, false,
                                                        false, false, true,  true,  true};

std::string rateText(const std::optional<double>& rate)
{
    if (!rate)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *rate);
    return text;
}

Row rowOf(const AdapterView& adapter)
{
    return {adapter.attachedToRouter ? "R" : "",
            adapter.local ? "local" : "remote",
            adapter.local ? "-" : printableText(adapter.seenThrough),
            printableText(adapter.mac),
            adapter.technology,
            printableText(adapter.name),
            printableText(adapter.product),
            printableText(adapter.firmware),
            rateText(adapter.txToLocal),
            rateText(adapter.rxFromLocal),
            std::to_string(adapter.bridgedHosts)};
}

std::string lineOf(const Row& row, const std::array<std::size_t, columnCount>& widths)
{
    std::string line;
    for (std::size_t column = 0; column < columnCount; ++column) {
        const std::string padding(widths[column] - displayWidth(row[column]), ' ');
        if (column != 0)
            line += "  ";
        line += rightAligned[column] ? padding + row[column] : row[column] + padding;
    }
    line.erase(line.find_last_not_of(' ') + 1);
    return line + "\n";
}

} // namespace

std::string networkTable(const std::vector<LocalGroupView>& groups)
{
    std::vector<Row> rows = {header};
    for (const LocalGroupView& group : groups) {
        rows.push_back(rowOf(group.local));
        for (const AdapterView& remote : group.remotes)
            rows.push_back(rowOf(remote));
    }
    std::array<std::size_t, columnCount> widths{};
    for (const Row& row : rows) {
        for (std::size_t column = 0; column < columnCount; ++column)
            widths[column] = std::max(widths[column], displayWidth(row[column]));
    }
    std::string table;
    for (const Row& row : rows)
        table += lineOf(row, widths);
    return table;
}
