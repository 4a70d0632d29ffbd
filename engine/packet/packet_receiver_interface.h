#pragma once
// What `IPacketInterface::receive` hands every received frame to. The interface lives with the
// packet layer that calls it; the task layer implements it.

#include "engine/packet/mac_address.h"
#include "engine/packet/packet.h"

class IPacketReceiver {
public:
    // True when the frame ends the current wait of the task.
    virtual bool receive(const MacAddress& interfaceAddress, const IPacket& frame) = 0;

protected:
    ~IPacketReceiver() = default;
};
