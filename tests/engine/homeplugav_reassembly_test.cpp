// Joining fragmented HomePlug AV messages with HomePlugAvMMEs::CReassemblingDispatcher.

#include "tests/engine/homeplugav_test_support.h"

using namespace HomePlugAvMMEs;
using namespace hpavtest;

namespace {

// Checks how the reassembling dispatcher joins version 1 fragments. A whole message built by
// `networkInfoV1` is cut up by `fragment`, the pieces are fed to a RecordingReassembler in a
// chosen order, and the test then reads back its `deliveries` and `pendingCount()`. In a good
// order the pieces must yield one delivery whose record equals the unfragmented message byte for
// byte. Gaps, duplicates, out-of-order pieces and changed counts must leave nothing delivered and
// nothing pending. Each test gets a fresh fixture dispatcher, so pending state never carries over
// between tests, and `secondDevice` is a second sender for tests that need two sources.
const MacAddress secondDevice{{0x00, 0xB0, 0x52, 0xDD, 0xEE, 0xFF}};

// A network-information answer in version 1 form with `stations` station entries.
Bytes networkInfoV1(std::uint8_t stations, const MacAddress& source = deviceMac)
{
    // The frame is 60 bytes up to the station table plus 24 per station, so 3 stations give 132
    // bytes; byte 54 carries the station count.
    Bytes frame = thunderV1(0xA039, 60 + 24u * stations);
    putMac(frame, 6, source);
    frame[54] = stations;
    for (std::size_t i = 0; i < stations; ++i) {
        // Each entry starts with 0x02, has its index at offset 5 and has 100 + index little-endian
        // at offset 16, which the first test reads back as txRate 102 for station 2.
        frame[60 + 24 * i] = 0x02;
        frame[60 + 24 * i + 5] = static_cast<std::uint8_t>(i);
        putU16le(frame, 60 + 24 * i + 16, static_cast<std::uint16_t>(100 + i));
    }
    return frame;
}

// Splits `message` (an unfragmented version 1 message) into fragments of at most `chunk`
// payload bytes, with sequence number `sequence`.
std::vector<Bytes> fragment(const Bytes& message, std::size_t chunk, std::uint8_t sequence = 7)
{
    // The first 19 bytes are the header that every fragment repeats, and everything after them is
    // split: 132 bytes leave 113 payload bytes, and with chunk 40 the count is (113 + 39) / 40 =
    // 3.
    const std::size_t payload = message.size() - 19;
    const std::size_t count = (payload + chunk - 1) / chunk;
    std::vector<Bytes> fragments;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes frame(message.begin(), message.begin() + 19);
        frame[17] = sequence;
        // Byte 18 packs count - 1 in the high nibble and the index in the low nibble, so three
        // fragments carry 0x20, 0x21 and 0x22.
        frame[18] = static_cast<std::uint8_t>(((count - 1) << 4) | i);
        const auto begin = message.begin() + static_cast<std::ptrdiff_t>(19 + i * chunk);
        // The last fragment stops at the payload end and so can be shorter: 113 bytes at chunk 40
        // give payloads of 40, 40 and 33.
        const auto end = message.begin() + static_cast<std::ptrdiff_t>(19 + std::min(payload, (i + 1) * chunk));
        frame.insert(frame.end(), begin, end);
        fragments.push_back(frame);
    }
    return fragments;
}

class HomePlugAvReassembly : public testing::Test {
protected:
    // Every frame must be claimed (deliver returns true), even one the dispatcher then drops, and
    // the missing-fragment test relies on this.
    void deliverAll(const std::vector<Bytes>& frames)
    {
        for (const Bytes& frame : frames)
            EXPECT_TRUE(dispatcher.deliver(frame));
    }

    RecordingReassembler dispatcher;
};

TEST_F(HomePlugAvReassembly, ThreeFragmentsAreJoinedAndDeliveredOnceAfterTheLast)
{
    const Bytes message = networkInfoV1(3); // 132 bytes: 113 payload bytes
    const std::vector<Bytes> fragments = fragment(message, 40);
    ASSERT_EQ(fragments.size(), 3u);
    ASSERT_EQ(fragments[0][18], 0x20);
    ASSERT_EQ(fragments[2][18], 0x22);

    EXPECT_TRUE(dispatcher.deliver(fragments[0]));
    EXPECT_TRUE(dispatcher.deliver(fragments[1]));
    // After two of three fragments no handler has run yet, and exactly one message is being held.
    EXPECT_TRUE(dispatcher.deliveries.empty());
    EXPECT_EQ(dispatcher.pendingCount(), 1u);
    EXPECT_TRUE(dispatcher.deliver(fragments[2]));

    ASSERT_EQ(dispatcher.onlyHandler(), "onThunderNetworkInfoV1Confirm");
    EXPECT_EQ(dispatcher.pendingCount(), 0u);
    const Delivery& delivery = dispatcher.deliveries.front();
    EXPECT_EQ(delivery.frameLength, message.size());
    // The joined record must equal the original unfragmented frame byte for byte, not just parse
    // as one.
    EXPECT_TRUE(std::equal(message.begin(), message.end(), delivery.record.begin()));
    const auto confirm = delivery.as<ThunderNetworkInfoV1::CConfirm>();
    ASSERT_EQ(confirm.stationCount(), 3);
    EXPECT_EQ(confirm.station(2).txRate, 102);
}

