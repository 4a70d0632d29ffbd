#pragma once
// Data rates as each chip family reports them on the wire. Scenarios give rates in Mbit/s;
// these turn them into the nearest figure that the family's answer can carry.

#include <cstdint>

namespace plcsim {

// HomePlug AV network information: Mbit/s = figure x 21 x 0.0625.
std::uint16_t homePlugAvRateFigure(double mbps);
// The one-byte form; 0xFF marks a figure that needs the version 1 answer.
std::uint8_t homePlugAvRateByte(double mbps);
// G.hn LCMP rate lists: Mbit/s = figure x 32 / 1000 x 0.75 / 0.45.
std::uint32_t ghnRateFigure(double mbps);
// Gigle network statistics: an 11-bit figure in Mbit/s.
std::uint16_t gigleRateFigure(double mbps);
// Sigma rate memory: each of the six values of a station block.
std::uint32_t sigmaRateValue(double mbps);
// HomePlug 1.0 Int51 NetStat figure and Turbo channel capacity.
std::uint16_t int51RateFigure(double mbps);
std::uint16_t turboCapacityFigure(double mbps);

} // namespace plcsim
