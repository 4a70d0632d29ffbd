#include "engine/messages/Verev.h"

#include "engine/messages/frame_fields.h"

#include <algorithm>

namespace Verev {

namespace {

constexpr std::size_t ipOffset = 14;
constexpr std::size_t udpOffset = 34;
constexpr std::uint8_t udpProtocol = 17;
constexpr std::uint8_t magic[] = {0x8B, 0x30, 0xB6};

} // namespace

std::uint16_t udpSum(const std::uint8_t* frame, std::uint16_t udpLength)
{
    std::uint8_t pseudoHeader[12] = {};
    std::copy(frame + 26, frame + 34, pseudoHeader); // source and destination address
    pseudoHeader[9] = udpProtocol;
    FrameFields::putBe16(pseudoHeader + 10, udpLength);
    return onesComplementSum(frame + udpOffset, udpLength, onesComplementSum(pseudoHeader, sizeof pseudoHeader));
}

std::uint16_t onesComplementSum(const std::uint8_t* bytes, std::size_t length, std::uint16_t sum)
{
    std::uint32_t total = sum;
    for (std::size_t index = 0; index + 1 < length; index += 2)
        total += FrameFields::be16(bytes + index);
    if (length % 2 != 0)
        total += static_cast<std::uint32_t>(bytes[length - 1]) << 8;
    while (total > 0xFFFF)
        total = (total & 0xFFFF) + (total >> 16);
    return static_cast<std::uint16_t>(total);
}

CWhoIsThere::CWhoIsThere(const MacAddress& destination, const MacAddress& source, const Ipv4Address& destinationIp,
                         const Ipv4Address& sourceIp)
    : CFrameBuffer(47)
{
    constexpr std::uint16_t udpLength = 13;
    writeEthernetHeader(destination, source, 0x0800);
    std::uint8_t* frame = bytes.data();
    frame[14] = 0x45;
    FrameFields::putBe16(frame + 16, 20 + udpLength);
    frame[18] = source[4];
    frame[19] = source[5];
    FrameFields::putBe16(frame + 20, 0x4000);
    frame[22] = 255;
    frame[23] = udpProtocol;
    std::copy(sourceIp.begin(), sourceIp.end(), frame + 26);
    std::copy(destinationIp.begin(), destinationIp.end(), frame + 30);
    FrameFields::putBe16(frame + 24, static_cast<std::uint16_t>(~onesComplementSum(frame + ipOffset, 20)));
    FrameFields::putBe16(frame + 34, udpPort);
    FrameFields::putBe16(frame + 36, udpPort);
    FrameFields::putBe16(frame + 38, udpLength);
    std::copy(std::begin(magic), std::end(magic), frame + 42);
    frame[45] = 1; // version
    frame[46] = 1; // WhoIsThere
    const auto udpChecksum = static_cast<std::uint16_t>(~udpSum(frame, udpLength));
    FrameFields::putBe16(frame + 40, udpChecksum == 0 ? 0xFFFF : udpChecksum);
}

bool readHello(const IPacket& hello, Hello& fields)
{
    constexpr std::size_t pathOffset = 67;
    fields = Hello{};
    if (hello.size() < pathOffset)
        return false;
    const std::uint8_t* frame = hello.data();
    const std::size_t pathLength = FrameFields::be16(frame + 65);
    if (pathOffset + pathLength > hello.size())
        return false;
    std::copy(frame + 26, frame + 30, fields.sourceIp.begin());
    fields.webFlag = frame[47];
    fields.secondFlag = frame[48];
    fields.port = FrameFields::be16(frame + 57);
    fields.path.assign(frame + pathOffset, frame + pathOffset + pathLength);
    return true;
}

} // namespace Verev