TEST_F(HomePlugAvReassembly, JoinedToneMapMatchesTheVersion1Row)
{
    // 148 bytes leave 129 payload bytes, which chunk 50 cuts into fragments of 50, 50 and 29; the
    // fields written below must survive the join for the version 1 tone-map handler to be chosen.
    Bytes message = thunderV1(0xA071, 48 + 100);
    message[35] = 2;
    putU32le(message, 44, 8 + 92);
    putU32le(message, 48, 0);
    putU32le(message, 52, 92);
    deliverAll(fragment(message, 50));
    EXPECT_EQ(dispatcher.onlyHandler(), "onThunderToneMapCharacteristicsV1Confirm");
}

TEST_F(HomePlugAvReassembly, MissingFragmentFlushesThePendingMessage)
{
    const std::vector<Bytes> fragments = fragment(networkInfoV1(3), 40);
    // Fragment 2 arriving where 1 is expected discards the pending message instead of waiting for
    // the gap to fill.
    deliverAll({fragments[0], fragments[2]});
    EXPECT_EQ(dispatcher.pendingCount(), 0u);
    // Without a new first fragment the message cannot restart, so these late pieces are dropped as
    // well.
    deliverAll({fragments[1], fragments[2]});
    EXPECT_TRUE(dispatcher.deliveries.empty());
}

TEST_F(HomePlugAvReassembly, LoneNonFirstFragmentIsIgnored)
{
    const std::vector<Bytes> fragments = fragment(networkInfoV1(3), 40);
    // A middle fragment with no pending message is claimed but is neither delivered nor stored.
    EXPECT_TRUE(dispatcher.deliver(fragments[1]));
    EXPECT_TRUE(dispatcher.deliveries.empty());
    EXPECT_EQ(dispatcher.pendingCount(), 0u);
}

TEST_F(HomePlugAvReassembly, DuplicatedOrOutOfOrderFragmentsDeliverNothing)
{
    const std::vector<Bytes> f = fragment(networkInfoV1(3), 40);
    const std::vector<std::vector<Bytes>> sequences = {
        {f[0], f[1], f[1], f[2]},
        {f[0], f[2], f[1]},
        {f[1], f[0], f[2]},
    };
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        // Each order starts from an empty dispatcher, so leftovers from one sequence cannot affect
        // the next; the return values of deliver are not checked here.
        RecordingReassembler fresh;
        for (const Bytes& frame : sequences[i])
            fresh.deliver(frame);
        EXPECT_TRUE(fresh.deliveries.empty()) << "sequence " << i;
        EXPECT_EQ(fresh.pendingCount(), 0u) << "sequence " << i;
    }
}

TEST_F(HomePlugAvReassembly, RepeatedFirstFragmentRestartsTheMessage)
{
    const Bytes message = networkInfoV1(3);
    const std::vector<Bytes> f = fragment(message, 40);
    // The second f[0] throws away the partly built message and starts over, so the final f[1] and
    // f[2] complete exactly one copy.
    deliverAll({f[0], f[1], f[0], f[1], f[2]});
    ASSERT_EQ(dispatcher.onlyHandler(), "onThunderNetworkInfoV1Confirm");
    EXPECT_EQ(dispatcher.deliveries.front().frameLength, message.size());
    EXPECT_TRUE(std::equal(message.begin(), message.end(), dispatcher.deliveries.front().record.begin()));
}

TEST_F(HomePlugAvReassembly, ChangedFragmentCountFlushes)
{
    std::vector<Bytes> f = fragment(networkInfoV1(3), 40);
    f[1][18] = 0x31; // claims four fragments in the middle of a three-fragment message
    // The middle fragment's count disagrees with the first fragment's count, so the message is
    // flushed and f[2] finds nothing to join.
    deliverAll(f);
    EXPECT_TRUE(dispatcher.deliveries.empty());
    EXPECT_EQ(dispatcher.pendingCount(), 0u);
}

