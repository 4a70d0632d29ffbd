// The device tasks' exchanges frame by frame on the in-memory interface (manual clock): request
// counts and spacing, piece sizes and offsets, which confirmations count, and the chip family
// read from a version answer.

#include "engine/devicetasks/ghn_tasks.h"
#include "engine/devicetasks/image_chain.h"
#include "engine/devicetasks/module_operation_tasks.h"
#include "engine/devicetasks/push_button_tasks.h"
#include "engine/devicetasks/set_device_name_tasks.h"
#include "engine/devicetasks/thunder_module_tasks.h"
#include "engine/devicetasks/thunder_version_poll.h"
#include "engine/messages/checksum32.h"
#include "common/byte_view.h"
#include "engine/messages/homeplugav/frame_format.h"
#include "engine/messages/technology.h"
#include "engine/packet/mac_text.h"
#include "engine/simulated_adapters.h"
#include "engine/tasks/task_runner.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace {

using Runner = CBasicPacketTaskRunner<ManualClock>;

const MacAddress local = parseMac("02:00:00:00:00:AA");
const MacAddress panther = parseMac("00:B0:52:40:00:01");
const MacAddress thunder = parseMac("00:B0:52:40:00:02");
const MacAddress ghn = parseMac("00:0B:3B:40:00:07");
// No adapter in the scenario has this address, so nothing ever answers it.
const MacAddress silent = parseMac("00:B0:52:40:00:99");

const std::string scenario = R"({"segments": [{"adapters": [
  {"mac": "00:B0:52:40:00:01", "family": "panther", "deviceName": "Hall", "restartMs": 600},
  {"mac": "00:B0:52:40:00:02", "family": "thunder", "deviceId": 4, "deviceName": "Desk", "restartMs": 600},
  {"mac": "00:0B:3B:40:00:07", "family": "ghn", "lcmpPassword": "pw-ghn"}]}]})";

// As a private base it is built before the fixture's members, so the clock reads 10000 before net
// and adapters are created.
struct ClockAtTenSeconds {
    ClockAtTenSeconds() { ManualClock::set(10000); }
};

class ExchangeTest : public ::testing::Test, private ClockAtTenSeconds {
protected:
    std::vector<std::uint16_t> sentMmtypes() const
    {
        std::vector<std::uint16_t> types;
        for (const SentFrame& frame : net.sentFrames())
            types.push_back(ByteView(frame.bytes).u16le(15).value_or(0));
        return types;
    }
    std::vector<std::uint32_t> sendTimes() const
    {
        std::vector<std::uint32_t> times;
        // Times are measured from the first sent frame, so the clock's starting value does not
        // matter to the comparisons.
        for (const SentFrame& frame : net.sentFrames())
            times.push_back(frame.atMs - net.sentFrames().front().atMs);
        return times;
    }

    MemoryPacketInterface net{{local}};
    SimulatedAdapters adapters{net, scenario};
};

TEST(ThunderBlockSizeTest, SizeRuleFromFormatWordAndLengthField)
{
    struct Case {
        std::uint8_t format0, format1;
        std::uint16_t lengthField;
        std::size_t size;
    };
    // Rows: format 01 00 gives 13200 whatever the length field; 01 03 gives 6276; 01 02 with
    // length 5000 gives 1024; 02 00 gives 2000 for length 2000 and 1024 for length 1000.
    for (const Case& c : {Case{0x01, 0x00, 0, 13200}, Case{0x01, 0x03, 0, 6276}, Case{0x01, 0x02, 5000, 1024},
                          Case{0x02, 0x00, 2000, 2000}, Case{0x02, 0x00, 1000, 1024}}) {
        HomePlugAvTasks::Bytes first(1024, 0);
        first[0] = c.format0;
        first[1] = c.format1;
        // The length field is the little-endian 16 bits at bytes 4 and 5 of the 1024-byte first
        // piece.
        HomePlugAvMMEs::writeU16le(&first[4], c.lengthField);
        EXPECT_EQ(HomePlugAvTasks::CThunderReadParameterBlock::announcedSize(first), c.size)
            << std::hex << unsigned(c.format0) << unsigned(c.format1);
    }
}

