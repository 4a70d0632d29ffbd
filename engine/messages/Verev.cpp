/*
 * Builds the WhoIsThere broadcast and reads the Hello fields that the monitor uses.
 * onesComplementSum is the shared word sum. udpSum adds the UDP pseudo-header in front of the
 * datagram. The constructor fills the whole IPv4 header before summing it, and sets the UDP
 * checksum last because that checksum covers the payload and the IP addresses.
 */
#include "engine/messages/Verev.h"

#include "engine/messages/frame_fields.h"

#include <algorithm>

namespace Verev {

namespace {

constexpr std::size_t ipOffset = 14;
// The 14-byte Ethernet header plus a 20-byte IPv4 header without options.
constexpr std::size_t udpOffset = 34;
constexpr std::uint8_t udpProtocol = 17;
// Written at 42, right after the 8-byte UDP header, ahead of the version and message-type bytes.
constexpr std::uint8_t magic[] = {0x8B, 0x30, 0xB6};

} // namespace

std::uint16_t udpSum(ByteView frame, std::uint16_t udpLength)
{
    // Pseudo-header: source and destination IP, a zero byte, the protocol, then the UDP length. If
    // the frame lacks bytes 26-33 the addresses stay zero.
    std::array<std::uint8_t, 12> pseudoHeader{};
    if (const std::optional<ByteView> addresses = frame.sub(26, 8)) // source and destination address
        std::copy_n(addresses->data(), addresses->size(), pseudoHeader.begin());
    pseudoHeader[9] = udpProtocol;
    FrameFields::putBe16(&pseudoHeader[10], udpLength);
    // If the frame does not hold `udpLength` bytes from 34, only the pseudo-header is summed.
    const ByteView datagram = frame.sub(udpOffset, udpLength).value_or(ByteView());
    return onesComplementSum(datagram, onesComplementSum(pseudoHeader));
}

// An odd trailing byte 0xAB counts as the word 0xAB00. Sums above 0xFFFF fold back, so 0xFFFF +
// 0x0001 = 0x10000 becomes 0x0001.
std::uint16_t onesComplementSum(ByteView bytes, std::uint16_t sum)
{
    std::uint32_t total = sum;
    for (std::size_t index = 0; index + 1 < bytes.size(); index += 2)
        total += bytes.u16be(index).value_or(0);
    if (bytes.size() % 2 != 0)
        total += static_cast<std::uint32_t>(bytes.u8(bytes.size() - 1).value_or(0)) << 8;
    while (total > 0xFFFF)
        total = (total & 0xFFFF) + (total >> 16);
    return static_cast<std::uint16_t>(total);
}

// 47 = 14 Ethernet + 20 IPv4 + 8 UDP + 5 payload bytes, so the UDP length is 8 + 5 = 13.
CWhoIsThere::CWhoIsThere(const MacAddress& destination, const MacAddress& source, const Ipv4Address& destinationIp,
                         const Ipv4Address& sourceIp)
    : CFrameBuffer(47)
{
    constexpr std::uint16_t udpLength = 13;
    writeEthernetHeader(destination, source, 0x0800);
    std::uint8_t* frame = bytes.data();
    // Version 4 with a header length of 5 words (20 bytes).
    frame[14] = 0x45;
    FrameFields::putBe16(frame + 16, 20 + udpLength);
    // The identification field is taken from the last two bytes of the source address.
    frame[18] = source[4];
    frame[19] = source[5];
    // Sets the don't-fragment flag with fragment offset zero.
    FrameFields::putBe16(frame + 20, 0x4000);
    frame[22] = 255;
    frame[23] = udpProtocol;
    std::copy(sourceIp.begin(), sourceIp.end(), frame + 26);
    std::copy(destinationIp.begin(), destinationIp.end(), frame + 30);
    const ByteView ipHeader(frame + ipOffset, 20);
    // Bytes 24-25 are still zero here, so the sum covers the header without its checksum. Every
    // other header field must already be written.
    FrameFields::putBe16(frame + 24, static_cast<std::uint16_t>(~onesComplementSum(ipHeader)));
    FrameFields::putBe16(frame + 34, udpPort);
    FrameFields::putBe16(frame + 36, udpPort);
    FrameFields::putBe16(frame + 38, udpLength);
    std::copy(std::begin(magic), std::end(magic), frame + 42);
    frame[45] = 1; // version
    frame[46] = 1; // WhoIsThere
    const auto udpChecksum = static_cast<std::uint16_t>(~udpSum(bytes, udpLength));
    // A computed UDP checksum of zero goes out as 0xFFFF, because zero in this field means no
    // checksum was sent.
    FrameFields::putBe16(frame + 40, udpChecksum == 0 ? 0xFFFF : udpChecksum);
}

// The path length is big-endian at 65-66 and the path starts at 67. Once the path fits, the frame
// reaches at least byte 67, so every fixed field below is present. On false, `fields` keeps its
// defaults.
bool readHello(const IPacket& hello, Hello& fields)
{
    constexpr std::size_t pathOffset = 67;
    fields = Hello{};
    const ByteView frame(hello);
    const std::optional<std::uint16_t> pathLength = frame.u16be(65);
    const std::optional<ByteView> path = frame.sub(pathOffset, pathLength.value_or(0));
    if (!pathLength || !path)
        return false;
    if (const std::optional<ByteView> sourceIp = frame.sub(26, fields.sourceIp.size()))
        std::copy_n(sourceIp->data(), sourceIp->size(), fields.sourceIp.begin());
    fields.webFlag = frame.u8(47).value_or(0);
    fields.secondFlag = frame.u8(48).value_or(0);
    fields.port = frame.u16be(57).value_or(0);
    fields.path.assign(path->data(), path->data() + path->size());
    return true;
}

} // namespace Verev
