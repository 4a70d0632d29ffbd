/*
 * Routes G.hn frames to handlers. Every LCMP-EtherType frame for the interface is claimed. Read
 * and write confirmations that pass confirmFault go out as 1514-byte zero-padded copies. Any other
 * LCMP frame goes to onUnhandled, and rejected confirmations are traced first. Other frames are
 * claimed only when they are 802.3 length frames; discover responses among them go out as 60-byte
 * copies.
 */
#include "common/byte_view.h"
#include "common/logging.h"
#include "engine/messages/GhnMMs.h"
#include "engine/messages/frame_fields.h"

namespace GhnMMs {

namespace {

constexpr std::size_t lcmpCopyLength = 1514;
constexpr std::size_t discoverCopyLength = 60;

// An IEEE 802.3 frame: a length (not an EtherType) at 12-13, and that many bytes after the header.
bool isLengthFrame(ByteView frame)
{
    const std::optional<std::uint16_t> length = frame.u16be(12);
    // Values up to 1535 are lengths (EtherTypes start at 0x0600, which is 1536), and the announced
    // payload must fit in the frame.
    return length && *length <= 1535 && frame.holds(14, *length);
}

} // namespace

bool CDispatcher::dispatch(const MacAddress& interfaceAddress, const IPacket& frame)
{
    if (frame.isFrameFor(interfaceAddress, lcmpEtherType)) {
        const std::uint16_t id = LCMP::messageId(frame);
        const std::optional<GhnFault> fault = LCMP::confirmFault(frame, id);
        if (!fault && id == LCMP::Read::confirmId)
            onLcmpReadConfirm(interfaceAddress, CFrameBuffer::zeroPaddedCopy(frame, lcmpCopyLength));
        else if (!fault && id == LCMP::Write::confirmId)
            onLcmpWriteConfirm(interfaceAddress, CFrameBuffer::zeroPaddedCopy(frame, lcmpCopyLength));
        else {
            // Faults are traced only for read and write confirmation IDs, so other LCMP messages
            // reach onUnhandled without a trace.
            if (fault && (id == LCMP::Read::confirmId || id == LCMP::Write::confirmId))
                developerLog("[ghn] RX LCMP confirmation 0x%03x from %s rejected: %s\n", id,
                             FrameFields::senderText(frame).c_str(), faultText(*fault));
            onUnhandled(interfaceAddress, frame);
        }
        return true;
    }
    if (!isLengthFrame(frame))
        return false;
    if (SpiritMacDiscover::isResponse(frame))
        onSpiritMacDiscoverResponse(interfaceAddress, CFrameBuffer::zeroPaddedCopy(frame, discoverCopyLength));
    else
        onUnhandled(interfaceAddress, frame);
    return true;
}

} // namespace GhnMMs
