/*
 * Validates, measures and edits the chain of image headers in a module buffer. imageChain checks
 * every header strictly and returns their offsets. declaredChainEnd only follows the next-header
 * links to find where the chain should end. replaceImageData swaps one image's data and rewrites
 * that header's length, checksums and link.
 */
#include "engine/devicetasks/image_chain.h"

#include "common/byte_view.h"
#include "engine/messages/checksum32.h"
#include "engine/messages/homeplugav/frame_format.h"

namespace HomePlugAvTasks {

namespace {

using HomePlugAvMMEs::writeU32le;

// A header field; zero when the field does not lie inside `header`.
std::uint32_t field32(ByteView header, std::size_t offset)
{
    return header.u32le(offset).value_or(0);
}

std::uint16_t field16(ByteView header, std::size_t offset)
{
    return header.u16le(offset).value_or(0);
}

bool headerChecksOut(ByteView header)
{
    // The header checksum covers the header bytes before the checksum field, so the field is never
    // part of its own sum.
    return header.size() >= imageHeaderSize &&
           field32(header, ImageHeader::headerChecksum) == checksum32(header.data(), ImageHeader::headerChecksum);
}

} // namespace

std::vector<std::size_t> imageChain(const std::vector<std::uint8_t>& module)
{
    std::vector<std::size_t> chain;
    std::size_t at = 0;
    std::uint32_t previous = noImageHeader;
    // Every image takes at least its header, which bounds the length of the chain.
    while (chain.size() <= module.size() / imageHeaderSize) {
        // The size test comes first so that the subtraction cannot wrap; together the two tests
        // keep a whole header inside the module.
        if (module.size() < imageHeaderSize || at > module.size() - imageHeaderSize)
            return {};
        const ByteView header = ByteView(module).tail(at);
        const std::size_t length = field32(header, ImageHeader::imageLength);
        const std::uint32_t next = field32(header, ImageHeader::nextHeader);
        const bool versionOk =
            field16(header, ImageHeader::majorVersion) == 1 && field16(header, ImageHeader::minorVersion) == 1;
        // This is written as a subtraction so that a huge declared length cannot overflow a sum.
        const bool fits = length % 4 == 0 && length <= module.size() - at - imageHeaderSize;
        if (!versionOk || !fits || !headerChecksOut(header) ||
            field32(header, ImageHeader::previousHeader) != previous ||
            field32(header, ImageHeader::imageChecksum) != checksum32(header.data() + imageHeaderSize, length))
            return {};
        chain.push_back(at);
        if (next == noImageHeader)
            return chain;
        // An image must be followed directly by the next header: a header at 0 with length 200
        // must link to 296.
        if (next != at + imageHeaderSize + length)
            return {};
        previous = static_cast<std::uint32_t>(at);
        at = next;
    }
    return {};
}

std::size_t declaredChainEnd(const std::vector<std::uint8_t>& module)
{
    std::size_t at = 0;
    while (module.size() >= imageHeaderSize && at <= module.size() - imageHeaderSize) {
        const ByteView header = ByteView(module).tail(at);
        const std::size_t end = at + imageHeaderSize + field32(header, ImageHeader::imageLength);
        const std::uint32_t next = field32(header, ImageHeader::nextHeader);
        if (next == noImageHeader)
            return end;
        // A link back into the current header or image would loop, so the end is reported as
        // unknown.
        if (next < end)
            return 0;
        at = next;
    }
    return 0;
}

void replaceImageData(std::vector<std::uint8_t>& module, std::size_t headerOffset, std::vector<std::uint8_t> data)
{
    const auto headerAt = static_cast<std::ptrdiff_t>(headerOffset);
    const std::size_t oldLength = field32(ByteView(module).tail(headerOffset), ImageHeader::imageLength);
    // Example: 5 data bytes become 8, with three zero bytes added.
    data.resize((data.size() + 3) / 4 * 4, 0);
    const auto dataStart = module.begin() + headerAt + static_cast<std::ptrdiff_t>(imageHeaderSize);
    const auto oldEnd = module.erase(dataStart, dataStart + static_cast<std::ptrdiff_t>(oldLength));
    module.insert(oldEnd, data.begin(), data.end());

    // The pointer is taken after the insert, which may have moved the buffer.
    std::uint8_t* header = module.data() + headerOffset;
    const auto newLength = static_cast<std::uint32_t>(data.size());
    writeU32le(header + ImageHeader::imageLength, newLength);
    writeU32le(header + ImageHeader::imageChecksum, checksum32(data.data(), data.size()));
    const std::uint32_t next = field32(ByteView(module).tail(headerOffset), ImageHeader::nextHeader);
    if (next != noImageHeader)
        writeU32le(header + ImageHeader::nextHeader,
                   static_cast<std::uint32_t>(next + newLength - static_cast<std::uint32_t>(oldLength)));
    // This is computed last, over the same bytes that headerChecksOut checks, after the other
    // fields have been written.
    writeU32le(header + ImageHeader::headerChecksum, checksum32(header, ImageHeader::headerChecksum));
}

} // namespace HomePlugAvTasks
