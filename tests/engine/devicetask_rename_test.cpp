// Renaming HomePlug AV and G.hn adapters end to end against the simulator's adapters on the
// in-memory interface (manual clock): the stored block changes only in its name field, its
// checksums stay valid, the task ends only after the restart, and every fault ends in failure
// with nothing reported as written.

#include "engine/devicetasks/device_name_field.h"
#include "engine/devicetasks/ghn_tasks.h"
#include "engine/devicetasks/image_chain.h"
#include "engine/devicetasks/set_device_name_tasks.h"
#include "engine/messages/checksum32.h"
#include "common/byte_view.h"
#include "engine/messages/homeplugav/frame_format.h"
#include "engine/messages/technology.h"
#include "engine/packet/mac_text.h"
#include "engine/tasks/task_runner.h"
#include "engine/simulated_adapters.h"
#include "support/manual_clock.h"
#include "tools/plcsim/lcmp_codec.h"
#include "tools/plcsim/parameter_block.h"

#include <gtest/gtest.h>

namespace {

using HomePlugAvTasks::Bytes;
using Runner = CBasicPacketTaskRunner<ManualClock>;

const MacAddress local = parseMac("02:00:00:00:00:AA");
const std::string pantherText = "00:B0:52:30:00:01";
const std::string thunderText = "00:B0:52:30:00:02";
const std::string ghnText = "00:0B:3B:30:00:07";

// Both adapters take 1000 ms to restart, which the Thunder test's elapsed-time check relies on.
const std::string homePlugAvScenario = R"({"segments": [{"adapters": [
  {"mac": "00:B0:52:30:00:01", "family": "panther", "deviceName": "Hall", "networkName": "Home", "restartMs": 1000},
  {"mac": "00:B0:52:30:00:02", "family": "thunder", "role": "remote", "deviceName": "Desk", "networkName": "Home",
   "restartMs": 1000}]}]})";

// The adapter accepts only this LCMP password, so the wrong-password test is refused on every try.
const std::string ghnScenario = R"({"segments": [{"adapters": [
  {"mac": "00:0B:3B:30:00:07", "family": "ghn", "deviceName": "Study", "lcmpPassword": "s3cret-pass"}]}]})";

// The bytes of `after` that differ from `before` (same size expected).
std::vector<std::size_t> changedOffsets(const Bytes& before, const Bytes& after)
{
    // Compares only up to the shorter of the two sizes, so bytes added or dropped at the end are
    // not reported; callers assert equal sizes first.
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i])
            changed.push_back(i);
    return changed;
}

// True when every offset lies in [from, from + length) or in [alsoFrom, alsoFrom + alsoLength);
// with the default alsoLength of 0 the second range is empty. An empty offset list gives true. For
// example, offset 9 with alsoFrom 8 and alsoLength 4 counts as inside.
bool onlyInside(const std::vector<std::size_t>& offsets, std::size_t from, std::size_t length, std::size_t alsoFrom = 0,
                std::size_t alsoLength = 0)
{
    for (std::size_t at : offsets) {
        const bool inName = at >= from && at < from + length;
        const bool inOther = at >= alsoFrom && at < alsoFrom + alsoLength;
        if (!inName && !inOther)
            return false;
    }
    return true;
}

// Starts the manual clock before the interface and the simulated adapters read it.
struct ClockAtOneSecond {
    ClockAtOneSecond() { ManualClock::set(1000); }
};

// ClockAtOneSecond is a base class, so its constructor runs before the members net and adapters
// are built, and both see the clock at 1000 ms.
class RenameTest : public ::testing::Test, private ClockAtOneSecond {
protected:
    // The refusal of each run overwrites the one before, so a test reads the refusal of its last
    // rename only.
    bool rename(const std::string& macText, int technology, const std::string& name)
    {
        HomePlugAvTasks::CSetDeviceName task(technology, net, local, parseMac(macText), name, true);
        const bool ok = Runner(net, task).run();
        refusal = task.refusal();
        return ok;
    }

