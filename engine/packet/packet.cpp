/*
 * Copies received frames into owned buffers and checks a frame's header against one adapter and
 * EtherType.
 */
#include "engine/packet/packet.h"

#include "engine/packet/mac_address.h"

#include <algorithm>

UnknownPacket::UnknownPacket(const std::uint8_t* frame, std::size_t frameLength) : UnknownPacket()
{
    setSize(frameLength);
    // Copies the member length, which setSize has already clamped, so a frame longer than
    // bufferSize is cut short.
    std::copy(frame, frame + length, buffer.get());
}

bool IPacket::isFrameFor(const MacAddress& interfaceAddress, std::uint16_t etherType) const
{
    const std::uint8_t* frame = data();
    if (size() < 14)
        return false;
    const bool groupAddressed = (frame[0] & 0x01) != 0;
    if (!groupAddressed && !std::equal(frame, frame + MacAddress::length, interfaceAddress.data()))
        return false;
    // The EtherType is big-endian in the frame: 0x88E1 needs byte 12 = 0x88 and byte 13 = 0xE1.
    return frame[12] == (etherType >> 8) && frame[13] == (etherType & 0xFF);
}
