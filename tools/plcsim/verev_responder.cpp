// Verev audio devices: a UDP WhoIsThere broadcast on port 15472 is answered with a Hello
// that names the device's address and web service.

#include "tools/plcsim/responder.h"

namespace plcsim {

namespace {

// Answers a UDP discovery broadcast on port 15472 with one Hello frame. isWhoIsThere checks the
// raw Ethernet, IPv4 and UDP bytes of a request at fixed offsets. answerVerev builds the reply by
// hand, header by header, and appends it to out, but only when the adapter's spec has an IPv4
// address.
constexpr std::uint16_t verevPort = 15472;
constexpr std::uint8_t verevMagic[3] = {0x8B, 0x30, 0xB6};

// The offsets assume a 14-byte Ethernet header and a 20-byte IPv4 header (0x45 is version 4 with
// no options), so UDP starts at 34 and its payload at 42. Byte 23 must be 17 (UDP).
bool isWhoIsThere(const FrameView& request)
{
    return request.etherType() == etherTypeIpv4 && request.u8(14) == 0x45 && request.u8(23) == 17 &&
           request.be16(36) == verevPort && request.u8(42) == verevMagic[0] && request.u8(43) == verevMagic[1] &&
           request.u8(44) == verevMagic[2] && request.u8(45) == 1 && request.u8(46) == 1;
}

} // namespace

void answerVerev(const FrameView& request, SimAdapter& adapter, Answers& out)
{
    const auto& spec = adapter.spec();
    if (!spec.ipv4 || !isWhoIsThere(request))
        return;
    const std::string path = spec.web.path;
    // The 25 fixed payload bytes (42 to 66) come before the path at 67. For a 5-byte path the UDP
    // length is 38 and the IPv4 total length is 58.
    const std::size_t udpLength = 8 + 25 + path.size();
    const std::size_t totalLength = 20 + udpLength;
    Bytes frame = ethernetFrame(request.source(), adapter.mac(), etherTypeIpv4);
    put8(frame, 14, 0x45);
    putBe16(frame, 16, static_cast<std::uint16_t>(totalLength));
    putBe16(frame, 18, static_cast<std::uint16_t>((adapter.mac()[4] << 8) | adapter.mac()[5]));
    put8(frame, 22, 64);
    put8(frame, 23, 17);
    putBytes(frame, 26, spec.ipv4->data(), 4);
    putBytes(frame, 30, broadcastAddress.data(), 4);
    putBe16(frame, 24, internetChecksum(frame.data() + 14, 20));
    putBe16(frame, 34, verevPort);
    putBe16(frame, 36, verevPort);
    putBe16(frame, 38, static_cast<std::uint16_t>(udpLength));
    putBytes(frame, 42, verevMagic, 3);
    put8(frame, 45, 1);
    put8(frame, 46, 0);
    put8(frame, 47, spec.web.enabled ? 1 : 0);
    put8(frame, 48, 1);
    putBe16(frame, 57, spec.web.port);
    putBe16(frame, 65, static_cast<std::uint16_t>(path.size()));
    putText(frame, 67, path, path.size());
    // Extends the frame over the whole datagram and zero-fills any byte that no put call wrote.
    frame.resize(14 + totalLength, 0);
    // UDP checksum over the pseudo-header (addresses, protocol, length) and the datagram.
    std::uint32_t pseudo = 17 + static_cast<std::uint32_t>(udpLength);
    for (std::size_t i = 26; i < 34; i += 2)
        pseudo += static_cast<std::uint32_t>((frame[i] << 8) | frame[i + 1]);
    std::uint16_t checksum = internetChecksum(frame.data() + 34, udpLength, pseudo);
    // A computed UDP checksum of zero goes out as 0xFFFF, because zero on the wire means no
    // checksum.
    putBe16(frame, 40, checksum == 0 ? 0xFFFF : checksum);
    // Pads to the 60-byte Ethernet minimum (without FCS). The IP and UDP lengths still describe
    // only the datagram.
    if (frame.size() < 60)
        frame.resize(60, 0);
    out.push_back(Answer{std::move(frame), false});
}

} // namespace plcsim
