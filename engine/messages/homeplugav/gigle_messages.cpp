/*
 * Builds the Gigle request frames and decodes fields of the Gigle confirmations. Every constructor
 * starts from writeGigleHeader and then adds its own payload bytes after byte 22, or overwrites
 * byte 22 itself. The confirmation accessors read through the record's bounded byte readers and
 * derive text, versions, value lengths and list entries from the count and length fields in the
 * frame.
 */
#include "engine/messages/homeplugav/gigle_messages.h"

#include "common/byte_view.h"
#include "engine/messages/homeplugav/frame_format.h"

#include <algorithm>
#include <array>

namespace HomePlugAvMMEs {

namespace {

constexpr std::array<std::uint8_t, 16> discoveryKey{0x5C, 0x21, 0xE7, 0x0A, 0x93, 0x4D, 0xB8, 0x16,
                                                    0xF2, 0x6E, 0x0B, 0x9A, 0x47, 0xD3, 0x28, 0xC5};

// The parameter messages carry the low byte of the index in byte 22 instead of the usual 1.
void writeParameterHeader(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                          std::uint16_t mmtype, std::uint16_t parameterIndex)
{
    writeGigleHeader(frame, destination, source, mmtype);
    frame[22] = static_cast<std::uint8_t>(parameterIndex & 0xFF);
    // The index appears twice: its low byte in byte 22 and the full 16 bits at bytes 23-24. For
    // example, index 0x0123 gives 23, then 23 01, which fills the 25-byte request.
    writeU16le(frame + 23, parameterIndex);
}

} // namespace

GigleDiscovery::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeGigleHeader(frame.data(), destination, source, requestType);
    // The 16 bytes fill bytes 23-38, which is exactly the 39-byte discovery request.
    std::copy(discoveryKey.begin(), discoveryKey.end(), &frame[23]);
}

GigleInfo::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeGigleHeader(frame.data(), destination, source, requestType);
}

std::string GigleInfo::CConfirm::infoText() const
{
    // The text starts one byte past its length byte. With two items, the length byte is at
    // 47+1+10+4 = 62, so the text is at 63.
    std::string text = bytesAt(textLengthOffset() + 1, textLength());
    const std::size_t first = text.find_first_not_of('\n');
    // An empty text or one made only of newlines gives an empty string.
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of('\n') - first + 1);
}

std::string GigleInfo::CConfirm::firmwareVersion() const
{
    const std::string text = infoText();
    const std::size_t found = text.find(versionMarker);
    if (found == std::string::npos)
        return std::to_string(versionNumber());
    const std::size_t begin = found + versionMarker.size();
    const std::size_t end = text.find_first_not_of("0123456789.", begin);
    // "FW Version 1.2.3 build" gives "1.2.3". If the marker ends the text, the result is empty
    // rather than the number.
    return text.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
}

GigleGetParam::CRequest::CRequest(const MacAddress& destination, const MacAddress& source, std::uint16_t parameterIndex)
{
    writeParameterHeader(frame.data(), destination, source, requestType, parameterIndex);
}

std::size_t GigleGetParam::CConfirm::valueLength() const
{
    // The product is capped, so 3 elements of 600 bytes (1800) give 1478.
    return std::min<std::size_t>(static_cast<std::size_t>(elementCount()) * elementSize(), maxValueLength);
}

GigleNetworkInfo::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeGigleHeader(frame.data(), destination, source, requestType);
}

GigleNetworkInfo::Network GigleNetworkInfo::CConfirm::network(std::size_t index) const
{
    const std::size_t entry = networks.offsetOf(index);
    // The TEI is at offset 8 in each entry and the CCo address at offset 10.
    return {byteAt(entry + 8), macAt(entry + 10)};
}

GigleNetworkStats::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeGigleHeader(frame.data(), destination, source, requestType);
}

GigleNetworkStats::Station GigleNetworkStats::CConfirm::station(std::size_t index) const
{
    const std::size_t entry = stations.offsetOf(index);
    const auto figure = [this](std::size_t at) {
        // The three low bits of the second byte become bits 8-10, so bytes FF 0D give 0x5FF =
        // 1535, within 0-2047.
        return static_cast<std::uint16_t>(byteAt(at) | ((byteAt(at + 1) & 0x07) << 8));
    };
    return {macAt(entry), figure(entry + 6), figure(entry + 8)};
}

GigleSetParam::CRequest::CRequest(const MacAddress& destination, const MacAddress& source, std::uint16_t parameterIndex,
                                  const std::uint8_t* value, std::size_t length)
{
    // The value is clamped so that it fits after byte 28 in the frame. Only `sent` bytes are read
    // from `value`.
    const std::size_t sent = std::min(length, maxValueLength);
    writeParameterHeader(frame.data(), destination, source, requestType, parameterIndex);
    frame[elementCountOffset] = 1;
    writeU16le(&frame[valueLengthOffset], static_cast<std::uint16_t>(sent));
    std::copy(value, value + sent, &frame[valueOffset]);
}

std::size_t GigleSetParam::CRequest::size() const
{
    const ByteView bytes(frame);
    // Reading the count and length back from the frame gives 28 + sent for the single element, for
    // example 38 for 10 bytes.
    return valueOffset + static_cast<std::size_t>(bytes.u8(elementCountOffset).value_or(0)) *
                             bytes.u16le(valueLengthOffset).value_or(0);
}

GigleStaRestart::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeGigleHeader(frame.data(), destination, source, requestType);
}

GigleUkeCmd::CRequest::CRequest(const MacAddress& destination, const MacAddress& source, std::uint8_t command)
{
    writeGigleHeader(frame.data(), destination, source, requestType);
    // This overwrites the 1 that writeGigleHeader put in byte 22, and the command fills the last
    // byte of the 24-byte request.
    frame[22] = 0;
    frame[23] = command;
}

} // namespace HomePlugAvMMEs
