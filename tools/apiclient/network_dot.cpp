#include "tools/apiclient/network_dot.h"

#include "tools/apiclient/display_text.h"
#include "tools/apiclient/link_style.h"

#include <algorithm>
#include <cstdio>

namespace {

// As in the SVG map: remote adapters wrap into rows of this many.
constexpr std::size_t remotesPerRow = 8;

// A DOT string literal: quotes and backslashes escaped; `\n` between lines is added by the caller.
std::string quoted(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string nodeOf(const std::string& id, const AdapterView& adapter)
{
    const std::string name = adapter.name.empty() ? "(no name)" : printableText(adapter.name);
    std::string label =
        quoted(name) + (adapter.attachedToRouter ? " [ROUTER]" : "") + "\\n" + quoted(printableText(adapter.mac)) +
        "\\n" + quoted(printableText(adapter.product + " " + adapter.firmware)) + "\\n" + quoted(adapter.technology);
    const char* colour = adapter.attachedToRouter ? "#e8710a" : adapter.local ? "#1a4f8b" : "#5f6368";
    return "  \"" + id + "\" [label=\"" + label + "\", color=\"" + colour + "\"" +
           (adapter.local ? ", style=filled, fillcolor=\"#e8f0fe\"" : "") +
           (adapter.attachedToRouter ? ", penwidth=3" : "") + "];\n";
}

std::string edgeOf(const std::string& from, const std::string& to, const std::string& label, const LinkStyle& style)
{
    char width[16];
    std::snprintf(width, sizeof width, "%.1f", style.width);
    return "  \"" + from + "\" -- \"" + to + "\" [label=\"" + label + "\", color=\"" + style.colour +
           "\", penwidth=" + width + "];\n";
}

} // namespace

std::string networkDot(const std::vector<LocalGroupView>& groups)
{
    std::string dot =
        "graph powerline {\n  rankdir=TB;\n  node [shape=box, style=rounded, fontname=\"sans-serif\"];\n"
        "  edge [fontname=\"sans-serif\", fontsize=10];\n";
    for (std::size_t g = 0; g < groups.size(); ++g) {
        // Node ids carry the group, so a remote seen through two local adapters appears under each.
        const std::string localId = "g" + std::to_string(g);
        const std::vector<AdapterView>& remotes = groups[g].remotes;
        dot += nodeOf(localId, groups[g].local);
        const std::size_t rows = (remotes.size() + remotesPerRow - 1) / remotesPerRow;
        std::string rowParent = localId;
        // More than one row: a trunk of small junctions runs down from the local adapter, one per row, so that each
        // row hangs below the one before instead of all remotes sharing one very wide rank; the trunk's nodes form a
        // group, which dot keeps in one straight column.
        if (rows > 1)
            dot.append("  \"").append(localId).append("\" [group=\"").append(localId).append("\"];\n");
        for (std::size_t row = 0; row < rows; ++row) {
            if (rows > 1) {
                const std::string junction = localId + "j" + std::to_string(row);
                dot.append("  \"").append(junction).append("\" [shape=point, width=0.08, color=\"#5f6368\", group=\"");
                dot.append(localId).append("\"];\n");
                dot.append("  \"").append(rowParent).append("\" -- \"").append(junction);
                dot.append("\" [color=\"#5f6368\", penwidth=1.5];\n");
                rowParent = junction;
            }
            for (std::size_t r = row * remotesPerRow; r < std::min(remotes.size(), (row + 1) * remotesPerRow); ++r) {
                const AdapterView& remote = remotes[r];
                const std::string remoteId = localId + "r" + std::to_string(r);
                const LinkStyle style = linkStyle(remote.txToLocal, remote.rxFromLocal);
                dot += nodeOf(remoteId, remote);
                dot += edgeOf(rowParent, remoteId, rateLabel(remote.txToLocal, remote.rxFromLocal), style);
            }
        }
    }
    return dot + "}\n";
}
