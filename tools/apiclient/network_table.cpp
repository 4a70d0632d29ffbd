/*
 * Builds the terminal table of the network overview. rowOf turns each adapter into thirteen text
 * cells, and networkTable stacks a header row, then each local adapter followed by its remotes.
 * The rows then go to alignedColumns with the rate columns, and the host column when it holds a
 * count, aligned right. Empty texts and absent rates become "-" so that no cell is blank.
 */
#include "tools/apiclient/network_table.h"

#include "tools/apiclient/display_text.h"
#include "tools/apiclient/text_table.h"

#include <cstdio>

namespace {

using Row = std::vector<std::string>;

// One decimal place: 93.456 becomes "93.5". A rate that was not reported, as on every local
// adapter, shows "-".
std::string rateText(const std::optional<double>& rate)
{
    if (!rate)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *rate);
    return text;
}

// Printable text, or "-" for none, so that every cell shows something and columns stay readable.
std::string cell(const std::string& text)
{
    return text.empty() ? "-" : printableText(text);
}

// Without wide, this is the count, e.g. three hosts give "3". With wide, the MACs are joined by
// commas, or "-" when the list is empty.
std::string hostsText(const std::vector<std::string>& hosts, bool wide)
{
    if (!wide)
        return std::to_string(hosts.size());
    std::string list;
    for (const std::string& host : hosts)
        list += (list.empty() ? "" : ",") + printableText(host);
    return list.empty() ? "-" : list;
}

Row rowOf(const AdapterView& adapter, bool wide)
{
    // The technology skips cell because technologyName never returns empty text.
    return {adapter.attachedToRouter ? "R" : "",
            adapter.local ? "local" : "remote",
            adapter.local ? "-" : cell(adapter.seenThrough),
            cell(adapter.mac),
            adapter.technology,
            cell(adapter.name),
            cell(adapter.networkName),
            cell(adapter.product),
            cell(adapter.firmware),
            cell(adapter.ipv4),
            rateText(adapter.txToLocal),
            rateText(adapter.rxFromLocal),
            hostsText(adapter.bridgedHosts, wide)};
}

} // namespace

std::string networkTable(const std::vector<LocalGroupView>& groups, bool wide)
{
    std::vector<Row> rows = {
        {"", "ROLE", "VIA", "MAC", "TECHNOLOGY", "NAME", "NETWORK", "PRODUCT", "FIRMWARE", "IP", "TX", "RX", "HOSTS"}};
    for (const LocalGroupView& group : groups) {
        rows.push_back(rowOf(group.local, wide));
        for (const AdapterView& remote : group.remotes)
            rows.push_back(rowOf(remote, wide));
    }
    // Rates and the host count to the right; a list of hosts reads from the left.
    std::vector<bool> rightAligned(rows.front().size(), false);
    // Indices 10, 11 and 12 are TX, RX and HOSTS in the header's order. These must be kept in step
    // if the columns change.
    rightAligned[10] = rightAligned[11] = true;
    rightAligned[12] = !wide;
    return alignedColumns(rows, rightAligned);
}
