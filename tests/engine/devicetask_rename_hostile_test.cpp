// Renames that must not be fooled or abused, against the simulator's adapters on the in-memory interface
// (manual clock): a rename to the name an adapter already has stores nothing and restarts nothing, and stale
// version confirmations carrying the adapter's address, 20 a second, neither turn a stored name into a
// failure nor a lost adapter into a success.

#include "engine/devicetasks/ghn_tasks.h"
#include "engine/devicetasks/set_device_name_tasks.h"
#include "engine/messages/technology.h"
#include "engine/packet/mac_text.h"
#include "engine/simulated_adapters.h"
#include "engine/tasks/task_runner.h"
#include "support/manual_clock.h"

#include "common/byte_view.h"

#include <gtest/gtest.h>

namespace {

using Runner = CBasicPacketTaskRunner<ManualClock>;

const MacAddress local = parseMac("02:00:00:00:00:AA");
const std::string pantherText = "00:B0:52:31:00:01";
const std::string thunderText = "00:B0:52:31:00:02";
const std::string ghnText = "00:0B:3B:31:00:07";

std::string scenario(const std::string& thunderFaults)
{
    return R"({"segments": [{"adapters": [
  {"mac": "00:B0:52:31:00:01", "family": "panther", "deviceName": "Hall", "restartMs": 1500},
  {"mac": "00:B0:52:31:00:02", "family": "thunder", "role": "remote", "deviceName": "Desk", "restartMs": 1500,
   "faults": {)" +
           thunderFaults + R"(}}]}]})";
}

const std::string ghnScenario = R"({"segments": [{"adapters": [
  {"mac": "00:0B:3B:31:00:07", "family": "ghn", "deviceName": "Study", "lcmpPassword": "s3cret-pass"}]}]})";

std::uint16_t mmtypeOf(const std::vector<std::uint8_t>& frame)
{
    return ByteView(frame).u16le(15).value_or(0);
}

// Frames the task sent that change an adapter's block: module data writes and commits (Thunder), module
// operations other than reads (Panther).
std::size_t writeRequests(const MemoryPacketInterface& net)
{
    std::size_t writes = 0;
    for (const SentFrame& frame : net.sentFrames()) {
        const std::uint16_t type = mmtypeOf(frame.bytes);
        const bool moduleOperationWrite = type == 0xA0B0 && ByteView(frame.bytes).u16le(25).value_or(0) != 0;
        if (type == 0xA020 || type == 0xA028 || moduleOperationWrite)
            ++writes;
    }
    return writes;
}

struct ClockAtOneSecond {
    ClockAtOneSecond() { ManualClock::set(1000); }
};

class HostileRenameTest : public ::testing::Test, private ClockAtOneSecond {
protected:
    void start(const std::string& thunderFaults = "")
    {
        adapters = std::make_unique<SimulatedAdapters>(net, scenario(thunderFaults));
    }

    bool rename(const std::string& macText, int technology, const std::string& name, bool skipUnchanged = true)
    {
        HomePlugAvTasks::CSetDeviceName task(technology, net, local, parseMac(macText), name, true);
        if (!skipUnchanged)
            task.writeEvenIfUnchanged();
        return Runner(net, task).run();
    }

    // A version confirmation the adapter really sent, kept to be replayed later.
    std::vector<std::uint8_t> recordedVersionAnswer(const std::string& macText)
    {
        std::vector<std::uint8_t> recorded;
        adapters->setTamper([&](std::vector<std::uint8_t>& frame) {
            if (mmtypeOf(frame) == 0xA001 && recorded.empty())
                recorded = frame;
            return true;
        });
        HomePlugAvTasks::CThunderWaitUntilAlive alive(net, local, parseMac(macText), 750);
        EXPECT_TRUE(Runner(net, alive).run());
        adapters->setTamper(nullptr);
        return recorded;
    }

    // Replays the answer 20 times a second for `forMs`, from now on.
    void replay(const std::vector<std::uint8_t>& answer, std::uint32_t forMs)
    {
        for (std::uint32_t at = 0; at < forMs; at += 50)
            net.inject(local, answer, at);
    }

    MemoryPacketInterface net{{local}};
    std::unique_ptr<SimulatedAdapters> adapters;
};