    // Expects the stored module to hold a parameter block for the adapter's family, since the
    // result is dereferenced unchecked.
    plcsim::Bytes storedBlock(const std::string& macText)
    {
        plcsim::SimAdapter& adapter = adapters.adapter(macText);
        return *plcsim::parameterBlockOf(adapter.family(), adapter.storedModule);
    }

    MemoryPacketInterface net{{local}};
    SimulatedAdapters adapters{net, homePlugAvScenario};
    // Stays empty after a rename that did not refuse the block, including runs that failed for
    // other reasons.
    std::optional<HomePlugAvTasks::NameBlockRefusal> refusal;
};

TEST_F(RenameTest, ThunderBlockChangesOnlyInNameAndChecksumAndTaskEndsAfterRestart)
{
    const plcsim::Bytes before = storedBlock(thunderText);
    const std::uint32_t start = ManualClock::current();
    ASSERT_TRUE(rename(thunderText, Technology::thunder, "Living room"));

    plcsim::SimAdapter& adapter = adapters.adapter(thunderText);
    const plcsim::Bytes after = storedBlock(thunderText);
    ASSERT_EQ(after.size(), before.size());
    // Besides the name field, only the four bytes at offset 8 may change; these are the checksum
    // the test name allows.
    EXPECT_TRUE(onlyInside(changedOffsets(before, after), HomePlugAvTasks::deviceNameOffset,
                           HomePlugAvTasks::deviceNameLength, 8, 4));
    EXPECT_TRUE(plcsim::moduleChecksumsValid(plcsim::Family::Thunder, adapter.storedModule));
    EXPECT_EQ(adapter.storedDeviceName(), "Living room");
    EXPECT_EQ(adapter.counters.commits, 1u);
    EXPECT_EQ(adapter.counters.restarts, 1u) << "the task must end only once the adapter answers after its restart";
    EXPECT_EQ(adapter.deviceName(), "Living room");
    // With restartMs 1000, a task that waits for the adapter to come back cannot end less than
    // 1000 ms after it started.
    EXPECT_GE(ManualClock::current() - start, 1000u);
}

TEST_F(RenameTest, PantherBlockChangesOnlyInNameAndModuleStaysAValidChain)
{
    const plcsim::Bytes before = storedBlock(pantherText);
    ASSERT_TRUE(rename(pantherText, Technology::panther, "Kitchen"));

    plcsim::SimAdapter& adapter = adapters.adapter(pantherText);
    const plcsim::Bytes after = storedBlock(pantherText);
    ASSERT_EQ(after.size(), before.size());
    // Only the parameter block is compared here; checksums elsewhere in the module are checked by
    // moduleChecksumsValid on the whole module.
    EXPECT_TRUE(onlyInside(changedOffsets(before, after), HomePlugAvTasks::deviceNameOffset,
                           HomePlugAvTasks::deviceNameLength));
    EXPECT_TRUE(plcsim::moduleChecksumsValid(plcsim::Family::Panther, adapter.storedModule));
    // The chain must still hold exactly two images, the count the rename itself insists on.
    EXPECT_EQ(HomePlugAvTasks::imageChain(adapter.storedModule).size(), 2u);
    EXPECT_EQ(adapter.storedDeviceName(), "Kitchen");
    EXPECT_EQ(adapter.counters.restarts, 1u);
}

TEST_F(RenameTest, OtherAdaptersKeepTheirBlocks)
{
    const plcsim::Bytes pantherBefore = adapters.adapter(pantherText).storedModule;
    ASSERT_TRUE(rename(thunderText, Technology::thunder, "Desk 2"));
    // The whole Panther module is compared, not just its block, so a stray write anywhere in it
    // shows.
    EXPECT_EQ(adapters.adapter(pantherText).storedModule, pantherBefore);
    EXPECT_EQ(adapters.adapter(pantherText).counters.commits, 0u);
}

// requested is what the task is given; stored is what must start the name field before its zero
// padding.
struct NameCase {
    const char* label;
    std::string requested;
    std::string stored;
};

