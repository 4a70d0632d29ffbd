#pragma once
// Verev: discovery of audio devices with UDP datagrams on port 15472, carried in IPv4 frames that are
// built and checked here (EtherType 0x0800). The monitor broadcasts WhoIsThere; devices answer Hello.

#include "common/byte_view.h"
#include "engine/messages/frame_buffer.h"
#include "engine/tasks/packet_receiver.h"

#include <array>
#include <cstdint>
#include <string>

namespace Verev {

using Ipv4Address = std::array<std::uint8_t, 4>; // in transmission order

constexpr std::uint16_t udpPort = 15472;
constexpr Ipv4Address anyIpv4{{0, 0, 0, 0}};
constexpr Ipv4Address broadcastIpv4{{255, 255, 255, 255}};

// RFC 791 / RFC 768 one's-complement sum of big-endian 16-bit words (a trailing odd byte is the high
// byte of a last word), added to `sum` with the carries folded back. The checksum field holds its complement.
std::uint16_t onesComplementSum(ByteView bytes, std::uint16_t sum = 0);

// One's-complement sum over the UDP pseudo-header and the `udpLength` datagram bytes (from offset 34)
// of an IPv4 frame with a 20-byte header; the caller checks that those bytes exist (missing ones
// are not summed).
std::uint16_t udpSum(ByteView frame, std::uint16_t udpLength);

// The 47-byte WhoIsThere broadcast (message type 1).
class CWhoIsThere : public CFrameBuffer {
public:
    CWhoIsThere(const MacAddress& destination, const MacAddress& source, const Ipv4Address& destinationIp,
                const Ipv4Address& sourceIp);
};

// The fields of a Hello (message type 0) that the monitor uses.
struct Hello {
    Ipv4Address sourceIp{};      // IPv4 source address (26-29)
    std::uint8_t webFlag = 0;    // byte 47, non-zero when the device offers a web service
    std::uint8_t secondFlag = 0; // byte 48
    std::uint16_t port = 0;      // 57-58, big-endian
    std::string path;            // length at 65-66, text from 67
};

// Reads a Hello as handed to onVerevHello; false when its path reaches beyond the frame.
bool readHello(const IPacket& hello, Hello& fields);

// Claims only well-formed Hello datagrams (IPv4 header and UDP checksums verified, unfragmented, the path
// inside the datagram); they go to onVerevHello as a zero-padded 1500-byte copy.
class CDispatcher : public IPacketDispatcher {
public:
    virtual ~CDispatcher() = default;

    bool dispatch(const MacAddress& interfaceAddress, const IPacket& frame) override;

    virtual void onVerevHello(const MacAddress& /*interfaceAddress*/, const IPacket& /*copy1500*/) {}
};

} // namespace Verev
