/*
 * Offers each frame to dispatchers until one claims it, then reports whether any waiter is
 * satisfied.
 */
#include "engine/tasks/packet_receiver.h"

bool CPacketReceiverAndDispatcher::receive(const MacAddress& interfaceAddress, const IPacket& frame)
{
    for (IPacketDispatcher* dispatcher : dispatchers) {
        if (dispatcher->dispatch(interfaceAddress, frame))
            break;
    }
    // Waiters are asked even when no dispatcher claimed the frame.
    for (IPacketWaiter* waiter : waiters) {
        if (waiter->isSatisfied())
            return true;
    }
    return false;
}
