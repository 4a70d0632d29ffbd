/*
 * Recognises HomePlug 1.0 management frames by their first entry and hands each one to the
 * matching handler. entryFault first rejects frames whose entry header or announced data length
 * does not fit. CEntry then reads the entry's type, length and data bytes. dispatch tests these
 * against a fixed chain of types in order and passes the first matching handler a zero-padded copy
 * of a fixed length.
 */
#include "common/byte_view.h"
#include "common/logging.h"
#include "engine/messages/HomePlugMMEs.h"
#include "engine/messages/frame_fields.h"

#include <algorithm>

namespace HomePlugMMEs {

namespace {

// The entry data starts at offset 17, after the bytes at 14, 15 and 16 that entryFault and CEntry
// read.
constexpr std::size_t headerLength = 17; // Ethernet header, MCTRL, MEHDR, MELEN
constexpr std::uint8_t vendorOui[] = {0x00, 0x04, 0x87};

// Why the first entry of a 0x887B frame cannot be read, or nullptr when it can.
const char* entryFault(ByteView frame)
{
    if (frame.size() < headerLength)
        return "shorter than the entry header";
    // An entry is present only when the low 7 bits of byte 14 are nonzero.
    if ((frame.u8(14).value_or(0) & 0x7F) == 0)
        return "no management entry";
    // Byte 16 is the first entry's data length, so 22 data bytes need a frame of at least 39.
    if (headerLength + frame.u8(16).value_or(0) > frame.size())
        return "entry length beyond the frame";
    return nullptr;
}

class CEntry {
public:
    explicit CEntry(ByteView received) : frame(received) {}

    // The first entry has type `type` and at least `minLength` data bytes.
    bool is(std::uint8_t type, std::uint8_t minLength) const
    {
        // A missing type byte compares unequal to type, so a frame too short to hold it never
        // matches.
        return frame.u8(15) == type && frame.u8(16).value_or(0) >= minLength;
    }
    // Reads past the frame's end give 0.
    std::uint8_t dataByte(std::size_t index) const { return frame.u8(headerLength + index).value_or(0); }
    // A vendor entry (type 2) carrying vendor message `code`.
    bool isVendorMessage(std::uint8_t code, std::uint8_t minLength) const
    {
        const std::optional<ByteView> oui = frame.sub(headerLength, sizeof vendorOui);
        return is(0x02, minLength) && oui && std::equal(std::begin(vendorOui), std::end(vendorOui), oui->data()) &&
               dataByte(3) == code;
    }

private:
    ByteView frame;
};

} // namespace

bool CDispatcher::dispatch(const MacAddress& interfaceAddress, const IPacket& frame)
{
    // Frames for another interface or EtherType return false and are left undecoded here.
    if (!frame.isFrameFor(interfaceAddress, etherType))
        return false;
    if (const char* fault = entryFault(frame)) {
        developerLog("[hp10] RX frame from %s not decoded: %s\n", FrameFields::senderText(frame).c_str(), fault);
        onUnhandled(interfaceAddress, frame);
        // A frame for this interface counts as handled even when it cannot be decoded.
        return true;
    }
    const CEntry entry(frame);
    const auto copy = [&frame](std::size_t length) { return CFrameBuffer::zeroPaddedCopy(frame, length); };
    // For the first four types the copy length is the 17 header bytes plus the minimum data
    // length, e.g. 17 + 22 = 39; frames shorter than the copy are padded with zeros.
    if (entry.is(0x06, 0))
        onSetNetworkEncKeyConfirm(interfaceAddress, copy(17));
    else if (entry.is(0x08, 22))
        onParamsAndStatsConfirm(interfaceAddress, copy(39));
    else if (entry.is(0x19, 51))
        onMessage19(interfaceAddress, copy(68));
    else if (entry.is(0x1A, 187) && (entry.dataByte(0) & 0x80) == 0)
        onInt51NetStatConfirm(interfaceAddress, copy(204));
    else if (entry.isVendorMessage(0x90, 11))
        onTurboDeviceDescriptionConfirm(interfaceAddress, copy(91));
    else if (entry.isVendorMessage(0x98, 4))
        onTurboChannelCapacitiesConfirm(interfaceAddress, copy(277));
    else if (entry.is(0x13, 1) && entry.dataByte(0) == 0x20)
        onMessage13x20(interfaceAddress, copy(1514));
    else if (entry.is(0x13, 10) && entry.dataByte(0) == 0x21)
        onMessage13x21(interfaceAddress, copy(27));
    else
        onUnhandled(interfaceAddress, frame);
    return true;
}

} // namespace HomePlugMMEs