TEST_F(ExchangeTest, ThunderReadAsksForAPieceAgainWhenItsChecksumDoesNotMatch)
{
    bool corrupted = false;
    // Flips one data byte in the first 0xA025 answer only, so the piece's checksum fails once and
    // every later answer stays intact.
    adapters.setTamper([&](std::vector<std::uint8_t>& frame) {
        if (!corrupted && ByteView(frame).u16le(15).value_or(0) == 0xA025) {
            corrupted = true;
            frame[40] ^= 0x01; // one data byte
        }
        return true;
    });
    HomePlugAvTasks::CThunderReadParameterBlock read(net, local, thunder);
    ASSERT_TRUE(Runner(net, read).run());
    EXPECT_EQ(read.data().size(), 1536u);
    ASSERT_EQ(net.sentFrames().size(), 3u);
    // The first piece twice (offset 0, 1024 bytes), then the remaining 512 bytes.
    EXPECT_EQ(ByteView(net.sentFrames()[0].bytes).u32le(24).value_or(0), 0u);
    EXPECT_EQ(ByteView(net.sentFrames()[1].bytes).u32le(24).value_or(0), 0u);
    EXPECT_EQ(ByteView(net.sentFrames()[2].bytes).u32le(24).value_or(0), 1024u);
    // The offset is read as 32 bits at byte 24 and the length as 16 bits at byte 22. The repeat
    // goes out 500 ms after the first request.
    EXPECT_EQ(ByteView(net.sentFrames()[2].bytes).u16le(22).value_or(0), 512u);
    EXPECT_EQ(sendTimes()[1], 500u);
}

TEST_F(ExchangeTest, ThunderReadOfASilentDeviceAsksSixTimesThenFails)
{
    HomePlugAvTasks::CThunderReadParameterBlock read(net, local, silent);
    EXPECT_FALSE(Runner(net, read).run());
    // The first four requests are 500 ms apart and the last two 1500 ms apart.
    EXPECT_EQ(sendTimes(), (std::vector<std::uint32_t>{0, 500, 1000, 1500, 3000, 4500}));
}

TEST_F(ExchangeTest, ModuleOperationReadOverlapsFullChunksByFourBytes)
{
    HomePlugAvTasks::CPantherReadParameterBlock read(net, local, panther);
    ASSERT_TRUE(Runner(net, read).run());
    ASSERT_EQ(net.sentFrames().size(), 2u);
    // Following the test name, the second request asks from offset 1396, which overlaps the end of
    // the full first chunk by four bytes. The data read back must equal the adapter's working
    // module exactly.
    EXPECT_EQ(ByteView(net.sentFrames()[1].bytes).u32le(39).value_or(0), 1396u);
    EXPECT_EQ(read.data(), adapters.adapter("00:B0:52:40:00:01").workingModule);
}

TEST_F(ExchangeTest, PantherSaveOfAnInvalidChainFailsWithoutSending)
{
    HomePlugAvTasks::Bytes module = adapters.adapter("00:B0:52:40:00:01").workingModule;
    const std::size_t second = HomePlugAvTasks::imageChain(module).at(1);
    // Changes the word at +32 of the second header and recomputes that header's checksum over its
    // first 92 bytes. The header stays consistent with its checksum, yet imageChain rejects the
    // module.
    HomePlugAvMMEs::writeU32le(&module[second + 32], 0x60);
    HomePlugAvMMEs::writeU32le(&module[second + 92], checksum32(&module[second], 92));
    ASSERT_TRUE(HomePlugAvTasks::imageChain(module).empty());

    HomePlugAvTasks::CPantherSaveParameterBlock save(net, local, panther, module, true, false, false);
    EXPECT_FALSE(Runner(net, save).run());
    EXPECT_TRUE(net.sentFrames().empty());
}

TEST_F(ExchangeTest, WriteSessionWithoutModuleDataGoesFromStartToCommit)
{
    // With no module data and session 0x78563412, the write sends only operation 0x0010 and then
    // 0x0012, read as 16 bits at byte 25.
    HomePlugAvTasks::CThunderModuleOperationWrite write(net, local, panther, {}, 0x78563412, 0);
    EXPECT_TRUE(Runner(net, write).run());
    ASSERT_EQ(net.sentFrames().size(), 2u);
    EXPECT_EQ(ByteView(net.sentFrames()[0].bytes).u16le(25).value_or(0), 0x0010);
    EXPECT_EQ(ByteView(net.sentFrames()[1].bytes).u16le(25).value_or(0), 0x0012);
    // Session number on the wire: 12 34 56 78.
    EXPECT_EQ(net.sentFrames()[0].bytes[33], 0x12);
    // Byte 33 is 0x12 and byte 36 is 0x78, so the session number is written little-endian.
    EXPECT_EQ(net.sentFrames()[0].bytes[36], 0x78);
}

