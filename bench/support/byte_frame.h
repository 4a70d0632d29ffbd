#pragma once
// A benchmark frame: the bytes of one Ethernet frame, held in a vector of its own.

#include "engine/packet/packet.h"

#include <cstdint>
#include <utility>
#include <vector>

class ByteFrame : public IPacket {
public:
    explicit ByteFrame(std::vector<std::uint8_t> frame) : bytes(std::move(frame)) {}
    const std::uint8_t* data() const override { return bytes.data(); }
    std::size_t size() const override { return bytes.size(); }

private:
    std::vector<std::uint8_t> bytes;
};