// Makes gtest print only the label rather than names of up to 70 bytes.
void PrintTo(const NameCase& c, std::ostream* out)
{
    *out << c.label;
}

// Derives from RenameTest, so each parameter gets fresh adapters and the clock reset to 1000 ms.
class RenameNameLengthTest : public RenameTest, public ::testing::WithParamInterface<NameCase> {};

TEST_P(RenameNameLengthTest, StoredNameFieldOnEveryFamily)
{
    const NameCase& c = GetParam();
    for (const auto& [macText, technology] :
         {std::pair{thunderText, Technology::thunder}, std::pair{pantherText, Technology::panther}}) {
        ASSERT_TRUE(rename(macText, technology, c.requested)) << macText;
        const plcsim::Bytes block = storedBlock(macText);
        const std::string field(block.begin() + HomePlugAvTasks::deviceNameOffset,
                                block.begin() + HomePlugAvTasks::deviceNameOffset + HomePlugAvTasks::deviceNameLength);
        // The field is expected zero-padded to 64 bytes: "bytes63" gives 63 'a' and one zero, and
        // "bytes70" gives 64 'c' with no padding.
        EXPECT_EQ(field, c.stored + std::string(64 - c.stored.size(), '\0')) << macText;
    }
}

const std::string euro = "\xE2\x82\xAC"; // three bytes

// Each instance is named after its label through the last lambda.
INSTANTIATE_TEST_SUITE_P(
    Names, RenameNameLengthTest,
    ::testing::Values(NameCase{"empty", "", ""}, NameCase{"bytes63", std::string(63, 'a'), std::string(63, 'a')},
                      NameCase{"bytes64", std::string(64, 'b'), std::string(64, 'b')},
                      NameCase{"bytes70", std::string(70, 'c'), std::string(64, 'c')},
                      // The euro sign takes bytes 63 to 65: it is left out whole.
                      NameCase{"multiByteAcross64", std::string(62, 'd') + euro + "xyz", std::string(62, 'd')},
                      // The euro sign ends exactly at byte 64: it stays.
                      NameCase{"multiByteEndingAt64", std::string(61, 'e') + euro + "z", std::string(61, 'e') + euro}),
    [](const ::testing::TestParamInfo<NameCase>& param) { return std::string(param.param.label); });

// The block is read from the working copy, so corrupting workingModule is enough to make the task
// refuse before writing anything.
TEST_F(RenameTest, ThunderBlockWhoseLengthFieldDoesNotMatchIsNotWritten)
{
    plcsim::SimAdapter& adapter = adapters.adapter(thunderText);
    // Format word 0x0102: the block counts as 1024 bytes, while its length field says 1536.
    adapter.workingModule[0] = 0x01;
    adapter.workingModule[1] = 0x02;
    const plcsim::Bytes stored = adapter.storedModule;

    EXPECT_FALSE(rename(thunderText, Technology::thunder, "Never stored"));
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->fault, HomePlugAvTasks::NameBlockFault::lengthFieldMismatch);
    EXPECT_EQ(describe(*refusal), "block length field 1536 does not match the 1024 bytes read");
    // Both the unchanged stored module and zero commits are needed: a refusal must leave no
    // partial write behind.
    EXPECT_EQ(adapter.storedModule, stored);
    EXPECT_EQ(adapter.counters.commits, 0u);
}

// Rewrites the header at `at` after a field change, so that only the changed rule is broken.
void resealHeader(plcsim::Bytes& module, std::size_t at)
{
    // The header checksum covers the 92 bytes before it and is stored at offset 92, so a changed
    // header field stays otherwise consistent.
    HomePlugAvMMEs::writeU32le(&module[at + 92], checksum32(&module[at], 92));
}