TEST_F(ExchangeTest, WaitUntilAliveReportsTheFamilyOrGivesUpAfterThreeRequests)
{
    // The chip family comes from each adapter's answer, and for Thunder so does the version text.
    HomePlugAvTasks::CThunderWaitUntilAlive pantherAlive(net, local, panther, 750);
    ASSERT_TRUE(Runner(net, pantherAlive).run());
    EXPECT_EQ(pantherAlive.technology(), Technology::panther);
    HomePlugAvTasks::CThunderWaitUntilAlive thunderAlive(net, local, thunder, 750);
    ASSERT_TRUE(Runner(net, thunderAlive).run());
    EXPECT_EQ(thunderAlive.technology(), Technology::thunder);
    EXPECT_EQ(thunderAlive.version(), "INT6000-MAC-4-1-4102-00-3679-1-FINAL");

    net.clearSentFrames();
    const std::uint32_t start = ManualClock::current();
    HomePlugAvTasks::CThunderWaitUntilAlive nobody(net, local, silent, 750);
    EXPECT_FALSE(Runner(net, nobody).run());
    // A silent device gets three requests 250 ms apart, and the task gives up when its 750 ms run
    // out.
    EXPECT_EQ(sendTimes(), (std::vector<std::uint32_t>{0, 250, 500}));
    EXPECT_EQ(ManualClock::current() - start, 750u);
}

TEST_F(ExchangeTest, WaitUntilRebootNeedsSilenceThenAnAnswer)
{
    // The adapter answers throughout the 20000 ms, so the task never sees silence: 80 requests,
    // one every 250 ms, and then it fails.
    HomePlugAvTasks::CThunderWaitUntilReboot alwaysUp(net, local, thunder, 20000);
    const std::uint32_t start = ManualClock::current();
    EXPECT_FALSE(Runner(net, alwaysUp).run());
    EXPECT_FALSE(alwaysUp.hasGoneDown());
    EXPECT_EQ(net.sentFrames().size(), 80u);
    EXPECT_EQ(ManualClock::current() - start, 20000u);

    // A commit makes the adapter restart for 600 ms.
    adapters.adapter("00:B0:52:40:00:02")
        .beginRestart(plcsim::Clock::time_point(std::chrono::hours(1)) +
                      std::chrono::milliseconds(ManualClock::current() - 10000));
    HomePlugAvTasks::CThunderWaitUntilReboot restart(net, local, thunder, 20000);
    EXPECT_TRUE(Runner(net, restart).run());
    EXPECT_TRUE(restart.hasGoneDown());
    EXPECT_EQ(restart.technology(), Technology::thunder);
}

TEST(VersionTechnologyTest, ChipFamilyFromDeviceIdAndIdentificationWord)
{
    struct Case {
        std::uint8_t deviceId;
        std::uint32_t word;
        std::size_t frameLength;
        int technology;
    };
    // The device ID is byte 21 and the identification word is the little-endian 32 bits at 277.
    // The last row shows that a 100-byte answer zeroes the word, so device ID 0x20 then gives 3
    // instead of 4.
    for (const Case& c :
         {Case{1, 0, 313, 3}, Case{5, 0x001CFCFC, 313, 3}, Case{0x20, 0x001CFCFC, 313, 4},
          Case{0x20, 0x001CFCFD, 313, 3}, Case{0, 0, 313, 4}, Case{0x21, 0, 313, 4}, Case{0x20, 0x001CFCFC, 100, 3}}) {
        std::vector<std::uint8_t> record(313, 0);
        record[21] = c.deviceId;
        HomePlugAvMMEs::writeU32le(&record[277], c.word);
        // A short frame leaves the rest of the record zero.
        std::fill(record.begin() + static_cast<std::ptrdiff_t>(c.frameLength), record.end(), 0);
        const HomePlugAvMMEs::ThunderGetVersion::CConfirm answer(record.data(), c.frameLength);
        EXPECT_EQ(answer.technology(), c.technology) << int(c.deviceId) << " " << c.word;
    }
}

TEST_F(ExchangeTest, PushButtonSendsActionOneAndSucceedsOnTheRightAdapterOnly)
{
    for (int technology : {Technology::thunder, Technology::panther}) {
        const MacAddress device = technology == Technology::thunder ? thunder : panther;
        net.clearSentFrames();
        // For both families the push button sends one 18-byte frame of type 0x8000 with action 1
        // in byte 17, and the matching adapter records one pairing start.
        HomePlugAvTasks::CPushButton task(technology, net, local, device, 1);
        ASSERT_TRUE(Runner(net, task).run()) << technology;
        ASSERT_EQ(net.sentFrames().size(), 1u);
        EXPECT_EQ(net.sentFrames()[0].bytes.size(), 18u);
        EXPECT_EQ(ByteView(net.sentFrames()[0].bytes).u16le(15).value_or(0), 0x8000);
        EXPECT_EQ(net.sentFrames()[0].bytes[17], 1);
    }
    EXPECT_EQ(adapters.adapter("00:B0:52:40:00:01").counters.pairingStarted, 1u);
    EXPECT_EQ(adapters.adapter("00:B0:52:40:00:02").counters.pairingStarted, 1u);
}

