#pragma once
// Byte-level helpers for building and reading frames: little- and big-endian fields that
// read as zero beyond the end of the data, MAC addresses as arrays, and the two checksums
// the management protocols use.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plcsim {

using Bytes = std::vector<std::uint8_t>;
using Mac = std::array<std::uint8_t, 6>;

constexpr Mac broadcastAddress{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
// Answered only by the adapter on the local Ethernet segment.
constexpr Mac localManagementAddress{{0x00, 0xB0, 0x52, 0x00, 0x00, 0x01}};
constexpr Mac ghnDiscoveryMulticast{{0x01, 0x19, 0xA7, 0x52, 0x76, 0x96}};

// A received frame; every read beyond its end yields zero.
class FrameView {
public:
    FrameView(const std::uint8_t* data, std::size_t size) : bytes(data), length(size) {}
    explicit FrameView(const Bytes& frame) : bytes(frame.data()), length(frame.size()) {}
    explicit FrameView(Bytes&&) = delete; // would outlive its bytes

    std::size_t size() const { return length; }
    const std::uint8_t* data() const { return bytes; }
    std::uint8_t u8(std::size_t offset) const { return offset < length ? bytes[offset] : 0; }
    std::uint16_t le16(std::size_t offset) const;
    std::uint32_t le32(std::size_t offset) const;
    std::uint16_t be16(std::size_t offset) const;
    Mac mac(std::size_t offset) const;
    Bytes slice(std::size_t offset, std::size_t count) const;
    Mac destination() const { return mac(0); }
    Mac source() const { return mac(6); }
    std::uint16_t etherType() const { return be16(12); }

private:
    const std::uint8_t* bytes;
    std::size_t length;
};

// Writers grow the frame when the field lies beyond its current end.
void put8(Bytes& frame, std::size_t offset, std::uint8_t value);
void putLe16(Bytes& frame, std::size_t offset, std::uint16_t value);
void putLe32(Bytes& frame, std::size_t offset, std::uint32_t value);
void putBe16(Bytes& frame, std::size_t offset, std::uint16_t value);
void putMac(Bytes& frame, std::size_t offset, const Mac& mac);
void putBytes(Bytes& frame, std::size_t offset, const std::uint8_t* data, std::size_t count);
void putText(Bytes& frame, std::size_t offset, const std::string& text, std::size_t maxLength);

// Complement of the exclusive-or of all whole 4-byte groups, in data byte order.
std::array<std::uint8_t, 4> checksum32(const std::uint8_t* data, std::size_t size);
inline std::array<std::uint8_t, 4> checksum32(const Bytes& data)
{
    return checksum32(data.data(), data.size());
}
bool checksumIsZero(const std::uint8_t* data, std::size_t size);
// RFC 791/768 one's-complement sum, complemented.
std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t size, std::uint32_t initialSum = 0);

bool isGroupAddress(const Mac& mac);
bool isZero(const Mac& mac);
std::string macText(const Mac& mac); // "00:B0:52:00:00:01"
bool parseMacText(const std::string& text, Mac& mac);
// Text up to the first NUL, at most `maxLength` bytes.
std::string textAt(const FrameView& frame, std::size_t offset, std::size_t maxLength);

} // namespace plcsim
