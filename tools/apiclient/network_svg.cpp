/*
 * Draws the network overview as a standalone SVG: one column per local adapter, placed left to
 * right, with its remote adapters in rows of eight below it. networkSvg places the columns using
 * groupWidth and groupHeight and asks groupSvg for each column's lines and boxes. The canvas size
 * is known only after every column is measured, so the body is gathered first and then wrapped in
 * the header, stylesheet, title and legend. text() and the box tooltips pass their content through
 * xmlEscaped.
 */
#include "tools/apiclient/network_svg.h"

#include "tools/apiclient/display_text.h"
#include "tools/apiclient/link_style.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace {

// Geometry in pixels.
constexpr int margin = 20;
constexpr int titleHeight = 30;
constexpr int boxWidth = 210;
// The four text baselines in adapterBox (17, 33, 47 and 61 below the box top) all sit inside this
// height.
constexpr int boxHeight = 66;
constexpr int columnGap = 24;
constexpr int rowGap = 46;     // above each row of remote adapters: its bus line and the link labels
constexpr int trunkInset = 12; // the trunk runs down the left of a column, clear of every box
constexpr int boxInset = 24;   // boxes start this far right of their column's edge
constexpr int groupGap = 40;
constexpr int legendHeight = 60;
constexpr std::size_t remotesPerRow = 8;

// Character budgets of the lines in a box (the box fits about 30 columns of the small font).
constexpr std::size_t nameColumns = 24;
// A name beside the ROUTER badge gets fewer columns, because the badge covers the right 62 pixels
// of the box.
constexpr std::size_t nameColumnsBesideBadge = 17;
constexpr std::size_t lineColumns = 31;

// One decimal for stroke widths, e.g. 6 becomes "6.0" and 1.5 stays "1.5".
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// Only the content is escaped here. `attributes` goes in verbatim and must carry its own leading
// space, e.g. " class=\"name\"".
std::string text(int x, int y, const std::string& content, const std::string& attributes = "")
{
    return "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\"" + attributes + ">" +
           xmlEscaped(content) + "</text>\n";
}

std::string line(int x1, int y1, int x2, int y2, const std::string& colour, double width)
{
    return "<line x1=\"" + std::to_string(x1) + "\" y1=\"" + std::to_string(y1) + "\" x2=\"" + std::to_string(x2) +
           "\" y2=\"" + std::to_string(y2) + "\" stroke=\"" + colour + "\" stroke-width=\"" + number(width) + "\"/>\n";
}

std::string adapterBox(const AdapterView& adapter, int x, int y)
{
    std::string svg = "<g class=\"adapter\">\n";
    // The whole text as a tooltip: the lines in the box may be cut to fit.
    svg += "<title>" +
           xmlEscaped(printableText(adapter.name) + "\n" + printableText(adapter.mac) + "\n" +
                      printableText(adapter.product + " " + adapter.firmware) + "\n" + adapter.technology) +
           "</title>\n";
    // The router outline colour takes precedence over the local one, while the fill still marks a
    // local adapter.
    const char* stroke = adapter.attachedToRouter ? "#e8710a" : adapter.local ? "#1a4f8b" : "#5f6368";
    const char* fill = adapter.local ? "#e8f0fe" : "#ffffff"; // local adapters tinted
    svg += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" + std::to_string(boxWidth) +
           "\" height=\"" + std::to_string(boxHeight) + "\" rx=\"6\" fill=\"" + fill + "\" stroke=\"" + stroke +
           "\" stroke-width=\"" + (adapter.attachedToRouter ? "3" : "1.5") + "\"/>\n";
    const std::string name = adapter.name.empty() ? "(no name)" : printableText(adapter.name);
    svg += text(x + 8, y + 17, fitToWidth(name, adapter.attachedToRouter ? nameColumnsBesideBadge : nameColumns),
                " class=\"name\"");
    if (adapter.attachedToRouter) {
        // The badge spans from boxWidth − 62 to boxWidth − 6 within the box. Its label is placed
        // at boxWidth − 34, the badge's middle, and the badge class centres it there with
        // text-anchor:middle.
        svg += "<rect x=\"" + std::to_string(x + boxWidth - 62) + "\" y=\"" + std::to_string(y + 5) +
               "\" width=\"56\" height=\"16\" rx=\"3\" fill=\"#e8710a\"/>\n";
        svg += text(x + boxWidth - 34, y + 17, "ROUTER", " class=\"badge\"");
    }
    svg += text(x + 8, y + 33, printableText(adapter.mac), " class=\"mac\"");
    svg += text(x + 8, y + 47, fitToWidth(printableText(adapter.product + " " + adapter.firmware), lineColumns),
                " class=\"detail\"");
    // The host count chooses singular or plural: "1 host", "0 hosts", "3 hosts".
    svg += text(x + 8, y + 61,
                fitToWidth(adapter.technology + " · " + std::to_string(adapter.bridgedHosts.size()) +
                               (adapter.bridgedHosts.size() == 1 ? " host" : " hosts"),
                           lineColumns),
                " class=\"detail\"");
    return svg + "</g>\n";
}

