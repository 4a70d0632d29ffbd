#pragma once
// A set of local network interfaces that send and receive raw Ethernet frames.

#include "engine/packet/mac_address.h"
#include "engine/packet/packet.h"

#include <cstdint>
#include <set>

class IPacketFilter;
class IPacketReceiver;

// Time-out value of `IPacketInterface::receive` that waits without limit.
inline constexpr std::uint32_t waitWithoutLimit = 0xFFFFFFFFu;

class IPacketInterface {
public:
    // MAC addresses of the local interfaces in use, in address order.
    virtual const std::set<MacAddress>& localAddresses() const = 0;
    // Re-reads the system's interface list, opens sockets for new interfaces, closes the others.
    virtual bool refresh() = 0;
    // Sends `frame` through the local interface whose address is `from`; false when `from` is not
    // in use or the send failed. Frames shorter than 60 bytes are padded with zero bytes.
    virtual bool send(const MacAddress& from, const IPacket& frame) = 0;
    // Hands every received frame, with the address of the interface it arrived on, to `receiver`
    // until the receiver answers true (result true), `interrupt` is called, or `timeoutMs` has
    // passed (result: the receiver's last answer, false when there was none).
    // `waitWithoutLimit` waits without time limit.
    virtual bool receive(IPacketReceiver& receiver, std::uint32_t timeoutMs) = 0;
    // Makes a waiting (or the next) `receive` return. The only call allowed from another thread.
    virtual int interrupt() = 0;
    // Attaches the filter's kernel program to every socket, now and after every later `refresh`.
    // The program must stay valid for the life of the interface.
    virtual bool setFilter(IPacketFilter& filter) = 0;
    virtual ~IPacketInterface() = default;
};
