// The Linux raw packet interface over a throw-away veth pair: the interface under test sits on
// the root-namespace end, a plain raw socket plays the adapter on the namespace end.

#include "engine/packet/linux_factory.h"
#include "engine/packet/packet_filters.h"
#include "engine/packet/packet_interface.h"
#include "support/raw_test_socket.h"
#include "support/veth_namespace.h"
#include "tests/engine/filter_frames.h"
#include "tests/engine/packet_test_helpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace packettest;

// Counts newline characters only, so text without a trailing newline loses its last line: "a\nb"
// gives 1.
std::size_t countLines(const std::string& text)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class PacketLinuxTest : public VethNamespaceTest {
protected:
    void SetUp() override
    {
        VethNamespaceTest::SetUp();
        // Returns before any socket is created when the base fixture has marked the test skipped;
        // gtest then does not run the test body.
        if (IsSkipped())
            return;
        // The interface under test is opened by the outer end's name; the renaming test below
        // opens it by address instead.
        packets = packetInterfaceFactory().createInterface(net().outerName());
        // The peer socket is constructed inside the namespace and bound to the inner end, so it
        // sends and receives as the adapter would.
        peer = net().inside([this] { return std::make_unique<RawTestSocket>(net().innerName()); });
        // local is the address the interface under test owns and remote is the peer's; frames to
        // the adapter are built as ethernetFrame(remote, local, ...), and frames from it the other
        // way round.
        local = net().outerAddress();
        remote = net().innerAddress();
    }

    void TearDown() override
    {
        // Both sockets are released before the base class's TearDown runs, the interface under
        // test first.
        packets.reset();
        peer.reset();
        VethNamespaceTest::TearDown();
    }

    // A HomePlug AV frame from the adapter end to the interface under test.
    Bytes fromAdapter(std::uint8_t marker, std::uint16_t type = 0x88E1) const
    {
        // The 46 payload bytes plus the 14-byte header make the 60-byte minimum, so nothing is
        // padded and received frames compare equal to this one; the marker becomes byte 14, which
        // hasMarker reads.
        return ethernetFrame(local, remote, type, 46, marker);
    }

    std::unique_ptr<IPacketInterface> packets;
    std::unique_ptr<RawTestSocket> peer;
    MacAddress local;
    MacAddress remote;
};

TEST_F(PacketLinuxTest, UsesOnlyTheNamedInterface)
{
    // Only the named veth end's address is reported, not those of the host's other interfaces.
    EXPECT_EQ(packets->localAddresses(), std::set<MacAddress>{local});
}

TEST_F(PacketLinuxTest, FramesShorterThan60BytesArePaddedWithZeros)
{
    // The lengths straddle the 60-byte minimum: 14 (header only) up to 59 must come back as 60
    // bytes, and 60 or more unchanged; for example, 20 bytes arrive as 60 with bytes 20 to 59 set
    // to zero.
    for (std::size_t length : {14u, 20u, 59u, 60u, 61u, 100u}) {
        SCOPED_TRACE(length);
        const Bytes frame = ethernetFrame(remote, local, 0x88E1, length - 14, 0x11);
        ASSERT_TRUE(packets->send(local, BytesPacket(frame)));
        const auto received = peer->receive(2000);
        ASSERT_TRUE(received.has_value());
        ASSERT_EQ(received->size(), std::max<std::size_t>(length, 60));
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), received->begin()));
        EXPECT_TRUE(std::all_of(received->begin() + static_cast<long>(length), received->end(),
                                [](std::uint8_t b) { return b == 0; }));
    }
}