std::size_t columnsOf(const LocalGroupView& group)
{
    // At least one column, even with no remotes, so a lone local adapter still gets its box's
    // width. Three remotes give 3 columns, and twenty give 8.
    return std::max<std::size_t>(1, std::min(group.remotes.size(), remotesPerRow));
}

std::size_t rowsOf(const LocalGroupView& group)
{
    // Ceiling division: 8 remotes make 1 row, 9 make 2, and none make 0.
    return (group.remotes.size() + remotesPerRow - 1) / remotesPerRow;
}

int groupWidth(const LocalGroupView& group)
{
    // The width from the column's left edge to the right edge of its last box. With 3 columns: 24
    // + 3 × (210 + 24) − 24 = 702.
    return boxInset + static_cast<int>(columnsOf(group)) * (boxWidth + columnGap) - columnGap;
}

int groupHeight(const LocalGroupView& group)
{
    // The local box plus one gap-and-box band per row. Two rows give 66 + 2 × (46 + 66) = 290.
    return boxHeight + static_cast<int>(rowsOf(group)) * (rowGap + boxHeight);
}

// One local adapter and its remotes, with the left edge of the column at `left` and its top at `top`.
std::string groupSvg(const LocalGroupView& group, int left, int top)
{
    std::string svg;
    const int trunkX = left + trunkInset;
    const int boxLeft = left + boxInset;
    const std::size_t rows = rowsOf(group);
    // Without remotes there is no trunk, and the local box stands alone.
    if (rows != 0) {
        const int localMiddle = top + boxHeight / 2;
        // The trunk stops at the last row's bus line, which lies 12 pixels below that row's top.
        const int lastBus = top + boxHeight + static_cast<int>(rows - 1) * (rowGap + boxHeight) + 12;
        // A short stub joins the local box's left edge to the trunk at the box's mid-height.
        svg += line(boxLeft, localMiddle, trunkX, localMiddle, "#5f6368", 1.5);
        svg += line(trunkX, localMiddle, trunkX, lastBus, "#5f6368", 1.5);
    }
    // Lines are emitted before boxes; in SVG later elements paint on top, so the boxes cover the
    // line ends.
    svg += adapterBox(group.local, boxLeft, top);
    for (std::size_t row = 0; row < rows; ++row) {
        const int rowTop = top + boxHeight + static_cast<int>(row) * (rowGap + boxHeight);
        const int busY = rowTop + 12;
        const std::size_t first = row * remotesPerRow;
        const std::size_t last = std::min(group.remotes.size(), first + remotesPerRow);
        // The bus runs from the trunk to the centre of the row's last box. A row of 3 ends at
        // boxLeft + 2 × 234 + 105.
        const int lastCentre = boxLeft + static_cast<int>(last - first - 1) * (boxWidth + columnGap) + boxWidth / 2;
        svg += line(trunkX, busY, lastCentre, busY, "#5f6368", 1.5);
        for (std::size_t index = first; index < last; ++index) {
            const AdapterView& remote = group.remotes[index];
            const int boxX = boxLeft + static_cast<int>(index - first) * (boxWidth + columnGap);
            const int centre = boxX + boxWidth / 2;
            const LinkStyle style = linkStyle(remote.txToLocal, remote.rxFromLocal);
            // Each drop line runs from the bus down to the top of its remote box, with the colour
            // and width chosen by linkStyle from that remote's rates.
            svg += "<g class=\"link\">\n" + line(centre, busY, centre, rowTop + rowGap, style.colour, style.width);
            svg += text(centre + 6, busY + 22, rateLabel(remote.txToLocal, remote.rxFromLocal), " class=\"rate\"") +
                   "</g>\n";
            svg += adapterBox(remote, boxX, rowTop + rowGap);
        }
    }
    return svg;
}

