#pragma once
// Frame builders for the packet engine tests.

#include "engine/packet/mac_address.h"
#include "engine/packet/packet.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace packettest {

using Bytes = std::vector<std::uint8_t>;

inline const MacAddress testStation{{0x02, 0x00, 0x00, 0x00, 0x00, 0x01}};
inline const MacAddress testAdapter{{0x02, 0x00, 0x00, 0x00, 0x00, 0x02}};

// destination, source, type/length field, then `payloadLength` bytes counting up from `marker`.
inline Bytes ethernetFrame(const MacAddress& destination, const MacAddress& source, std::uint16_t typeOrLength,
                           std::size_t payloadLength, std::uint8_t marker = 0)
{
    Bytes frame(14 + payloadLength);
    destination.copyTo(frame.data());
    source.copyTo(frame.data() + 6);
    frame[12] = static_cast<std::uint8_t>(typeOrLength >> 8);
    frame[13] = static_cast<std::uint8_t>(typeOrLength);
    for (std::size_t i = 0; i < payloadLength; ++i)
        frame[14 + i] = static_cast<std::uint8_t>(marker + i);
    return frame;
}

// An IPv4 frame carrying `protocol` (17 UDP, 6 TCP) from `sourcePort` to `destinationPort`, with
// `optionWords` 32-bit words of IP options.
inline Bytes ipv4Frame(const MacAddress& destination, const MacAddress& source, std::uint8_t protocol,
                       std::uint16_t sourcePort, std::uint16_t destinationPort, std::size_t optionWords = 0)
{
    const std::size_t ipHeader = 20 + 4 * optionWords;
    Bytes frame = ethernetFrame(destination, source, 0x0800, ipHeader + 20);
    std::uint8_t* ip = frame.data() + 14;
    std::fill(ip, frame.data() + frame.size(), 0);
    ip[0] = static_cast<std::uint8_t>(0x40 | (ipHeader / 4));
    ip[2] = static_cast<std::uint8_t>((ipHeader + 20) >> 8);
    ip[3] = static_cast<std::uint8_t>(ipHeader + 20);
    ip[8] = 64;
    ip[9] = protocol;
    const std::uint8_t addresses[8] = {192, 0, 2, 1, 192, 0, 2, 2}; // documentation range, never routed
    std::copy(addresses, addresses + 8, ip + 12);
    std::uint8_t* transport = ip + ipHeader;
    transport[0] = static_cast<std::uint8_t>(sourcePort >> 8);
    transport[1] = static_cast<std::uint8_t>(sourcePort);
    transport[2] = static_cast<std::uint8_t>(destinationPort >> 8);
    transport[3] = static_cast<std::uint8_t>(destinationPort);
    return frame;
}

// A frame as an IPacket.
class BytesPacket : public IPacket {
public:
    explicit BytesPacket(Bytes frameBytes) : bytes(std::move(frameBytes)) {}
    const std::uint8_t* data() const override { return bytes.data(); }
    std::size_t size() const override { return bytes.size(); }

private:
    Bytes bytes;
};

} // namespace packettest