TEST_F(PacketLinuxTest, SendFromAnAddressNotInUseFailsWithoutAMessage)
{
    // Capturing stderr shows that this refusal prints nothing, unlike the failures in later tests,
    // which print one line each.
    testing::internal::CaptureStderr();
    // remote belongs to the peer, not to this interface, so there is nothing to send from.
    EXPECT_FALSE(packets->send(remote, BytesPacket(ethernetFrame(remote, local, 0x88E1, 46))));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(PacketLinuxTest, FrameTooShortForAnEthernetHeaderIsNotSent)
{
    // Each of the three frames must give exactly one warning, and none of them may reach the wire.
    CapturedLog warnings(logWarning);
    for (std::size_t length : {0u, 1u, 13u})
        EXPECT_FALSE(packets->send(local, BytesPacket(Bytes(length, 0xAB)))) << length;
    EXPECT_EQ(warnings.lines().size(), 3u);
    EXPECT_FALSE(peer->receive(100).has_value());
}

TEST_F(PacketLinuxTest, ReceiveHandsFramesOnWithTheLocalAddressUntilTheReceiverAccepts)
{
    ASSERT_TRUE(peer->send(fromAdapter(1)));
    ASSERT_TRUE(peer->send(fromAdapter(2)));
    ASSERT_TRUE(peer->send(fromAdapter(3)));
    CollectingReceiver receiver;
    // Receive offers frames one at a time and stops at the first accepted one, so frame 3 stays
    // queued and only two frames are recorded.
    receiver.accepts = [](const Bytes& frame) { return hasMarker(frame, 2); };
    EXPECT_TRUE(packets->receive(receiver, 5000));
    ASSERT_EQ(receiver.frames.size(), 2u);
    // Each frame is handed on with the address of the interface that received it.
    EXPECT_EQ(receiver.frames[0].first, local);
    EXPECT_EQ(receiver.frames[0].second, fromAdapter(1));
    EXPECT_TRUE(hasMarker(receiver.frames[1].second, 2));
}

TEST_F(PacketLinuxTest, ReceiveWithoutTimeToWaitDeliversAtMostOneFrame)
{
    ASSERT_TRUE(peer->send(fromAdapter(1)));
    ASSERT_TRUE(peer->send(fromAdapter(2)));
    CollectingReceiver receiver;
    // With no acceptor set, the call returns false; with zero time to wait it may offer one frame,
    // but never both.
    EXPECT_FALSE(packets->receive(receiver, 0));
    EXPECT_LE(receiver.frames.size(), 1u);
    receiver.accepts = [](const Bytes& frame) { return hasMarker(frame, 2); };
    // The second call goes on where the first stopped, so two frames are recorded either way and
    // none is lost or offered twice.
    EXPECT_TRUE(packets->receive(receiver, 5000));
    EXPECT_EQ(receiver.frames.size(), 2u);
}

TEST_F(PacketLinuxTest, ReceiveReturnsFalseAfterItsTimeOutWhenNoFrameIsAccepted)
{
    for (std::uint8_t marker = 1; marker <= 3; ++marker)
        ASSERT_TRUE(peer->send(fromAdapter(marker)));
    CollectingReceiver receiver;
    // Without an accepts function the receiver declines every frame, so all three are seen and
    // receive returns false once 300 ms have passed.
    EXPECT_FALSE(packets->receive(receiver, 300));
    EXPECT_EQ(receiver.frames.size(), 3u);
}

// If `interrupt` failed, the guard ends the wait after five seconds with a frame the receiver
// accepts, so the test fails instead of hanging.
class InterruptGuard {
public:
    // The thread starts here and waits up to five seconds for the destructor to set done; the
    // frame is copied, but peer is held by reference and must outlive the guard.
    InterruptGuard(const RawTestSocket& peer, Bytes acceptedFrame)
        : fallback([this, &peer, acceptedFrame] {
              std::unique_lock<std::mutex> lock(mutex);
              // wait_for with a predicate returns false only on a timeout with done still false,
              // so a spurious wake-up never sends the frame early.
              if (!wake.wait_for(lock, std::chrono::seconds(5), [this] { return done; }))
                  peer.send(acceptedFrame);
          })
    {}
    ~InterruptGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // done is set under the mutex before notify, so the thread cannot check the flag, miss
            // the notification and then sleep the full five seconds.
            done = true;
        }
        wake.notify_all();
        fallback.join();
    }
    // Copying is deleted because the thread's lambda holds this.
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    // Declared last so that the mutex, the condition variable and the flag exist before the thread
    // that uses them starts.
    std::thread fallback;
};

