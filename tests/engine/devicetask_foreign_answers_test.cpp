// Renames while answers that belong to no request of the rename arrive beside the adapter's own: another
// requester's answers on the same interface (a shorter read of the same module, another offset, another
// module) and stale doubles of earlier answers. The parameter-block reads and writes of both HomePlug AV
// families must ignore them (with a developer-log line), never use them or count them as progress: the
// rename sends exactly the frames of a clean run and stores exactly the block a clean run stores.

#include "common/byte_view.h"
#include "common/logging.h"
#include "engine/devicetasks/image_chain.h"
#include "engine/devicetasks/set_device_name_tasks.h"
#include "engine/messages/checksum32.h"
#include "engine/messages/homeplugav/frame_format.h"
#include "engine/messages/technology.h"
#include "engine/packet/mac_text.h"
#include "engine/simulated_adapters.h"
#include "engine/tasks/task_runner.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using HomePlugAvMMEs::writeU16le;
using HomePlugAvMMEs::writeU32le;
using Frame = std::vector<std::uint8_t>;

const MacAddress local = parseMac("02:00:00:00:00:AA");
const std::string pantherText = "00:B0:52:50:00:01";
const std::string thunderText = "00:B0:52:50:00:02";

const std::string scenario = R"({"segments": [{"adapters": [
  {"mac": "00:B0:52:50:00:01", "family": "panther", "deviceName": "Hall", "restartMs": 1000},
  {"mac": "00:B0:52:50:00:02", "family": "thunder", "deviceName": "Desk", "restartMs": 1000}]}]})";

// Where an answer keeps the fields a request is matched by, per answer kind.
struct AnswerLayout {
    const char* kind;
    std::uint16_t mmtype;
    std::optional<std::uint16_t> operation;   // module-operation answers: the operation at offset 29
    std::size_t module, length, offset, data; // data: 0 for answers without data
    bool wideModule;                          // 16-bit module ID (else 8 bits)
    std::size_t checksum;                     // 0: no data checksum
};

const AnswerLayout thunderRead{"Thunder read", 0xA025, std::nullopt, 24, 26, 28, 36, false, 32};
const AnswerLayout thunderWrite{"Thunder write", 0xA021, std::nullopt, 21, 23, 25, 0, false, 0};
const AnswerLayout pantherRead{"Panther read", 0xA0B1, 0x0000, 37, 41, 43, 47, true, 0};
const AnswerLayout pantherWrite{"Panther write", 0xA0B1, 0x0011, 42, 46, 48, 0, true, 0};

bool isOfKind(const AnswerLayout& layout, const Frame& frame)
{
    return frame.size() > 31 && ByteView(frame).u16le(15).value_or(0) == layout.mmtype &&
           (!layout.operation || ByteView(frame).u16le(29).value_or(0) == *layout.operation);
}

// Another requester's answer to a shorter piece at the same offset (for a read: its data cut to the new
// length, with a checksum that matches it).
Frame shorterPiece(const AnswerLayout& layout, Frame frame)
{
    const std::uint16_t length = ByteView(frame).u16le(layout.length).value_or(0);
    const std::uint16_t shorter = length > 96 ? 96 : length / 2;
    writeU16le(&frame[layout.length], shorter);
    if (layout.data != 0)
        frame.resize(std::max<std::size_t>(layout.data + shorter, 60));
    if (layout.operation && layout.data != 0) // the operation's data length: 18 bytes of fields and the data
        writeU16le(&frame[31], static_cast<std::uint16_t>(18 + shorter));
    if (layout.checksum != 0)
        writeU32le(&frame[layout.checksum], checksum32(&frame[layout.data], shorter));
    return frame;
}

Frame otherOffset(const AnswerLayout& layout, Frame frame)
{
    writeU32le(&frame[layout.offset], ByteView(frame).u32le(layout.offset).value_or(0) + 4);
    return frame;
}

Frame otherModule(const AnswerLayout& layout, Frame frame)
{
    if (layout.wideModule)
        writeU16le(&frame[layout.module],
                   static_cast<std::uint16_t>(ByteView(frame).u16le(layout.module).value_or(0) + 1));
    else
        ++frame[layout.module];
    return frame;
}

struct Intrusion {
    const char* label;
    // The foreign answer sent beside the genuine one; `previous` is the genuine answer of the same kind before
    // it (empty for the first).
    std::function<std::optional<Frame>(const AnswerLayout&, const Frame& genuine, const Frame& previous)> forge;
};

