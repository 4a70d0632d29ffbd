// The receive chain: dispatchers claim frames, waiters decide whether the wait ends.

#include "engine/tasks/packet_receiver.h"
#include "tests/engine/test_frames.h"

#include <gtest/gtest.h>

namespace {

using namespace packettest;

// Claims frames of one EtherType and counts them.
class TypeDispatcher final : public IPacketDispatcher {
public:
    // Claims only frames of claimedType; offered counts every frame it is offered, whether claimed
    // or not.
    explicit TypeDispatcher(std::uint16_t claimedType) : type(claimedType) {}
    bool dispatch(const MacAddress&, const IPacket& frame) override
    {
        ++offered;
        // The EtherType is read big-endian from bytes 12 and 13; frames under 14 bytes are never
        // claimed.
        return frame.size() >= 14 && ((frame.data()[12] << 8) | frame.data()[13]) == type;
    }
    std::uint16_t type;
    int offered = 0;
};

class FlagWaiter final : public IPacketWaiter {
public:
    bool isSatisfied() override
    {
        ++asked;
        return satisfied;
    }
    bool satisfied = false;
    int asked = 0;
};

// The three frames differ only in EtherType, so each TypeDispatcher claims at most one of them.
const BytesPacket homePlugAv{ethernetFrame(testStation, testAdapter, 0x88E1, 46)};
const BytesPacket ghn{ethernetFrame(testStation, testAdapter, 0x22E3, 46)};
const BytesPacket arp{ethernetFrame(testStation, testAdapter, 0x0806, 46)};

TEST(PacketReceiverAndDispatcher, FrameClaimedByTheFirstDispatcherNeverReachesTheSecond)
{
    TypeDispatcher av(0x88E1);
    TypeDispatcher gh(0x22E3);
    CPacketReceiverAndDispatcher chain;
    chain.addDispatcher(&av);
    chain.addDispatcher(&gh);
    // av claims the HomePlug AV frame, so gh is never offered it; the G.hn frame passes av
    // unclaimed and reaches gh.
    chain.receive(testStation, homePlugAv);
    EXPECT_EQ(av.offered, 1);
    EXPECT_EQ(gh.offered, 0);
    chain.receive(testStation, ghn);
    EXPECT_EQ(av.offered, 2);
    EXPECT_EQ(gh.offered, 1);
}

TEST(PacketReceiverAndDispatcher, WaitersAreAskedAlsoAfterFramesNobodyClaimed)
{
    TypeDispatcher av(0x88E1);
    FlagWaiter waiter;
    CPacketReceiverAndDispatcher chain;
    chain.addDispatcher(&av);
    chain.addWaiter(&waiter);
    // No dispatcher claims ARP, yet the waiter is still asked, and receive returns the waiter's
    // answer.
    EXPECT_FALSE(chain.receive(testStation, arp));
    EXPECT_EQ(waiter.asked, 1);
    waiter.satisfied = true;
    EXPECT_TRUE(chain.receive(testStation, arp));
}

TEST(PacketReceiverAndDispatcher, FirstSatisfiedWaiterEndsTheWait)
{
    FlagWaiter first;
    FlagWaiter second;
    first.satisfied = true;
    CPacketReceiverAndDispatcher chain;
    chain.addWaiter(&first);
    chain.addWaiter(&second);
    EXPECT_TRUE(chain.receive(testStation, homePlugAv));
    // first is satisfied, so second is never asked.
    EXPECT_EQ(second.asked, 0);
}

TEST(PacketReceiverAndDispatcher, WithoutWaitersNoFrameEndsTheWait)
{
    TypeDispatcher av(0x88E1);
    CPacketReceiverAndDispatcher chain;
    chain.addDispatcher(&av);
    // With no waiter, even a claimed frame gives false.
    EXPECT_FALSE(chain.receive(testStation, homePlugAv));
    EXPECT_FALSE(chain.receive(testStation, arp));
}

} // namespace