TEST_F(PacketLinuxTest, InterruptFromAnotherThreadWakesAnUnlimitedReceive)
{
    CollectingReceiver receiver;
    receiver.accepts = [](const Bytes&) { return true; };
    // If interrupt failed to wake receive, the guard's frame would be accepted after five seconds,
    // receive would return true and frames would not be empty, so both checks would fail.
    InterruptGuard guard(*peer, fromAdapter(0xEE));
    std::thread interrupter([this] {
        // The pause gives the main thread time to enter receive before interrupt is called.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(packets->interrupt(), 1);
    });
    EXPECT_FALSE(packets->receive(receiver, waitWithoutLimit));
    interrupter.join();
    EXPECT_TRUE(receiver.frames.empty());
}

TEST_F(PacketLinuxTest, InterruptWhileNobodyWaitsEndsTheNextReceive)
{
    CollectingReceiver receiver;
    receiver.accepts = [](const Bytes&) { return true; };
    InterruptGuard guard(*peer, fromAdapter(0xEE));
    // The interrupt is stored while no receive runs, so the unlimited receive below ends at once
    // with false.
    packets->interrupt();
    EXPECT_FALSE(packets->receive(receiver, waitWithoutLimit));
    EXPECT_TRUE(receiver.frames.empty());
}

TEST_F(PacketLinuxTest, InterruptNeverBlocksWhenNobodyDrainsThePipe)
{
    // Interrupts are issued with nobody receiving until one returns -1; the cap of 100000 keeps
    // the loop finite, while a blocking interrupt would hang here.
    int lastResult = 1;
    for (int i = 0; i < 100000 && lastResult == 1; ++i)
        lastResult = packets->interrupt();
    EXPECT_EQ(lastResult, -1) << "the wake-up pipe never filled up";
    CollectingReceiver receiver;
    // Even with the wake-up pipe full, receive must still return false within its timeout.
    EXPECT_FALSE(packets->receive(receiver, 1000));
}

TEST_F(PacketLinuxTest, RefreshWithoutChangesKeepsTheOpenSocket)
{
    ASSERT_TRUE(peer->send(fromAdapter(7)));
    CollectingReceiver receiver;
    receiver.accepts = [](const Bytes& frame) { return hasMarker(frame, 7); };
    EXPECT_TRUE(packets->receive(receiver, 2000)); // the frame is there before the refresh
    ASSERT_TRUE(peer->send(fromAdapter(8)));
    // A veth pair delivers within the sending call; the pause only makes that certain.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Nothing about the link has changed, so refresh must keep the same socket, and frame 8,
    // already queued on it, must still be delivered.
    EXPECT_TRUE(packets->refresh());
    receiver.accepts = [](const Bytes& frame) { return hasMarker(frame, 8); };
    EXPECT_TRUE(packets->receive(receiver, 2000)) << "the frame queued before the refresh was lost";
}

