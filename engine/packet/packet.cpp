#include "engine/packet/packet.h"

#include <algorithm>

UnknownPacket::UnknownPacket(const std::uint8_t* frame, std::size_t frameLength) : UnknownPacket()
{
    setSize(frameLength);
    std::copy(frame, frame + length, buffer.get());
}
