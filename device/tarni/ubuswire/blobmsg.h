#pragma once
// Checked reading of blobmsg attributes: typed values with a name header.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "device/tarni/ubuswire/blob.h"
#include "device/tarni/ubuswire/ubus_protocol.h"

namespace ubuswire {

struct BlobmsgValue {
    BlobmsgType type = BlobmsgType::unspec;
    std::string_view name; // up to the name's first NUL
    ByteView value;
};

// Reads the name header and checks the value's form: extended attribute, header within the
// attribute, NUL after the name, known type, integers and doubles of their exact size, strings
// NUL-terminated. Containers are not looked into.
bool readBlobmsg(const BlobAttribute& attribute, BlobmsgValue& out);

// A string value without its terminator (cut at the first NUL).
std::string_view blobmsgString(const BlobmsgValue& value);

} // namespace ubuswire
