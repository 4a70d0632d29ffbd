#pragma once
// The fuzzer's bytes as a received frame, without copying, so that reads past the end are caught.

#include "engine/packet/packet.h"

#include <cstddef>
#include <cstdint>

class CFrameView : public IPacket {
public:
    CFrameView(const std::uint8_t* bytes, std::size_t length) : bytes(bytes), length(length) {}
    const std::uint8_t* data() const override { return bytes; }
    std::size_t size() const override { return length; }

private:
    const std::uint8_t* bytes;
    std::size_t length;
};
