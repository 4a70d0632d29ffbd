/*
 * zeroPaddedCopy cuts longer frames at `length` and zero-fills shorter ones. writeEthernetHeader
 * needs a buffer of at least 14 bytes, which the request constructors provide through their fixed
 * sizes.
 */
#include "engine/messages/frame_buffer.h"

#include "engine/messages/frame_fields.h"

#include <algorithm>

CFrameBuffer CFrameBuffer::zeroPaddedCopy(const IPacket& frame, std::size_t length)
{
    CFrameBuffer copy(length);
    const std::size_t taken = std::min(frame.size(), length);
    std::copy(frame.data(), frame.data() + taken, copy.bytes.begin());
    return copy;
}

void CFrameBuffer::writeEthernetHeader(const MacAddress& destination, const MacAddress& source,
                                       std::uint16_t typeOrLength)
{
    destination.copyTo(&bytes[0]);
    source.copyTo(&bytes[6]);
    FrameFields::putBe16(&bytes[12], typeOrLength);
}
