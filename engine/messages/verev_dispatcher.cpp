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
const char* datagramFault(const IPacket& frame)
{
    const std::uint8_t* bytes = frame.data();
    if (frame.size() < udpOffset || bytes[14] != 0x45)
        return "not an IPv4 header of 20 bytes";
    const std::size_t totalLength = FrameFields::be16(bytes + 16);
    if (totalLength < ipHeaderLength + 8 || totalLength > frame.size() - 14)
        return "IPv4 total length out of range";
    // Reserved and don't-fragment bits are refused (the devices never set them); more-fragments or an
    // offset mean this is only a piece of a datagram.
    if (FrameFields::be16(bytes + 20) != 0)
        return "flags or fragment offset set";
    if (onesComplementSum(bytes + 14, ipHeaderLength) != 0xFFFF)
        return "IPv4 header checksum";
    if (bytes[23] != 17)
        return "not UDP";
    const std::uint16_t udpLength = FrameFields::be16(bytes + 38);
    if (udpLength < 8 || udpLength > totalLength - ipHeaderLength)
        return "UDP length does not fit the datagram";
    // A zero checksum means the sender did not compute one.
    if (FrameFields::be16(bytes + 40) != 0 && udpSum(bytes, udpLength) != 0xFFFF)
        return "UDP checksum";
    return nullptr;
}

bool isForVerevPort(const IPacket& frame)
{
    return frame.size() >= udpOffset + 4 && frame.data()[23] == 17 && FrameFields::be16(frame.data() + 36) == udpPort;
}

// Why an intact datagram to the Verev port is not a usable Hello, or nullptr when it is.
const char* helloFault(const IPacket& frame)
{
    const std::uint8_t* bytes = frame.data();
    const std::size_t datagramEnd = udpOffset + FrameFields::be16(bytes + 38);
    if (datagramEnd < pathOffset)
        return "datagram too short for a Hello";
    if (!std::equal(std::begin(magic), std::end(magic), bytes + 42) || bytes[45] != 1)
        return "wrong magic or version";
    if (bytes[46] != 0)
        return "not a Hello";
    const std::size_t pathEnd = pathOffset + FrameFields::be16(bytes + 65);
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
