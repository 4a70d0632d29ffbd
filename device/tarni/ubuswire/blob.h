#pragma once
// Blob attributes: a 32-bit big-endian word (extended flag, 7-bit id, 24-bit length including the
// word) followed by the payload and zero padding to a multiple of four bytes. Writing and checked
// reading of sequences of such attributes.

#include "common/byte_view.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace ubuswire {

// One attribute found in a buffer; payload views its bytes in that buffer.
struct BlobAttribute {
    std::uint8_t id = 0;
    bool extended = false;
    ByteView payload;
};

// Walks the bytes one whole attribute at a time, without copying any: the reading side of the
// attributes that splitAttributes collects.
class BlobCursor {
public:
    explicit BlobCursor(ByteView attributes) : bytes(attributes) {}

    // The next attribute; false at the end of the bytes and at the first malformed attribute (see malformed).
    bool next(BlobAttribute& out);
    // True once next met bytes that are no whole attribute: a word cut short, a length below four or an
    // attribute that with its padding runs past the end.
    bool malformed() const { return bad; }

private:
    ByteView bytes;
    std::size_t offset = 0;
    bool bad = false;
};

// Splits the bytes into whole attributes, each padded to four bytes. False, with out holding the
// attributes read so far, when the bytes are anything else: a word cut short, a length below four
// or an attribute that with its padding runs past the end.
bool splitAttributes(ByteView bytes, std::vector<BlobAttribute>& out);

// Appends attributes to a byte vector. Containers are opened and closed around their children;
// every attribute is padded as it is written, so a container's length counts all its children's
// padding. A length that does not fit the 24-bit field marks the writer as overflowed.
class BlobWriter {
public:
    explicit BlobWriter(std::vector<std::uint8_t>& target) : buffer(target) {}

    void putAttribute(std::uint8_t id, const void* payload, std::size_t size);
    void putInt8(std::uint8_t id, std::uint8_t value);
    void putInt32(std::uint8_t id, std::uint32_t value);
    void putString(std::uint8_t id, std::string_view text); // with its terminating NUL

    // Returns the container's offset, to be passed to closeContainer.
    std::size_t openContainer(std::uint8_t id);
    void closeContainer(std::size_t offset);

    // blobmsg: an extended attribute of a value type, with a name header before the value.
    std::size_t openBlobmsg(std::uint8_t type, std::string_view name);
    void closeBlobmsg(std::size_t offset) { closeContainer(offset); }
    void putBlobmsg(std::uint8_t type, std::string_view name, const void* value, std::size_t size);

    void appendBigEndian16(std::uint16_t value);
    void appendBigEndian32(std::uint32_t value);
    void appendBigEndian64(std::uint64_t value);

    bool overflowed() const { return overflow; }

private:
    std::size_t openWord(std::uint32_t flagsAndId);
    void appendName(std::string_view name);
    void appendBytes(const void* bytes, std::size_t size);
    void padToFour();

    std::vector<std::uint8_t>& buffer;
    bool overflow = false;
};

} // namespace ubuswire
