/*
 * Reads little- and big-endian fields, MAC addresses and slices out of a FrameView through u8, so
 * any byte past the end reads as zero. The put functions write the same fields into a Bytes
 * vector, which grows with zeros to fit them. Alongside sit a 4-byte XOR checksum, the 16-bit
 * one's-complement internet checksum, MAC tests, MAC text formatting and parsing, and a NUL-ended
 * text reader built on FrameView.
 */
#include "tools/plcsim/bytes.h"

#include <cstdio>

namespace plcsim {

// Low byte first: bytes 34 12 at offset give 0x1234; a field that crosses the end keeps its
// in-range bytes and reads zero for the rest.
std::uint16_t FrameView::le16(std::size_t offset) const
{
    return static_cast<std::uint16_t>(u8(offset) | (u8(offset + 1) << 8));
}

std::uint32_t FrameView::le32(std::size_t offset) const
{
    return static_cast<std::uint32_t>(u8(offset)) | (static_cast<std::uint32_t>(u8(offset + 1)) << 8) |
           (static_cast<std::uint32_t>(u8(offset + 2)) << 16) | (static_cast<std::uint32_t>(u8(offset + 3)) << 24);
}

// High byte first: bytes 12 34 at offset give 0x1234, with the same zero reads past the end.
std::uint16_t FrameView::be16(std::size_t offset) const
{
    return static_cast<std::uint16_t>((u8(offset) << 8) | u8(offset + 1));
}

Mac FrameView::mac(std::size_t offset) const
{
    Mac result{};
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = u8(offset + i);
    return result;
}

// Always returns exactly count bytes, zero wherever the frame ends before offset + count.
Bytes FrameView::slice(std::size_t offset, std::size_t count) const
{
    Bytes result(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        result[i] = u8(offset + i);
    return result;
}

// Only grows, padding with zeros; a frame already long enough keeps its size and its tail.
static void ensure(Bytes& frame, std::size_t end)
{
    if (frame.size() < end)
        frame.resize(end, 0);
}

void put8(Bytes& frame, std::size_t offset, std::uint8_t value)
{
    ensure(frame, offset + 1);
    frame[offset] = value;
}

void putLe16(Bytes& frame, std::size_t offset, std::uint16_t value)
{
    put8(frame, offset, static_cast<std::uint8_t>(value));
    put8(frame, offset + 1, static_cast<std::uint8_t>(value >> 8));
}

void putLe32(Bytes& frame, std::size_t offset, std::uint32_t value)
{
    for (std::size_t i = 0; i < 4; ++i)
        put8(frame, offset + i, static_cast<std::uint8_t>(value >> (8 * i)));
}

void putBe16(Bytes& frame, std::size_t offset, std::uint16_t value)
{
    put8(frame, offset, static_cast<std::uint8_t>(value >> 8));
    put8(frame, offset + 1, static_cast<std::uint8_t>(value));
}

void putMac(Bytes& frame, std::size_t offset, const Mac& mac)
{
    putBytes(frame, offset, mac.data(), mac.size());
}

// Extends the frame to offset + count first, so every write lands inside it; bytes between the old
// end and offset stay zero.
void putBytes(Bytes& frame, std::size_t offset, const std::uint8_t* data, std::size_t count)
{
    ensure(frame, offset + count);
    for (std::size_t i = 0; i < count; ++i)
        frame[offset + i] = data[i];
}

// Copies at most maxLength bytes and writes no terminator, so a shorter text leaves the bytes
// after it as they were: "abc" with maxLength 64 fills three bytes.
void putText(Bytes& frame, std::size_t offset, const std::string& text, std::size_t maxLength)
{
    const std::size_t count = text.size() < maxLength ? text.size() : maxLength;
    putBytes(frame, offset, reinterpret_cast<const std::uint8_t*>(text.data()), count);
}

// Bytes past the last whole group are ignored: with six bytes only the first four count, and 01 02
// 03 04 gives FE FD FC FB.
std::array<std::uint8_t, 4> checksum32(const std::uint8_t* data, std::size_t size)
{
    std::array<std::uint8_t, 4> sum{};
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        for (std::size_t k = 0; k < 4; ++k)
            sum[k] = static_cast<std::uint8_t>(sum[k] ^ data[i + k]);
    }
    for (auto& byte : sum)
        byte = static_cast<std::uint8_t>(~byte);
    return sum;
}

// True when the XOR of the whole groups is all FF bytes, so its complement comes out zero.
bool checksumIsZero(const std::uint8_t* data, std::size_t size)
{
    const auto sum = checksum32(data, size);
    return sum[0] == 0 && sum[1] == 0 && sum[2] == 0 && sum[3] == 0;
}

// Adds the bytes as big-endian 16-bit words, padding an odd last byte with a zero low half, then
// folds carries back in: FF FF 00 01 sums to 0x10000, folds to 0x0001 and returns 0xFFFE.
// initialSum lets a caller start from a sum it has already taken.
std::uint16_t internetChecksum(const std::uint8_t* data, std::size_t size, std::uint32_t initialSum)
{
    std::uint32_t sum = initialSum;
    for (std::size_t i = 0; i < size; i += 2) {
        const std::uint32_t high = data[i];
        const std::uint32_t low = i + 1 < size ? data[i + 1] : 0;
        sum += (high << 8) | low;
    }
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

// The lowest bit of the first byte is set for multicast addresses and for broadcast.
bool isGroupAddress(const Mac& mac)
{
    return (mac[0] & 1) != 0;
}

bool isZero(const Mac& mac)
{
    for (auto byte : mac) {
        if (byte != 0)
            return false;
    }
    return true;
}

std::string macText(const Mac& mac)
{
    // 17 characters for six pairs and five colons, plus the terminating NUL.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    return text;
}

// Returns -1 for any character that is not a hex digit, which parseMacText treats as failure.
static int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool parseMacText(const std::string& text, Mac& mac)
{
    // Accepts "001122334455" and the forms with ':' or '-' between every byte.
    const bool separated = text.size() == 17;
    if (!separated && text.size() != 12)
        return false;
    // Byte i starts at i*3 in the separated form (0, 3, ... 15) and at i*2 in the plain form.
    const std::size_t step = separated ? 3 : 2;
    for (std::size_t i = 0; i < 6; ++i) {
        const std::size_t at = i * step;
        const int high = hexValue(text[at]);
        const int low = hexValue(text[at + 1]);
        if (high < 0 || low < 0)
            return false;
        // Each of the five separators is checked on its own, as ':' or '-'; the last byte has none
        // after it.
        if (separated && i < 5 && text[at + 2] != ':' && text[at + 2] != '-')
            return false;
        // mac is written one byte at a time, so after a failed parse it may already hold the
        // leading bytes.
        mac[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return true;
}

// Stops at the first zero byte or after maxLength bytes; reads past the frame yield zero, so the
// text also ends at the frame's end.
std::string textAt(const FrameView& frame, std::size_t offset, std::size_t maxLength)
{
    std::string text;
    for (std::size_t i = 0; i < maxLength; ++i) {
        const std::uint8_t c = frame.u8(offset + i);
        if (c == 0)
            break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

} // namespace plcsim
