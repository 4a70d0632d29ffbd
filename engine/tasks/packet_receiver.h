#pragma once
// The small interfaces a received frame travels through inside a task (the receiver itself is
// declared by the packet layer), and the standard receiver that wires them together.

#include "engine/packet/mac_address.h"
#include "engine/packet/packet.h"
#include "engine/packet/packet_receiver_interface.h"

#include <list>

class IPacketDispatcher {
public:
    // True when the frame belongs to this dispatcher's protocol (handler results do not matter).
    virtual bool dispatch(const MacAddress& interfaceAddress, const IPacket& frame) = 0;

protected:
    ~IPacketDispatcher() = default;
};

class IPacketWaiter {
public:
    virtual bool isSatisfied() = 0;

protected:
    ~IPacketWaiter() = default;
};

class CPacketReceiverAndDispatcher : public IPacketReceiver {
public:
    virtual ~CPacketReceiverAndDispatcher() = default;
    void addDispatcher(IPacketDispatcher* dispatcher) { dispatchers.push_back(dispatcher); }
    void addWaiter(IPacketWaiter* waiter) { waiters.push_back(waiter); }
    bool receive(const MacAddress& interfaceAddress, const IPacket& frame) override;

private:
    std::list<IPacketDispatcher*> dispatchers;
    std::list<IPacketWaiter*> waiters;
};
