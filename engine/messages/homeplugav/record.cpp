#include "engine/messages/homeplugav/record.h"

#include <algorithm>

namespace HomePlugAvMMEs {

std::uint16_t CRecord::u16le(std::size_t offset) const
{
    return static_cast<std::uint16_t>(byteAt(offset) | (byteAt(offset + 1) << 8));
}

std::uint32_t CRecord::u32le(std::size_t offset) const
{
    return static_cast<std::uint32_t>(u16le(offset)) | (static_cast<std::uint32_t>(u16le(offset + 2)) << 16);
}

std::uint32_t CRecord::u32be(std::size_t offset) const
{
    return (static_cast<std::uint32_t>(byteAt(offset)) << 24) | (static_cast<std::uint32_t>(byteAt(offset + 1)) << 16) |
           (static_cast<std::uint32_t>(byteAt(offset + 2)) << 8) | static_cast<std::uint32_t>(byteAt(offset + 3));
}

MacAddress CRecord::macAt(std::size_t offset) const
{
    std::array<std::uint8_t, MacAddress::length> address{};
    for (std::size_t i = 0; i < address.size(); ++i)
        address[i] = byteAt(offset + i);
    return MacAddress(address);
}

std::string CRecord::textAt(std::size_t offset, std::size_t maxLength) const
{
    if (offset >= recordSize)
        return {};
    const std::uint8_t* begin = bytes + offset;
    const std::uint8_t* end = begin + std::min(maxLength, recordSize - offset);
    return std::string(begin, std::find(begin, end, 0));
}

std::string CRecord::bytesAt(std::size_t offset, std::size_t length) const
{
    if (offset >= recordSize)
        return {};
    const std::uint8_t* begin = bytes + offset;
    return std::string(begin, begin + std::min(length, recordSize - offset));
}

} // namespace HomePlugAvMMEs
