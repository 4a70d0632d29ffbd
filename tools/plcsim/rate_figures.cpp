/*
 * Turns scenario rates in Mbit/s into each chip family's wire figure. Each converter scales the
 * rate by its family's formula, then hands it to roundedFigure, which rounds to the nearest whole
 * figure and clamps it to the field's largest value.
 */
#include "tools/plcsim/rate_figures.h"

#include <cmath>

namespace plcsim {

namespace {

std::uint32_t roundedFigure(double value, double maximum)
{
    // Zero, negative and NaN rates all fail this test and give 0; e.g. 2.4 rounds to 2, and 70000
    // with maximum 65535 gives 65535.
    if (!(value > 0.0))
        return 0;
    const double rounded = std::round(value);
    return static_cast<std::uint32_t>(rounded > maximum ? maximum : rounded);
}

} // namespace

std::uint16_t homePlugAvRateFigure(double mbps)
{
    return static_cast<std::uint16_t>(roundedFigure(mbps / (21.0 * 0.0625), 65535.0));
}

std::uint8_t homePlugAvRateByte(double mbps)
{
    const std::uint16_t figure = homePlugAvRateFigure(mbps);
    // 100 Mbit/s gives figure 76 (100 / 1.3125 = 76.19, rounded), which fits one byte; any figure
    // from 255 up becomes 0xFF.
    return static_cast<std::uint8_t>(figure > 254 ? 0xFF : figure);
}

std::uint32_t ghnRateFigure(double mbps)
{
    return roundedFigure(mbps / (32.0 / 1000.0 * 0.75 / 0.45), 4.0e9);
}

std::uint16_t gigleRateFigure(double mbps)
{
    return static_cast<std::uint16_t>(roundedFigure(mbps, 2047.0));
}

std::uint32_t sigmaRateValue(double mbps)
{
    return roundedFigure(mbps * 9170.0 / 200.0, 8.0e8);
}

std::uint16_t int51RateFigure(double mbps)
{
    return static_cast<std::uint16_t>(roundedFigure((mbps + 0.12978912978912938) / 1.1434511434511434 * 42.0, 65535.0));
}

std::uint16_t turboCapacityFigure(double mbps)
{
    // Inverse of the piecewise scale the monitor applies to x = figure x 8 / 336.
    double x = mbps;
    if (mbps > 14.0) {
        x = (mbps - 14.0) / 71.0 * 54.59523809523809 + 12.357142857142858;
    } else if (mbps > 6.0) {
        x = (mbps - 6.0) / 8.0 * 6.357142857142858 + 6.0;
    }
    return static_cast<std::uint16_t>(roundedFigure(x * 336.0 / 8.0, 65535.0));
}

} // namespace plcsim
