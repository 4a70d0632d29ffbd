#pragma once
// Chip-family codes shared by the codecs that tell the families apart, the monitor's records, the task
// selectors and the API.

namespace Technology {
constexpr int unknown = 0;
constexpr int int51 = 1;
constexpr int turbo = 2;
constexpr int thunder = 3;
constexpr int panther = 4;
constexpr int gigle = 5;
constexpr int sigma = 6;
constexpr int spirit = 7; // G.hn
} // namespace Technology
