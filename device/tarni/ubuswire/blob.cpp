/*
 * Encodes and decodes blob attributes. Reading is a cursor that checks each header word against
 * the remaining bytes before it hands out a view of the payload, and it stops for good at the
 * first bad attribute. Writing appends a header word with a zero length, then the payload, then
 * patches the length in place and pads. Containers nest by closing their offsets in reverse order
 * of opening.
 */
#include "device/tarni/ubuswire/blob.h"

#include "device/tarni/ubuswire/ubus_protocol.h"

namespace ubuswire {

bool BlobCursor::next(BlobAttribute& out)
{
    if (bad || offset >= bytes.size()) {
        return false;
    }
    const std::optional<std::uint32_t> word = bytes.u32be(offset);
    // The length is taken even when the word is missing, so that one check below covers both
    // faults. The padded size must also fit, so a last attribute without its padding counts as
    // malformed.
    const std::size_t length = word ? *word & blobLengthMask : 0;
    const std::optional<ByteView> padded = bytes.sub(offset, pad4(length));
    if (!word || length < attributeHeaderSize || !padded) {
        // The flag is sticky: every later next returns false without reading.
        bad = true;
        return false;
    }
    out.id = static_cast<std::uint8_t>((*word >> blobIdShift) & blobIdMask);
    out.extended = (*word & blobExtendedBit) != 0;
    // Example: a word with length 6 gives a 2-byte payload and moves the offset on by 8.
    out.payload = padded->sub(attributeHeaderSize, length - attributeHeaderSize).value_or(ByteView());
    offset += pad4(length);
    return true;
}

// Appends to out without clearing it first.
bool splitAttributes(ByteView bytes, std::vector<BlobAttribute>& out)
{
    BlobCursor cursor(bytes);
    BlobAttribute attribute;
    while (cursor.next(attribute)) {
        out.push_back(attribute);
    }
    return !cursor.malformed();
}

void BlobWriter::appendBytes(const void* bytes, std::size_t size)
{
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    buffer.insert(buffer.end(), first, first + size);
}

void BlobWriter::appendBigEndian16(std::uint16_t value)
{
    buffer.push_back(static_cast<std::uint8_t>(value >> 8));
    buffer.push_back(static_cast<std::uint8_t>(value));
}

void BlobWriter::appendBigEndian32(std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        buffer.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

void BlobWriter::appendBigEndian64(std::uint64_t value)
{
    appendBigEndian32(static_cast<std::uint32_t>(value >> 32));
    appendBigEndian32(static_cast<std::uint32_t>(value));
}

void BlobWriter::padToFour()
{
    buffer.resize(pad4(buffer.size()), 0);
}

// The word holds a length of zero until closeContainer patches it at the returned offset.
std::size_t BlobWriter::openWord(std::uint32_t flagsAndId)
{
    const std::size_t offset = buffer.size();
    appendBigEndian32(flagsAndId);
    return offset;
}

void BlobWriter::closeContainer(std::size_t offset)
{
    // The length excludes the trailing padding of the attribute itself; children are already padded.
    const std::size_t length = buffer.size() - offset;
    // An over-long length is only flagged; the word still gets the masked length, so callers must
    // check overflowed().
    if (length > blobLengthMask) {
        overflow = true;
    }
    // The flags and id are read back by offset, because the vector may have moved while children
    // were appended.
    const std::uint32_t flagsAndId = ByteView(buffer).u32be(offset).value_or(0) & ~blobLengthMask;
    // Example: putString with "ab" gives 4 + 3 bytes, so the length is 7 and one padding byte
    // follows.
    const std::uint32_t word = flagsAndId | (static_cast<std::uint32_t>(length) & blobLengthMask);
    for (int index = 0; index < 4; ++index) {
        buffer[offset + static_cast<std::size_t>(index)] = static_cast<std::uint8_t>(word >> (24 - 8 * index));
    }
    padToFour();
}

std::size_t BlobWriter::openContainer(std::uint8_t id)
{
    return openWord(static_cast<std::uint32_t>(id & blobIdMask) << blobIdShift);
}

void BlobWriter::putAttribute(std::uint8_t id, const void* payload, std::size_t size)
{
    const std::size_t offset = openContainer(id);
    appendBytes(payload, size);
    closeContainer(offset);
}

void BlobWriter::putInt8(std::uint8_t id, std::uint8_t value)
{
    putAttribute(id, &value, 1);
}

void BlobWriter::putInt32(std::uint8_t id, std::uint32_t value)
{
    const std::size_t offset = openContainer(id);
    appendBigEndian32(value);
    closeContainer(offset);
}

void BlobWriter::putString(std::uint8_t id, std::string_view text)
{
    const std::size_t offset = openContainer(id);
    appendBytes(text.data(), text.size());
    buffer.push_back(0);
    closeContainer(offset);
}

void BlobWriter::appendName(std::string_view name)
{
    // Name length (16 bits), the name, its NUL, padded so the value starts on a four-byte boundary.
    if (name.size() > 0xffff) {
        // The name is cut to fit and the writer is marked overflowed.
        overflow = true;
        name = name.substr(0, 0xffff);
    }
    appendBigEndian16(static_cast<std::uint16_t>(name.size()));
    appendBytes(name.data(), name.size());
    buffer.push_back(0);
    // Example: for name "id", 4 + 2 + 2 + 1 = 9 bytes are padded to 12, provided the word began on
    // a four-byte boundary.
    padToFour();
}

std::size_t BlobWriter::openBlobmsg(std::uint8_t type, std::string_view name)
{
    const std::size_t offset =
        openWord(blobExtendedBit | (static_cast<std::uint32_t>(type & blobIdMask) << blobIdShift));
    appendName(name);
    return offset;
}

void BlobWriter::putBlobmsg(std::uint8_t type, std::string_view name, const void* value, std::size_t size)
{
    const std::size_t offset = openBlobmsg(type, name);
    appendBytes(value, size);
    closeContainer(offset);
}

} // namespace ubuswire
