#pragma once
// The parameter-block windows the monitor reads from Thunder and Panther devices.

#include <cstdint>

namespace ParameterBlockWindows {

// Thunder: module 2 holds the parameter block; the user data (version suffix, product, names)
// are 238 bytes from offset 6, and the 42 bytes from offset 27 are the special query that only
// the locally attached device answers.
constexpr std::uint8_t pibModule = 2;
constexpr std::uint16_t userDataLength = 238;
constexpr std::uint32_t userDataOffset = 6;
constexpr std::uint16_t magicLength = 42;
constexpr std::uint32_t magicOffset = 27;

// Panther: module 0x7002 starts with a 96-byte header; the user data lie 102 bytes behind the
// offset found at byte 28 of that header.
constexpr std::uint16_t nvmModule = 0x7002;
constexpr std::uint16_t nvmHeaderLength = 96;
constexpr std::uint32_t nvmUserDataDistance = 102;

} // namespace ParameterBlockWindows