TEST_F(RenameTest, PantherModuleFailingTheImageRulesIsNotWritten)
{
    using HomePlugAvTasks::NameBlockFault;
    struct Breakage {
        const char* label;
        std::function<void(plcsim::Bytes&, std::size_t second)> apply;
        NameBlockFault fault;
    };
    // Each breakage violates a single rule: the first two reseal the header after changing a
    // field, and the third flips a data byte without touching the header, so only the image
    // checksum is wrong.
    const std::vector<Breakage> breakages = {
        {"second image not of type 15",
         [](plcsim::Bytes& module, std::size_t second) {
             HomePlugAvMMEs::writeU32le(&module[second + 36], 14);
             resealHeader(module, second);
         },
         NameBlockFault::notAParameterBlock},
        {"previous-header link broken",
         [](plcsim::Bytes& module, std::size_t second) {
             HomePlugAvMMEs::writeU32le(&module[second + 32], 4);
             resealHeader(module, second);
         },
         NameBlockFault::notAnImageChain},
        {"image checksum wrong", [](plcsim::Bytes& module, std::size_t second) { module[second + 96 + 300] ^= 0x55; },
         NameBlockFault::notAnImageChain},
    };
    for (const Breakage& breakage : breakages) {
        SCOPED_TRACE(breakage.label);
        plcsim::SimAdapter& adapter = adapters.adapter(pantherText);
        // Restoring the factory module each round keeps one breakage from adding to the next.
        adapter.workingModule = adapter.factoryModule;
        // Offset of the second image, found before the damage is done; at throws if the chain has
        // fewer than two images.
        const std::size_t second = HomePlugAvTasks::imageChain(adapter.workingModule).at(1);
        breakage.apply(adapter.workingModule, second);
        const plcsim::Bytes stored = adapter.storedModule;

        EXPECT_FALSE(rename(pantherText, Technology::panther, "Never stored"));
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->fault, breakage.fault);
        EXPECT_EQ(adapter.storedModule, stored);
        EXPECT_EQ(adapter.counters.commits, 0u);
    }
}

TEST_F(RenameTest, FaultsEndInFailureWithoutAHalfWrittenBlockReportedAsDone)
{
    struct Fault {
        const char* label;
        std::string macText;
        int technology;
        SimulatedAdapters::Tamper tamper;
    };
    // The message type is the little-endian word at byte 15 of the frame.
    const auto mmtypeOf = [](const std::vector<std::uint8_t>& frame) { return ByteView(frame).u16le(15).value_or(0); };
    // Shared by reference with the first tamper and reset before each fault.
    int writesAnswered = 0;
    // A tamper that returns false drops the adapter's answer, and returning true lets the possibly
    // altered frame through.
    const std::vector<Fault> faults = {
        {"Thunder stops answering mid-write", thunderText, Technology::thunder,
         [&](std::vector<std::uint8_t>& frame) { return mmtypeOf(frame) != 0xA021 || ++writesAnswered <= 1; }},
        {"Thunder write confirmed by another sender", thunderText, Technology::thunder,
         [&](std::vector<std::uint8_t>& frame) {
             // Byte 11 is the last byte of the source address (bytes 6 to 11), so the confirmation
             // seems to come from another adapter.
             if (mmtypeOf(frame) == 0xA021)
                 frame[11] ^= 0x01;
             return true;
         }},
        {"Thunder read piece with a wrong checksum", thunderText, Technology::thunder,
         [&](std::vector<std::uint8_t>& frame) {
             if (mmtypeOf(frame) == 0xA025)
                 frame[32] ^= 0xFF;
             return true;
         }},
        {"Panther write session never confirmed", pantherText, Technology::panther,
         [&](std::vector<std::uint8_t>& frame) {
             // Drops only 0xA0B1 answers whose word at byte 29 is 0x0011, the write-session
             // confirmation named in the label.
             return !(mmtypeOf(frame) == 0xA0B1 && ByteView(frame).u16le(29).value_or(0) == 0x0011);
         }},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.label);
        writesAnswered = 0;
        adapters.setTamper(fault.tamper);
        plcsim::SimAdapter& adapter = adapters.adapter(fault.macText);
        // Each fault starts from an adapter whose working copy is what it stored (an earlier fault may have
        // left the new name in it, and a block that holds the name is not written again).
        adapter.workingModule = adapter.storedModule;
        const plcsim::Bytes stored = adapter.storedModule;
        EXPECT_FALSE(rename(fault.macText, fault.technology, "Half written"));
        EXPECT_EQ(adapter.storedModule, stored);
        // No commit means the adapter never stored anything, however far the write got.
        EXPECT_EQ(adapter.counters.commits, 0u);
    }
}