TEST_F(HostileRenameTest, RenameToTheNameTheAdapterHasStoresNothingAndRestartsNothing)
{
    start();
    struct Case {
        std::string macText;
        int technology;
        std::string name;
    };
    for (const Case& c :
         {Case{thunderText, Technology::thunder, "Desk"}, Case{pantherText, Technology::panther, "Hall"}}) {
        SCOPED_TRACE(c.macText);
        plcsim::SimAdapter& adapter = adapters->adapter(c.macText);
        for (int repeat = 0; repeat < 3; ++repeat)
            EXPECT_TRUE(rename(c.macText, c.technology, c.name));
        EXPECT_EQ(writeRequests(net), 0u);
        EXPECT_EQ(adapter.counters.commits, 0u);
        EXPECT_EQ(adapter.counters.restarts, 0u);
        // Told that the working copy may not be what was stored, the rename writes all the same.
        EXPECT_TRUE(rename(c.macText, c.technology, c.name, false));
        EXPECT_EQ(adapter.counters.commits, 1u);
        EXPECT_EQ(adapter.counters.restarts, 1u);
        EXPECT_EQ(adapter.storedDeviceName(), c.name);
        net.clearSentFrames();
    }
}

TEST_F(HostileRenameTest, AnotherNameIsStillWrittenAndCommittedOnce)
{
    start();
    EXPECT_TRUE(rename(thunderText, Technology::thunder, "Desk 2"));
    EXPECT_GT(writeRequests(net), 0u);
    EXPECT_EQ(adapters->adapter(thunderText).counters.commits, 1u);
    EXPECT_EQ(adapters->adapter(thunderText).storedDeviceName(), "Desk 2");
}

// The replayed answers never let the adapter look silent, so its restart is not seen; the block read back
// decides.
TEST_F(HostileRenameTest, StaleVersionAnswersDoNotFailARenameThatWasStored)
{
    start();
    for (const auto& [macText, technology] :
         {std::pair{thunderText, Technology::thunder}, std::pair{pantherText, Technology::panther}}) {
        SCOPED_TRACE(macText);
        replay(recordedVersionAnswer(macText), 40000);
        EXPECT_TRUE(rename(macText, technology, "Spoofed but stored"));
        plcsim::SimAdapter& adapter = adapters->adapter(macText);
        EXPECT_EQ(adapter.storedDeviceName(), "Spoofed but stored");
        EXPECT_EQ(adapter.counters.commits, 1u);
    }
}

TEST_F(HostileRenameTest, StaleVersionAnswersDoNotPassOffALostAdapterAsRenamed)
{
    start(R"("restartNeverCompletes": true)");
    replay(recordedVersionAnswer(thunderText), 40000);
    HomePlugAvTasks::CSetDeviceName task(Technology::thunder, net, local, parseMac(thunderText), "Never back", true);
    EXPECT_FALSE(Runner(net, task).run());
    EXPECT_TRUE(task.writeBegun());
    EXPECT_FALSE(task.refusal());
}

class GhnHostileRenameTest : public ::testing::Test, private ClockAtOneSecond {
protected:
    MemoryPacketInterface net{{local}};
    SimulatedAdapters adapters{net, ghnScenario};
};

TEST_F(GhnHostileRenameTest, TheNameIsReadFirstAndWrittenOnlyWhenItDiffers)
{
    struct Case {
        std::string name;
        std::uint32_t commits;
        std::size_t frames; // read, and the write when the name differs
    };
    for (const Case& c : {Case{"Study", 0, 1}, Case{"Study ", 1, 2}, Case{"Study ", 0, 1}}) {
        SCOPED_TRACE(c.name);
        net.clearSentFrames();
        adapters.adapter(ghnText).counters.commits = 0;
        GhnTasks::CSpiritRenameDevice task(net, local, parseMac(ghnText), c.name, "s3cret-pass");
        EXPECT_TRUE(Runner(net, task).run());
        EXPECT_EQ(adapters.adapter(ghnText).counters.commits, c.commits);
        EXPECT_EQ(net.sentFrames().size(), c.frames);
        EXPECT_EQ(adapters.adapter(ghnText).deviceName(), c.name);
    }
}

TEST_F(GhnHostileRenameTest, ADeviceThatDoesNotAnswerTheReadIsWrittenAllTheSame)
{
    adapters.setTamper([](std::vector<std::uint8_t>& frame) { return ByteView(frame).u16le(15).value_or(0) != 0x161; });
    GhnTasks::CSpiritRenameDevice task(net, local, parseMac(ghnText), "Den", "s3cret-pass");
    EXPECT_TRUE(Runner(net, task).run());
    EXPECT_EQ(adapters.adapter(ghnText).deviceName(), "Den");
    EXPECT_EQ(adapters.adapter(ghnText).counters.commits, 1u);
}

} // namespace
