/*
 * Checks one blobmsg attribute and splits it into a type, a name view and a value view into the
 * same buffer. readBlobmsg first validates the name header, then the value's size for its type.
 * blobmsgString reads a value that has already been accepted.
 */
#include "device/tarni/ubuswire/blobmsg.h"

#include <cstring>

namespace ubuswire {
namespace {

bool valueSizeFits(BlobmsgType type, ByteView value)
{
    switch (type) {
    case BlobmsgType::unspec:
    case BlobmsgType::array:
    case BlobmsgType::table:
        return true;
    case BlobmsgType::string:
        // The value must end in its NUL inside its own bytes.
        return !value.empty() && value.u8(value.size() - 1) == 0;
    case BlobmsgType::int64:
    case BlobmsgType::dbl:
        return value.size() == 8;
    case BlobmsgType::int32:
        return value.size() == 4;
    case BlobmsgType::int16:
        return value.size() == 2;
    case BlobmsgType::int8:
        return value.size() == 1;
    }
    // Returns false for any type outside the listed cases.
    return false;
}

} // namespace

bool readBlobmsg(const BlobAttribute& attribute, BlobmsgValue& out)
{
    const ByteView payload = attribute.payload;
    const std::optional<std::uint16_t> nameLength = payload.u16be(0);
    if (!attribute.extended || attribute.id > blobmsgTypeLast || !nameLength) {
        return false;
    }
    // The header is two length bytes, the name and its NUL, rounded up to four. Name "id" gives
    // pad4(5) = 8, so the value starts 8 bytes into the payload.
    const std::size_t nameHeaderSize = pad4(*nameLength + 3u);
    if (nameHeaderSize > payload.size() || payload.u8(2 + *nameLength) != 0) {
        return false;
    }
    const auto* name = reinterpret_cast<const char*>(payload.data() + 2);
    out.type = static_cast<BlobmsgType>(attribute.id);
    // strnlen keeps only the part of the name before an embedded NUL.
    out.name = std::string_view(name, ::strnlen(name, *nameLength));
    out.value = payload.tail(nameHeaderSize);
    return valueSizeFits(out.type, out.value);
}

std::string_view blobmsgString(const BlobmsgValue& value)
{
    const auto* text = reinterpret_cast<const char*>(value.value.data());
    return std::string_view(text, ::strnlen(text, value.value.size()));
}

} // namespace ubuswire
