#pragma once
// The 32-bit word checksum of parameter blocks and module data: the complement of the
// exclusive-or of all consecutive 4-byte groups (a final group of fewer than 4 bytes is ignored).

#include <cstddef>
#include <cstdint>

// The result is the little-endian reading of the four checksum bytes as they are stored next to
// the data: byte k is the complement of the exclusive-or of all data bytes at positions k mod 4.
// Write it back with a little-endian store and it does not depend on the host's byte order.
std::uint32_t checksum32(const std::uint8_t* data, std::size_t length);
