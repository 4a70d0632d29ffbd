/*
 * Counts and drops the frames already waiting on an interface, giving each zero-time-out receive a
 * receiver that keeps nothing but a flag saying a frame came.
 */
#include "plcnet/protoglue/stale_frames.h"

#include "engine/packet/packet_interface.h"
#include "engine/tasks/packet_receiver.h"

namespace {

class DiscardingReceiver final : public IPacketReceiver {
public:
    virtual ~DiscardingReceiver() = default;
    bool receive(const MacAddress&, const IPacket&) override
    {
        received = true;
        return false;
    }
    bool received = false;
};

} // namespace

std::size_t discardStaleFrames(IPacketInterface& packetInterface, std::size_t limit)
{
    DiscardingReceiver discard;
    std::size_t dropped = 0;
    while (dropped < limit) {
        // Cleared before each receive, so a call that delivers nothing ends the loop instead of
        // counting the previous frame again.
        discard.received = false;
        // A zero time-out takes what is already waiting and never blocks.
        packetInterface.receive(discard, 0);
        if (!discard.received)
            break;
        ++dropped;
    }
    return dropped;
}