// Renaming the interface (same address) makes the next refresh replace its socket; a filter set
// before is attached to the new socket too.
TEST_F(PacketLinuxTest, RenamedInterfaceGetsANewSocketThatCarriesTheFilter)
{
    // Opening by address instead of by name lets the interface be found again after the rename;
    // the assignment drops the fixture's interface.
    packets = packetInterfaceFactory().createInterface(local);
    ASSERT_EQ(packets->localAddresses(), std::set<MacAddress>{local});
    const std::unique_ptr<IPacketFilter> filter = packetInterfaceFactory().createFilter(veskPacketFilterName);
    // The filter is set before the rename, so the test shows that it is attached to the
    // replacement socket.
    ASSERT_TRUE(packets->setFilter(*filter));

    ASSERT_TRUE(peer->send(fromAdapter(1)));
    // Frame 1 waits on the old socket; it must not show up after the refresh.
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // queued on the old socket
    const std::string renamed = net().outerName() + "r";
    // The link is taken down first because Linux refuses to rename an interface that is up.
    ASSERT_TRUE(net().ip("link set " + net().outerName() + " down"));
    ASSERT_TRUE(net().ip("link set " + net().outerName() + " name " + renamed));
    ASSERT_TRUE(net().ip("link set " + renamed + " up"));
    // refresh finds the same address under the new name and opens a new socket on it.
    EXPECT_TRUE(packets->refresh());
    EXPECT_EQ(packets->localAddresses(), std::set<MacAddress>{local});

    ASSERT_TRUE(peer->send(fromAdapter(2, 0x0806))); // ARP: the filter drops it
    ASSERT_TRUE(peer->send(fromAdapter(3)));
    CollectingReceiver receiver;
    receiver.accepts = [](const Bytes& frame) { return hasMarker(frame, 3); };
    EXPECT_TRUE(packets->receive(receiver, 2000));
    // Only frame 3 may arrive: frame 1 was on the discarded socket, and frame 2 was dropped by the
    // filter.
    ASSERT_EQ(receiver.frames.size(), 1u) << "a frame from the old socket or an unfiltered frame arrived";
    EXPECT_TRUE(hasMarker(receiver.frames[0].second, 3));

    // The interface is released before the original name is restored; the result of this ip call
    // is not checked.
    packets.reset();
    net().ip("link set " + renamed + " name " + net().outerName());
}

TEST_F(PacketLinuxTest, InterfaceThatDisappearsFailsWithFalseResultsAndOneLineEach)
{
    ASSERT_TRUE(net().ip("link del " + net().outerName()));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(packets->send(local, BytesPacket(ethernetFrame(remote, local, 0x88E1, 46))));
    const std::string sendError = testing::internal::GetCapturedStderr();
    EXPECT_EQ(countLines(sendError), 1u);
    // rfind starting at position 0 can only match at the start, so this checks that the single
    // line begins with the prefix.
    EXPECT_EQ(sendError.rfind("[CPacketLinux] send raw packet: ", 0), 0u) << sendError;

    CollectingReceiver receiver;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(packets->receive(receiver, 200));
    // Receive may report the failure once or not at all, but never on more than one line.
    EXPECT_LE(countLines(testing::internal::GetCapturedStderr()), 1u);
    EXPECT_TRUE(receiver.frames.empty());

    CapturedLog warnings(logWarning);
    // refresh still returns true with no address left, and logs one warning.
    EXPECT_TRUE(packets->refresh());
    EXPECT_TRUE(packets->localAddresses().empty());
    EXPECT_EQ(warnings.lines().size(), 1u);
}

TEST_F(PacketLinuxTest, InterfaceThatGoesDownFailsToSendUntilItIsUpAgain)
{
    ASSERT_TRUE(net().ip("link set " + net().outerName() + " down"));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(packets->send(local, BytesPacket(ethernetFrame(remote, local, 0x88E1, 46))));
    // The down link makes send fail with one stderr line; once the link is up, the same send
    // succeeds without a refresh.
    EXPECT_EQ(countLines(testing::internal::GetCapturedStderr()), 1u);
    ASSERT_TRUE(net().ip("link set " + net().outerName() + " up"));
    EXPECT_TRUE(packets->send(local, BytesPacket(ethernetFrame(remote, local, 0x88E1, 46))));
}

TEST_F(PacketLinuxTest, FrameLongerThanTheLinkCarriesIsNotSent)
{
    testing::internal::CaptureStderr();
    // 2000 payload bytes plus the header make a 2014-byte frame, more than the link carries; send
    // fails with one line and nothing reaches the peer.
    EXPECT_FALSE(packets->send(local, BytesPacket(ethernetFrame(remote, local, 0x88E1, 2000))));
    EXPECT_EQ(countLines(testing::internal::GetCapturedStderr()), 1u);
    EXPECT_FALSE(peer->receive(100).has_value());
}