std::string legend(int top)
{
    std::string svg = text(margin, top + 16,
                           "Links: tx / rx = Mbit/s a remote adapter sends to / receives from its local adapter; "
                           "colour by the slower direction.",
                           " class=\"detail\"");
    // The first four colours and bands repeat the thresholds in linkStyle, and the fifth is the
    // router outline colour from adapterBox. The entries start at x = 20, 170, 320, 470 and 620.
    const struct {
        const char* colour;
        const char* label;
    } scale[] = {{"#2e9e44", "100 and more"},
                 {"#8ab833", "50 to 100"},
                 {"#e0a100", "20 to 50"},
                 {"#d93025", "below 20"},
                 {"#e8710a", "ROUTER: attached to the router"}};
    int x = margin;
    for (const auto& entry : scale) {
        svg += line(x, top + 36, x + 24, top + 36, entry.colour, 4);
        svg += text(x + 30, top + 40, entry.label, " class=\"detail\"");
        x += 150;
    }
    return svg;
}

} // namespace

// Replaces the five XML special characters, so the result can go into element content and into
// double- or single-quoted attribute values.
std::string xmlEscaped(const std::string& text)
{
    std::string escaped;
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}

std::string networkSvg(const std::vector<LocalGroupView>& groups)
{
    // While groups are placed, width holds the left edge of the next column. Afterwards it becomes
    // the canvas width.
    int width = margin;
    int height = 0;
    std::string body;
    std::size_t adapters = 0;
    for (const LocalGroupView& group : groups) {
        // Every column starts at the same top, just below the title.
        body += groupSvg(group, width, margin + titleHeight);
        width += groupWidth(group) + groupGap;
        height = std::max(height, groupHeight(group));
        // Counts each remote once per group, so a remote seen through two local adapters counts
        // twice in the title.
        adapters += 1 + group.remotes.size();
    }
    // The last group gap is swapped for the right margin, with 1000 pixels as the floor. Two
    // columns of 3 remotes give 20 + 2 × (702 + 40) − 40 + 20 = 1484. No groups give 0, which is
    // raised to 1000.
    width = std::max(width - groupGap + margin, 1000);
    // The legend starts 20 pixels below the tallest column.
    const int legendTop = margin + titleHeight + height + 20;
    const int totalHeight = legendTop + legendHeight;
    std::ostringstream svg;
    svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << totalHeight
        << "\" viewBox=\"0 0 " << width << " " << totalHeight << "\" font-family=\"DejaVu Sans, sans-serif\">\n"
        << "<style>.name{font-size:13px;font-weight:bold;fill:#202124}.mac{font-size:11px;font-family:'DejaVu Sans "
           "Mono',monospace;fill:#202124}.detail{font-size:11px;fill:#3c4043}.rate{font-size:11px;fill:#202124}"
           ".badge{font-size:10px;font-weight:bold;fill:#ffffff;text-anchor:middle}.title{font-size:16px;"
           "font-weight:bold;fill:#202124}</style>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n"
        << text(margin, margin + 14,
                "Powerline network: " + std::to_string(adapters) + " adapter" + (adapters == 1 ? "" : "s") + ", " +
                    std::to_string(groups.size()) + " local",
                " class=\"title\"")
        << body << legend(legendTop) << "</svg>\n";
    return svg.str();
}
