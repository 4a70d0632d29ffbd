#include "common/byte_view.h"
#include "common/logging.h"
#include "engine/messages/Verev.h"
#include "engine/messages/frame_fields.h"

#include <algorithm>

namespace Verev {

namespace {

constexpr std::size_t ipHeaderLength = 20;
constexpr std::size_t udpOffset = 34;
constexpr std::size_t pathOffset = 67;
constexpr std::size_t helloCopyLength = 1500;
constexpr std::uint8_t magic[] = {0x8B, 0x30, 0xB6};

// Why the frame is not a complete, intact IPv4/UDP datagram, or nullptr when it is.
const char* datagramFault(ByteView frame)
{
    if (frame.size() < udpOffset || frame.u8(14) != 0x45)
        return "not an IPv4 header of 20 bytes";
    const std::size_t totalLength = frame.u16be(16).value_or(0);
    if (totalLength < ipHeaderLength + 8 || totalLength > frame.size() - 14)
        return "IPv4 total length out of range";
    // Reserved and don't-fragment bits are refused (the devices never set them); more-fragments or an
    // offset mean this is only a piece of a datagram.
    if (frame.u16be(20) != 0)
        return "flags or fragment offset set";
    if (onesComplementSum(frame.sub(14, ipHeaderLength).value_or(ByteView())) != 0xFFFF)
        return "IPv4 header checksum";
    if (frame.u8(23) != 17)
        return "not UDP";
    const std::uint16_t udpLength = frame.u16be(38).value_or(0);
    if (udpLength < 8 || udpLength > totalLength - ipHeaderLength)
        return "UDP length does not fit the datagram";
    // A zero checksum means the sender did not compute one.
    if (frame.u16be(40) != 0 && udpSum(frame, udpLength) != 0xFFFF)
        return "UDP checksum";
    return nullptr;
}

bool isForVerevPort(ByteView frame)
{
    return frame.u8(23) == 17 && frame.u16be(36) == udpPort;
}

bool hasMagic(ByteView frame)
{
    const std::optional<ByteView> found = frame.sub(42, sizeof magic);
    return found && std::equal(std::begin(magic), std::end(magic), found->data());
}

// Why an intact datagram to the Verev port is not a usable Hello, or nullptr when it is.
const char* helloFault(ByteView frame)
{
    const std::size_t datagramEnd = udpOffset + frame.u16be(38).value_or(0);
    if (datagramEnd < pathOffset)
        return "datagram too short for a Hello";
    if (!hasMagic(frame) || frame.u8(45) != 1)
        return "wrong magic or version";
    if (frame.u8(46) != 0)
        return "not a Hello";
    const std::size_t pathEnd = pathOffset + frame.u16be(65).value_or(0);
    if (pathEnd > datagramEnd || pathEnd > helloCopyLength)
        return "path length beyond the datagram";
    return nullptr;
}

} // namespace

bool CDispatcher::dispatch(const MacAddress& interfaceAddress, const IPacket& frame)
{
    if (!frame.isFrameFor(interfaceAddress, 0x0800))
        return false;
    const char* fault = datagramFault(frame);
    if (fault == nullptr && !isForVerevPort(frame))
        return false;
    if (fault == nullptr)
        fault = helloFault(frame);
    if (fault != nullptr) {
        if (isForVerevPort(frame))
            developerLog("[verev] RX datagram from %s rejected: %s\n", FrameFields::senderText(frame).c_str(), fault);
        return false;
    }
    onVerevHello(interfaceAddress, CFrameBuffer::zeroPaddedCopy(frame, helloCopyLength));
    return true;
}

} // namespace Verev
