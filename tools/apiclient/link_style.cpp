/*
 * Builds a link's drawing style and its short rate label from its two optional rates. The slower
 * of the two rates picks the colour band and, clamped to 0..200, the line width.
 */
#include "tools/apiclient/link_style.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string rateText(const std::optional<double>& rate)
{
    if (!rate)
        return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", *rate);
    std::string shown = text;
    // A trailing ".0" is dropped, so 105.0 shows as "105" while 91.9 stays "91.9".
    if (shown.size() > 2 && shown.compare(shown.size() - 2, 2, ".0") == 0)
        shown.erase(shown.size() - 2);
    return shown;
}

} // namespace

LinkStyle linkStyle(const std::optional<double>& tx, const std::optional<double>& rx)
{
    if (!tx || !rx)
        return {"#9aa0a6", 1.5};
    const double slower = std::min(*tx, *rx);
    const char* colour = slower >= 100 ? "#2e9e44" : slower >= 50 ? "#8ab833" : slower >= 20 ? "#e0a100" : "#d93025";
    // The width grows linearly from 1.5 at 0 Mbit/s to 6 at 200 and above. For example, 50 Mbit/s
    // gives 1.5 + 50/200 × 4.5 = 2.625.
    return {colour, 1.5 + std::clamp(slower, 0.0, 200.0) / 200.0 * 4.5};
}

std::string rateLabel(const std::optional<double>& tx, const std::optional<double>& rx)
{
    return "tx " + rateText(tx) + " rx " + rateText(rx);
}
