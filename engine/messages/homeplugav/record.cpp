/*
 * Implements the CRecord reads that return more than a number. Each goes through the record's
 * ByteView, so its length is bounded by the record.
 */
#include "engine/messages/homeplugav/record.h"

#include "engine/messages/frame_fields.h"

#include <algorithm>

namespace HomePlugAvMMEs {

MacAddress CRecord::macAt(std::size_t offset) const
{
    // A MAC address that does not lie wholly inside the record becomes the default MacAddress.
    return FrameFields::macAt(bytes, offset).value_or(MacAddress());
}

std::string CRecord::textAt(std::size_t offset, std::size_t maxLength) const
{
    const ByteView text = bytes.tail(offset);
    const std::uint8_t* begin = text.data();
    // Example: offset 27 and maxLength 23 on a 51-byte record scan bytes 27 to 49 and stop at the
    // first NUL among them.
    const std::uint8_t* end = begin + std::min(maxLength, text.size());
    return std::string(begin, std::find(begin, end, 0));
}

std::string CRecord::bytesAt(std::size_t offset, std::size_t length) const
{
    const ByteView field = bytes.tail(offset);
    return std::string(field.data(), field.data() + std::min(length, field.size()));
}

} // namespace HomePlugAvMMEs