TEST_F(HomePlugAvReassembly, InterleavedSendersAndSequencesAreKeptApart)
{
    const Bytes first = networkInfoV1(3, deviceMac);
    // Two stations give 108 bytes, which is 89 payload bytes and so also three fragments at chunk
    // 40.
    const Bytes second = networkInfoV1(2, secondDevice);
    const std::vector<Bytes> a = fragment(first, 40);
    const std::vector<Bytes> b = fragment(second, 40);
    const std::vector<Bytes> c = fragment(first, 40, 8); // same sender, next sequence number
    ASSERT_EQ(b.size(), 3u);
    // b completes first because b[2] comes before a[2], then a completes and then c, which fixes
    // the delivery order checked below; c differs from a only in its sequence number, yet its
    // record must still equal `first`.
    deliverAll({a[0], b[0], c[0], a[1], b[1], c[1], b[2], a[2], c[2]});
    ASSERT_EQ(dispatcher.deliveries.size(), 3u);
    EXPECT_EQ(dispatcher.deliveries[0].as<ThunderNetworkInfoV1::CConfirm>().source(), secondDevice);
    EXPECT_EQ(dispatcher.deliveries[0].as<ThunderNetworkInfoV1::CConfirm>().stationCount(), 2);
    EXPECT_EQ(dispatcher.deliveries[1].as<ThunderNetworkInfoV1::CConfirm>().source(), deviceMac);
    EXPECT_EQ(dispatcher.deliveries[1].as<ThunderNetworkInfoV1::CConfirm>().stationCount(), 3);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), dispatcher.deliveries[2].record.begin()));
}

TEST_F(HomePlugAvReassembly, HeaderOnlyMiddleFragmentAddsNothing)
{
    const Bytes message = networkInfoV1(1); // 84 bytes
    std::vector<Bytes> f = fragment(message, 40);
    ASSERT_EQ(f.size(), 2u);
    // This fragment is only the 19-byte header and is slotted in as the middle of three; the real
    // fragments are relabelled 0x20 and 0x22 so that their count field also says three.
    Bytes empty(f[0].begin(), f[0].begin() + 19);
    empty[18] = 0x21;
    f[0][18] = 0x20;
    f[1][18] = 0x22;
    deliverAll({f[0], empty, f[1]});
    ASSERT_EQ(dispatcher.onlyHandler(), "onThunderNetworkInfoV1Confirm");
    EXPECT_TRUE(std::equal(message.begin(), message.end(), dispatcher.deliveries.front().record.begin()));
}

TEST_F(HomePlugAvReassembly, UnfragmentedAndForeignFramesPassThrough)
{
    // A version 0 frame is not fragmented and goes straight to its handler.
    EXPECT_TRUE(dispatcher.deliver(thunderV0(0xA001, 87)));
    EXPECT_EQ(dispatcher.onlyHandler(), "onThunderGetVersionConfirm");

    // Fragmented Gigle frames are not joined: the plain dispatcher sees them (and rejects them).
    Bytes gigle = gigleFrame(0xA029, 60);
    // Bytes 17 and 18 are set as for the first of three fragments, with sequence number 7.
    put(gigle, 17, {7, 0x20});
    dispatcher.deliveries.clear();
    EXPECT_TRUE(dispatcher.deliver(gigle));
    EXPECT_EQ(dispatcher.onlyHandler(), "onUnhandled");
    EXPECT_EQ(dispatcher.pendingCount(), 0u);

    // A fragment for another station is not claimed at all.
    dispatcher.deliveries.clear();
    // deliver returns false here, meaning the frame is not claimed at all.
    EXPECT_FALSE(dispatcher.deliver(fragment(networkInfoV1(3), 40)[0], otherMac));
    EXPECT_EQ(dispatcher.pendingCount(), 0u);
}

TEST_F(HomePlugAvReassembly, FloodOfFirstFragmentsIsBoundedAndTheNewestStillCompletes)
{
    std::vector<Bytes> newest;
    // Each of 200 senders has its own MAC and sequence number and leaves a first fragment pending;
    // after every one, the pending count must stay within maxPendingMessages.
    for (std::uint8_t i = 1; i <= 200; ++i) {
        const MacAddress source({0x02, 0x00, 0x00, 0x00, 0x00, i});
        newest = fragment(networkInfoV1(3, source), 40, i);
        EXPECT_TRUE(dispatcher.deliver(newest[0]));
        EXPECT_LE(dispatcher.pendingCount(), CReassemblingDispatcher::maxPendingMessages);
    }
    // The last sender's message is the newest pending one, so keeping the table bounded must not
    // have evicted it.
    deliverAll({newest[1], newest[2]});
    EXPECT_EQ(dispatcher.onlyHandler(), "onThunderNetworkInfoV1Confirm");
}

TEST_F(HomePlugAvReassembly, TheOldestPendingMessageIsEvictedFirst)
{
    const std::vector<Bytes> oldest = fragment(networkInfoV1(3, secondDevice), 40, 1);
    // This message is held first, then maxPendingMessages newer first fragments fill the table, so
    // the oldest entry is the one pushed out.
    dispatcher.deliver(oldest[0]);
    for (std::uint8_t i = 1; i <= CReassemblingDispatcher::maxPendingMessages; ++i)
        dispatcher.deliver(fragment(networkInfoV1(3, MacAddress({0x02, 0, 0, 0, 0, i})), 40, i)[0]);
    // With their pending state evicted, the remaining fragments of the oldest message are dropped
    // like lone middle fragments.
    deliverAll({oldest[1], oldest[2]});
    EXPECT_TRUE(dispatcher.deliveries.empty());
}

} // namespace
