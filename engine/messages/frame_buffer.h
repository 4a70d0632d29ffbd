#pragma once

#include "engine/packet/mac_address.h"
#include "engine/packet/packet.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A frame held in a byte vector of its own. Request frames derive from it and build their bytes in
// their constructors; dispatchers use it for the zero-padded fixed-length copies they hand to handlers.
class CFrameBuffer : public IPacket {
public:
    explicit CFrameBuffer(std::size_t length = 0) : bytes(length, 0) {}

    // The first min(frame size, length) bytes of `frame`, zero-filled up to `length` bytes.
    static CFrameBuffer zeroPaddedCopy(const IPacket& frame, std::size_t length);

    const std::uint8_t* data() const override { return bytes.data(); }
    std::size_t size() const override { return bytes.size(); }

protected:
    // Destination at 0, source at 6, big-endian EtherType (or 802.3 length) at 12.
    void writeEthernetHeader(const MacAddress& destination, const MacAddress& source, std::uint16_t typeOrLength);

    std::vector<std::uint8_t> bytes;
};
