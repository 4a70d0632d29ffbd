#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// An Ethernet address: six bytes in transmission order, compared byte by byte.
class MacAddress {
public:
    static constexpr std::size_t length = 6;

    constexpr MacAddress() = default;
    constexpr explicit MacAddress(const std::array<std::uint8_t, length>& octets) : bytes(octets) {}
    // Reads six bytes from `source`; the caller guarantees they exist.
    static MacAddress fromBytes(const std::uint8_t* source);

    const std::uint8_t* data() const { return bytes.data(); }
    std::uint8_t operator[](std::size_t index) const { return bytes[index]; }
    void copyTo(std::uint8_t* destination) const;
    bool isZero() const;
    bool isBroadcast() const;

    friend bool operator==(const MacAddress& a, const MacAddress& b) { return a.bytes == b.bytes; }
    friend bool operator!=(const MacAddress& a, const MacAddress& b) { return a.bytes != b.bytes; }
    friend bool operator<(const MacAddress& a, const MacAddress& b) { return a.bytes < b.bytes; }

private:
    std::array<std::uint8_t, length> bytes{};
};

constexpr MacAddress broadcastMac{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
