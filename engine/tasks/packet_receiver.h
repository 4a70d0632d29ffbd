#pragma once
// The three small interfaces a received frame travels through inside a task, and the
// standard receiver that wires them together.

#include "engine/packet/mac_address.h"
#include "engine/packet/packet.h"

#include <list>

class IPacketReceiver {
public:
    // True when the frame ends the current wait of the task.
    virtual bool receive(const MacAddress& interfaceAddress, const IPacket& frame) = 0;

protected:
    ~IPacketReceiver() = default;
};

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