// The wait for the restart gives up after 20 s; the block is then read back, which the silent adapter
// never answers either (six requests over some 6 s).
TEST(RenameRestartTest, RestartThatNeverCompletesFailsAfterTwentySecondsAndTheReadBack)
{
    // A fresh clock and interface, since this test has no fixture.
    ManualClock::set(5000);
    MemoryPacketInterface net({local});
    SimulatedAdapters adapters(net, R"({"segments": [{"adapters": [
      {"mac": "00:B0:52:30:00:02", "family": "thunder", "faults": {"restartNeverCompletes": true}}]}]})");
    HomePlugAvTasks::CSetDeviceName task(Technology::thunder, net, local, parseMac(thunderText), "Hung", true);
    const std::uint32_t start = ManualClock::current();
    EXPECT_FALSE(Runner(net, task).run());
    const std::uint32_t took = ManualClock::current() - start;
    EXPECT_GE(took, 20000u);
    // The range of 20000 to 27000 allows the 20 s wait plus the roughly 6 s of unanswered
    // read-back requests.
    EXPECT_LE(took, 27000u);
    // A hung restart is a failure but not a refusal of the block, so no refusal is reported.
    EXPECT_FALSE(task.refusal());
}

// The reason item of the rename's ERROR line.
TEST(NameBlockRefusalTest, EachRefusalReadsAsTheLogLineGivesIt)
{
    using HomePlugAvTasks::NameBlockFault;
    // Fields not given in a case are left at their defaults and do not appear in its text.
    const std::vector<std::pair<HomePlugAvTasks::NameBlockRefusal, std::string>> cases = {
        {{NameBlockFault::lengthFieldMismatch, 1536, 1024},
         "block length field 1536 does not match the 1024 bytes read"},
        {{NameBlockFault::notAnImageChain}, "module 0x7002 is not a valid image chain"},
        {{NameBlockFault::wrongImageCount, 3}, "module 0x7002 holds 3 images instead of 2"},
        {{NameBlockFault::notAParameterBlock, 14, 300},
         "second image has type 14 and length 300 instead of a parameter block"},
    };
    for (const auto& [refusal, text] : cases)
        EXPECT_EQ(describe(refusal), text);
}

TEST(RenameSelectorTest, TechnologiesWithoutRenamingFailAtOnceWithoutSending)
{
    ManualClock::set(0);
    MemoryPacketInterface net({local});
    // Each technology is refused at once; the single check after the loop shows that none of the
    // four sent a frame.
    for (int technology : {Technology::unknown, Technology::int51, Technology::sigma, Technology::spirit}) {
        HomePlugAvTasks::CSetDeviceName task(technology, net, local, parseMac(thunderText), "x", true);
        EXPECT_FALSE(Runner(net, task).run()) << technology;
    }
    EXPECT_TRUE(net.sentFrames().empty());
}

class GhnRenameTest : public ::testing::Test, private ClockAtOneSecond {
protected:
    MemoryPacketInterface net{{local}};
    SimulatedAdapters adapters{net, ghnScenario};
};

TEST_F(GhnRenameTest, WritesTheNameUncutWithTheConfiguredPassword)
{
    // 70 'g' plus the three-byte euro sign make 73 bytes, past the 64-byte HomePlug AV field, and
    // G.hn must keep all of them.
    const std::string longName = std::string(70, 'g') + euro;
    GhnTasks::CSpiritSetDeviceName task(net, local, parseMac(ghnText), longName, "s3cret-pass");
    ASSERT_TRUE(Runner(net, task).run());
    EXPECT_EQ(adapters.adapter(ghnText).deviceName(), longName);
    // One frame is the write alone, confirmed at its first try.
    EXPECT_EQ(net.sentFrames().size(), 1u);
}

