#include "device/tarni/ubuswire/blobmsg.h"

#include <cstring>

namespace ubuswire {
namespace {

bool valueSizeFits(BlobmsgType type, std::size_t size, const std::uint8_t* value)
{
    switch (type) {
    case BlobmsgType::unspec:
    case BlobmsgType::array:
    case BlobmsgType::table:
        return true;
    case BlobmsgType::string:
        return size >= 1 && value[size - 1] == 0;
    case BlobmsgType::int64:
    case BlobmsgType::dbl:
        return size == 8;
    case BlobmsgType::int32:
        return size == 4;
    case BlobmsgType::int16:
        return size == 2;
    case BlobmsgType::int8:
        return size == 1;
    }
    return false;
}

} // namespace

bool readBlobmsg(const BlobAttribute& attribute, BlobmsgValue& out)
{
    if (!attribute.extended || attribute.id > blobmsgTypeLast || attribute.payloadSize < 2) {
        return false;
    }
    const std::size_t nameLength = readBigEndian16(attribute.payload);
    const std::size_t nameHeaderSize = pad4(nameLength + 3);
    if (nameHeaderSize > attribute.payloadSize || attribute.payload[2 + nameLength] != 0) {
        return false;
    }
    const auto* name = reinterpret_cast<const char*>(attribute.payload + 2);
    out.type = static_cast<BlobmsgType>(attribute.id);
    out.name = std::string_view(name, ::strnlen(name, nameLength));
    out.value = attribute.payload + nameHeaderSize;
    out.valueSize = attribute.payloadSize - nameHeaderSize;
    return valueSizeFits(out.type, out.valueSize, out.value);
}

std::string_view blobmsgString(const BlobmsgValue& value)
{
    const auto* text = reinterpret_cast<const char*>(value.value);
    return std::string_view(text, ::strnlen(text, value.valueSize));
}

} // namespace ubuswire
