#pragma once
// The bits of the monitor's technology mask that switch its discovery roads on.

#include <cstdint>

namespace MonitorMask {
constexpr std::uint32_t stopWhenComplete = 0x001;
constexpr std::uint32_t quick = 0x002;
constexpr std::uint32_t deferUpdates = 0x004;
constexpr std::uint32_t int51 = 0x008;
constexpr std::uint32_t turbo = 0x010;
constexpr std::uint32_t verev = 0x020;
constexpr std::uint32_t thunder = 0x040;
constexpr std::uint32_t thunderLocal = 0x080;
constexpr std::uint32_t gigle = 0x100;
constexpr std::uint32_t sigma = 0x200;
constexpr std::uint32_t spirit = 0x400;

// Roads that need the HomePlug 1.0 and the HomePlug AV dispatcher.
constexpr std::uint32_t homePlug10 = int51 | turbo;
constexpr std::uint32_t homePlugAv = thunder | thunderLocal | gigle | sigma;
} // namespace MonitorMask
