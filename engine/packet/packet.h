#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class MacAddress;

// A read-only view of one complete Ethernet frame (destination address first, no FCS).
class IPacket {
public:
    virtual ~IPacket() = default;
    virtual const std::uint8_t* data() const = 0;
    virtual std::size_t size() const = 0;

    // True when the frame has a full Ethernet header, is addressed to `interfaceAddress` or to a
    // group address (broadcast included), and carries `etherType` in bytes 12-13.
    bool isFrameFor(const MacAddress& interfaceAddress, std::uint16_t etherType) const;
};

// A received frame in a buffer of its own.
class UnknownPacket : public IPacket {
public:
    static constexpr std::size_t bufferSize = 3000;

    UnknownPacket() : buffer(new std::uint8_t[bufferSize]) {}
    // Copies `length` bytes (at most bufferSize) of an existing frame.
    UnknownPacket(const std::uint8_t* frame, std::size_t length);

    const std::uint8_t* data() const override { return buffer.get(); }
    std::size_t size() const override { return length; }
    std::uint8_t* writableData() { return buffer.get(); }
    void setSize(std::size_t newLength) { length = newLength < bufferSize ? newLength : bufferSize; }

private:
    std::unique_ptr<std::uint8_t[]> buffer;
    std::size_t length = 0;
};