TEST_F(PacketLinuxTest, FrameLongerThanTheReceiveBufferIsDroppedWithOneLogLine)
{
    // Both ends are raised to MTU 4000 so that the 3514-byte frame can cross the link; the
    // interface under test must then find it too long for its receive buffer.
    ASSERT_TRUE(net().ip("link set " + net().outerName() + " mtu 4000"));
    ASSERT_TRUE(net().ipInside("link set " + net().innerName() + " mtu 4000"));
    ASSERT_TRUE(peer->send(ethernetFrame(local, remote, 0x88E1, 3500, 9)));
    ASSERT_TRUE(peer->send(fromAdapter(10)));
    CollectingReceiver receiver;
    receiver.accepts = [](const Bytes& frame) { return hasMarker(frame, 10); };
    CapturedLog warnings(logWarning);
    // Frame 9 is dropped with one warning, and receive goes on to frame 10, the only frame
    // recorded.
    EXPECT_TRUE(packets->receive(receiver, 2000));
    ASSERT_EQ(receiver.frames.size(), 1u);
    EXPECT_TRUE(hasMarker(receiver.frames[0].second, 10));
    EXPECT_EQ(warnings.lines().size(), 1u);
}

TEST_F(PacketLinuxTest, FilterWithoutAnInstructionFormIsRefused)
{
    CVeskPcapStringFilter pcapOnly;
    // This filter offers only a pcap string, and setFilter refuses filters without an instruction
    // form.
    EXPECT_FALSE(packets->setFilter(pcapOnly));
}

// Which frames of the table reach the socket with each filter attached (and without a filter).
struct SocketFilterCase {
    const char* label;
    const char* filterName; // null: no filter
    // Points at the FilterCase flag that tells whether a frame should pass this filter; null means
    // every frame is expected.
    bool FilterCase::*expected;
};

class PacketLinuxFilterTest : public PacketLinuxTest, public testing::WithParamInterface<SocketFilterCase> {};

TEST_P(PacketLinuxFilterTest, OnlyTheFilteredTrafficReachesTheSocket)
{
    const SocketFilterCase& param = GetParam();
    std::unique_ptr<IPacketFilter> filter;
    if (param.filterName != nullptr) {
        filter = packetInterfaceFactory().createFilter(param.filterName);
        ASSERT_TRUE(packets->setFilter(*filter));
    }
    const auto cases = filterCases(local, remote);
    for (const FilterCase& c : cases)
        ASSERT_TRUE(peer->send(c.frame)) << c.name;
    // end is sent last and is the frame accepted, so receive stops only after every earlier frame
    // has been offered.
    const Bytes end = ethernetFrame(local, remote, 0x88E1, 46, 0xEE); // passes every filter
    ASSERT_TRUE(peer->send(end));

    CollectingReceiver receiver;
    receiver.accepts = [&end](const Bytes& frame) { return frame == end; };
    ASSERT_TRUE(packets->receive(receiver, 5000));
    // The last frame recorded is end itself, because receive stops at the accepted frame.
    receiver.frames.pop_back();
    for (const FilterCase& c : cases) {
        const bool arrived = std::any_of(receiver.frames.begin(), receiver.frames.end(),
                                         [&c](const auto& received) { return received.second == c.frame; });
        // A case passes when its frame arrived exactly if its flag for this filter is set, or
        // always when there is no filter.
        EXPECT_EQ(arrived, param.expected == nullptr || c.*param.expected) << c.name;
    }
}

// Test names come from label, because gtest names must be alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    EachFilter, PacketLinuxFilterTest,
    testing::Values(SocketFilterCase{"AllTraffic", veskPacketFilterName, &FilterCase::all},
                    SocketFilterCase{"Unicast", veskUnicastPacketFilterName, &FilterCase::unicast},
                    SocketFilterCase{"VeskAndVerev", veskAndVerevPacketFilterName, &FilterCase::veskAndVerev},
                    SocketFilterCase{"VeskGhnAndVerev", veskGhnAndVerevPacketFilterName, &FilterCase::everyFamily},
                    SocketFilterCase{"NoFilter", nullptr, nullptr}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.label); });

} // namespace
