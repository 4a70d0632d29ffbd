#pragma once
// Writing multi-byte fields of frames, reading addresses out of them and naming a frame's sender in
// traces. Other fields are read through ByteView (common/byte_view.h).

#include "common/byte_view.h"
#include "engine/packet/mac_address.h"
#include "engine/packet/packet.h"

#include <cstdint>
#include <optional>
#include <string>

namespace FrameFields {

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

// The six bytes at `offset` of `bytes` as an address, or nothing when they do not all lie inside.
std::optional<MacAddress> macAt(ByteView bytes, std::size_t offset);

// The source address of a frame as "aa:bb:cc:dd:ee:ff", or "?" when the frame is too short to carry one.
std::string senderText(const IPacket& frame);

} // namespace FrameFields