const std::vector<Intrusion> intrusions = {
    {"shorter piece at the same offset",
     [](const AnswerLayout& l, const Frame& g, const Frame&) { return shorterPiece(l, g); }},
    {"another offset", [](const AnswerLayout& l, const Frame& g, const Frame&) { return otherOffset(l, g); }},
    {"another module", [](const AnswerLayout& l, const Frame& g, const Frame&) { return otherModule(l, g); }},
    {"stale double of the previous answer",
     [](const AnswerLayout&, const Frame&, const Frame& previous) {
         return previous.empty() ? std::nullopt : std::optional<Frame>(previous);
     }},
};

struct RunResult {
    bool succeeded = false;
    HomePlugAvTasks::Bytes stored;
    std::vector<Frame> sent;
    std::string developerLog;
};

// One rename on fresh simulated adapters; every genuine answer of `layout`'s kind is preceded by the forged
// one, if any.
RunResult renameWith(const std::string& macText, int technology, const AnswerLayout* layout, const Intrusion* intrusion)
{
    ManualClock::set(1000);
    MemoryPacketInterface net{{local}};
    SimulatedAdapters adapters{net, scenario};
    Frame previous;
    adapters.setTamper([&](Frame& answer) {
        if (layout == nullptr || !isOfKind(*layout, answer))
            return true;
        if (const std::optional<Frame> forged = intrusion->forge(*layout, answer, previous))
            net.inject(local, *forged);
        previous = answer;
        return true;
    });
    developerLogging = true;
    testing::internal::CaptureStdout();
    HomePlugAvTasks::CSetDeviceName task(technology, net, local, parseMac(macText), "Renamed", true);
    RunResult result;
    result.succeeded = CBasicPacketTaskRunner<ManualClock>(net, task).run();
    result.developerLog = testing::internal::GetCapturedStdout();
    developerLogging = false;
    result.stored = adapters.adapter(macText).storedModule;
    for (const SentFrame& frame : net.sentFrames())
        result.sent.push_back(frame.bytes);
    return result;
}

struct FamilyCase {
    const char* label;
    std::string macText;
    int technology;
    const AnswerLayout* layout;
};

TEST(ForeignAnswersTest, RenamesIgnoreAnswersTheyDidNotAskFor)
{
    const std::vector<FamilyCase> families = {
        {"Thunder read", thunderText, Technology::thunder, &thunderRead},
        {"Thunder write", thunderText, Technology::thunder, &thunderWrite},
        {"Panther read", pantherText, Technology::panther, &pantherRead},
        {"Panther write", pantherText, Technology::panther, &pantherWrite},
    };
    for (const FamilyCase& family : families) {
        const RunResult clean = renameWith(family.macText, family.technology, nullptr, nullptr);
        ASSERT_TRUE(clean.succeeded) << family.label;
        for (const Intrusion& intrusion : intrusions) {
            SCOPED_TRACE(std::string(family.label) + ", " + intrusion.label);
            const RunResult run = renameWith(family.macText, family.technology, family.layout, &intrusion);
            EXPECT_TRUE(run.succeeded);
            EXPECT_EQ(run.stored, clean.stored);
            EXPECT_EQ(run.sent, clean.sent) << "a foreign answer was used or counted as progress";
            EXPECT_NE(run.developerLog.find(" ignored: "), std::string::npos);
        }
    }
}

TEST(ForeignAnswersTest, PantherModuleEndsOnlyWhereItsImageChainEnds)
{
    ManualClock::set(1000);
    MemoryPacketInterface net{{local}};
    SimulatedAdapters adapters{net, scenario};
    const HomePlugAvTasks::Bytes module = adapters.adapter(pantherText).workingModule;
    ASSERT_EQ(HomePlugAvTasks::imageChain(module).size(), 2u);
    const auto prefix = [&module](std::size_t length) {
        return HomePlugAvTasks::Bytes(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(length));
    };
    HomePlugAvTasks::Bytes padded = module;
    padded.resize(module.size() + 64, 0xFF);
    HomePlugAvTasks::Bytes backwards = module;
    writeU32le(&backwards[28], 40); // the first header's next header inside its own header

    struct Case {
        const char* label;
        HomePlugAvTasks::Bytes bytes;
        std::size_t end;
    };
    for (const Case& c : {Case{"whole module", module, module.size()}, Case{"first header only", prefix(96), 0},
                          Case{"all but the last byte", prefix(module.size() - 1), module.size()},
                          Case{"bytes after the chain", padded, module.size()}, Case{"link backwards", backwards, 0},
                          Case{"empty", {}, 0}})
        EXPECT_EQ(HomePlugAvTasks::declaredChainEnd(c.bytes), c.end) << c.label;
}

} // namespace
