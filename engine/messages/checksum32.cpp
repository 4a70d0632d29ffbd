/*
 * XORs the data as little-endian 4-byte words and complements the result. The trailing 1-3 bytes
 * are skipped, and a length below 4 gives 0xFFFFFFFF.
 */
#include "engine/messages/checksum32.h"

std::uint32_t checksum32(const std::uint8_t* data, std::size_t length)
{
    std::uint32_t folded = 0;
    for (std::size_t i = 0; i + 4 <= length; i += 4)
        folded ^= static_cast<std::uint32_t>(data[i]) | (static_cast<std::uint32_t>(data[i + 1]) << 8) |
                  (static_cast<std::uint32_t>(data[i + 2]) << 16) | (static_cast<std::uint32_t>(data[i + 3]) << 24);
    return ~folded;
}