TEST_F(ExchangeTest, PushButtonConfirmationWithStatusThreeDoesNotEndTheTask)
{
    adapters.setTamper([](std::vector<std::uint8_t>& frame) {
        // Every answer gets status 3, which does not end the task, so it sends three requests 500
        // ms apart and fails.
        frame[21] = 3;
        return true;
    });
    HomePlugAvTasks::CThunderStartPushButtonEnc task(net, local, thunder, 1);
    EXPECT_FALSE(Runner(net, task).run());
    EXPECT_EQ(sendTimes(), (std::vector<std::uint32_t>{0, 500, 1000}));
}

TEST_F(ExchangeTest, SelectorsForOtherTechnologiesFailAtOnce)
{
    for (int technology : {Technology::int51, Technology::sigma, Technology::spirit}) {
        HomePlugAvTasks::CPushButton task(technology, net, local, thunder, 1);
        EXPECT_FALSE(Runner(net, task).run());
    }
    // Int51, Sigma and Spirit selections fail without a single frame sent.
    EXPECT_TRUE(net.sentFrames().empty());
}

TEST(GigleExchangeTest, RenameWritesTheNameParameterOfTheFirmwareAndPairingSendsModeZero)
{
    // The firmware text picks the name parameter: "3.1.2" and text with no version give 37, "2.4"
    // gives 75. Each pass builds its own interface and adapters and resets the clock to 0.
    for (const auto& [firmware, parameter] :
         {std::pair{"Version 3.1.2 build 17", 37}, std::pair{"Version 2.4", 75}, std::pair{"no version text", 37}}) {
        SCOPED_TRACE(firmware);
        ManualClock::set(0);
        MemoryPacketInterface net({local});
        SimulatedAdapters adapters(net, std::string(R"({"segments": [{"adapters": [
          {"mac": "00:1F:84:40:00:05", "family": "gigle", "deviceName": "Old", "firmware": ")") +
                                            firmware + R"("}]}]})");
        const MacAddress gigle = parseMac("00:1F:84:40:00:05");
        HomePlugAvTasks::CSetDeviceName rename(Technology::gigle, net, local, gigle, "Gigle room", true);
        ASSERT_TRUE(Runner(net, rename).run());
        EXPECT_EQ(adapters.adapter("00:1F:84:40:00:05").deviceName(), "Gigle room");
        const std::vector<std::uint8_t>& setParam = net.sentFrames().back().bytes;
        // The set-parameter frame carries the parameter number as 16 bits at byte 23 and is 92
        // bytes long.
        EXPECT_EQ(ByteView(setParam).u16le(23).value_or(0), parameter);
        EXPECT_EQ(setParam.size(), 92u);

        HomePlugAvTasks::CPushButton pairing(Technology::gigle, net, local, gigle, 1);
        ASSERT_TRUE(Runner(net, pairing).run());
        // Pairing sends mode 0 in byte 23.
        EXPECT_EQ(net.sentFrames().back().bytes[23], 0);
        EXPECT_EQ(adapters.adapter("00:1F:84:40:00:05").counters.pairingStarted, 1u);
    }
}

TEST_F(ExchangeTest, GhnIdentifyOnAndOffAndPairingReachTheDevice)
{
    plcsim::SimAdapter& device = adapters.adapter("00:0B:3B:40:00:07");
    GhnTasks::CSpiritIdentifyDevice stopFirst(net, local, ghn, 0, "pw-ghn");
    // A stop with no start before it still writes the value 0, so all three identify calls count
    // as writes.
    EXPECT_TRUE(Runner(net, stopFirst).run()) << "stopping without a start still writes the value 0";
    EXPECT_FALSE(device.identifyActive);
    GhnTasks::CSpiritIdentifyDevice start(net, local, ghn, 1, "pw-ghn");
    EXPECT_TRUE(Runner(net, start).run());
    EXPECT_TRUE(device.identifyActive);
    GhnTasks::CSpiritIdentifyDevice stop(net, local, ghn, 0, "pw-ghn");
    EXPECT_TRUE(Runner(net, stop).run());
    EXPECT_FALSE(device.identifyActive);
    EXPECT_EQ(device.counters.identifyWrites, 3u);

    GhnTasks::CSpiritStartPairing pairing(net, local, ghn, "pw-ghn");
    EXPECT_TRUE(Runner(net, pairing).run());
    EXPECT_EQ(device.counters.pairingStarted, 1u);
}

TEST_F(ExchangeTest, GhnTaskWithoutAnswerSendsThreeRequests500MsApart)
{
    // Nothing answers this G.hn address, so pairing sends three requests 500 ms apart and fails.
    GhnTasks::CSpiritStartPairing pairing(net, local, parseMac("00:0B:3B:40:00:66"), "pw-ghn");
    EXPECT_FALSE(Runner(net, pairing).run());
    EXPECT_EQ(sendTimes(), (std::vector<std::uint32_t>{0, 500, 1000}));
}

} // namespace
