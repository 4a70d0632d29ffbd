#pragma once
// Reading and writing multi-byte fields of frames, and naming a frame's sender in traces.

#include "engine/packet/packet.h"

#include <cstdint>
#include <string>

namespace FrameFields {

inline std::uint16_t be16(const std::uint8_t* field)
{
    return static_cast<std::uint16_t>((field[0] << 8) | field[1]);
}

inline std::uint16_t le16(const std::uint8_t* field)
{
    return static_cast<std::uint16_t>(field[0] | (field[1] << 8));
}

inline std::uint32_t le32(const std::uint8_t* field)
{
    return static_cast<std::uint32_t>(field[0]) | static_cast<std::uint32_t>(field[1]) << 8 |
           static_cast<std::uint32_t>(field[2]) << 16 | static_cast<std::uint32_t>(field[3]) << 24;
}

inline void putBe16(std::uint8_t* field, std::uint16_t value)
{
    field[0] = static_cast<std::uint8_t>(value >> 8);
    field[1] = static_cast<std::uint8_t>(value);
}

inline void putLe16(std::uint8_t* field, std::uint16_t value)
{
    field[0] = static_cast<std::uint8_t>(value);
    field[1] = static_cast<std::uint8_t>(value >> 8);
}

// The source address of a frame as "aa:bb:cc:dd:ee:ff", or "?" when the frame is too short to carry one.
std::string senderText(const IPacket& frame);

} // namespace FrameFields