TEST_F(GhnRenameTest, WrongPasswordFailsAfterThreeRequests)
{
    GhnTasks::CSpiritSetDeviceName task(net, local, parseMac(ghnText), "Nope", "wrong-password");
    EXPECT_FALSE(Runner(net, task).run());
    // Each refused request is sent again until three have gone, and the adapter counts all three
    // refusals.
    EXPECT_EQ(net.sentFrames().size(), 3u);
    EXPECT_EQ(adapters.adapter(ghnText).counters.lcmpRefused, 3u);
    EXPECT_EQ(adapters.adapter(ghnText).deviceName(), "Study");
}

TEST_F(GhnRenameTest, ConfirmationFromAnotherSenderIsIgnored)
{
    // Every answer's source address is altered, so none matches the adapter and all three tries go
    // unconfirmed.
    adapters.setTamper([](std::vector<std::uint8_t>& frame) {
        frame[11] ^= 0x01;
        return true;
    });
    GhnTasks::CSpiritSetDeviceName task(net, local, parseMac(ghnText), "Other", "s3cret-pass");
    EXPECT_FALSE(Runner(net, task).run());
    EXPECT_EQ(net.sentFrames().size(), 3u);
}

TEST_F(GhnRenameTest, OnlyAnswersThatCountAsGoodConfirm)
{
    struct Answer {
        const char* label;
        plcsim::LcmpValue value;
        bool confirms;
    };
    // Only an error flag on a zero status still counts as a confirmation; a text value or a
    // non-zero status with the flag set does not.
    const std::vector<Answer> answers = {
        {"error flag on a text value", {{'N', 'o'}, plcsim::lcmpTypeText, true}, false},
        {"error flag on a non-zero status", {{1, 0, 0, 0}, plcsim::lcmpTypeStatus, true}, false},
        {"error flag on a zero status", {{0, 0, 0, 0}, plcsim::lcmpTypeStatus, true}, true},
    };
    for (const Answer& answer : answers) {
        SCOPED_TRACE(answer.label);
        adapters.setTamper([&](std::vector<std::uint8_t>& frame) {
            // The addresses are taken from the adapter's real answer, so the built frame keeps the
            // same destination and source.
            plcsim::Mac to{}, from{};
            std::copy(frame.begin(), frame.begin() + 6, to.begin());
            std::copy(frame.begin() + 6, frame.begin() + 12, from.begin());
            frame = plcsim::buildLcmpConfirmation(to, from, plcsim::lcmpWriteConfirm,
                                                  {{"NODE.GENERAL.DEVICE_NAME", answer.value}}, "s3cret-pass");
            // The built confirmation is zero-padded to 60 bytes, the minimum Ethernet frame
            // without its check sequence.
            frame.resize(std::max<std::size_t>(frame.size(), 60), 0);
            return true;
        });
        net.clearSentFrames();
        GhnTasks::CSpiritSetDeviceName task(net, local, parseMac(ghnText), "Refused", "s3cret-pass");
        EXPECT_EQ(Runner(net, task).run(), answer.confirms);
        // An answer that confirms ends the task after one request, and one that does not leads to
        // the full three.
        EXPECT_EQ(net.sentFrames().size(), answer.confirms ? 1u : 3u);
    }
}

TEST_F(GhnRenameTest, NameTooLongForOneFrameFailsWithoutSending)
{
    // 3000 bytes do not fit one frame, so the task fails before sending.
    GhnTasks::CSpiritSetDeviceName task(net, local, parseMac(ghnText), std::string(3000, 'n'), "s3cret-pass");
    EXPECT_FALSE(Runner(net, task).run());
    EXPECT_TRUE(net.sentFrames().empty());
}

} // namespace
