// The network monitor fed with scripted answers on the in-memory interface (manual clock): how
// answers become records, the vanish and aging counters, change notification, and what hostile
// or inconsistent answers can and cannot do.

#include "engine/messages/technology.h"
#include "engine/monitor/monitor_mask.h"
#include "engine/monitor/vesk_monitor.h"
#include "engine/packet/mac_text.h"
#include "engine/simulated_adapters.h"
#include "engine/tasks/task_runner.h"
#include "support/manual_clock.h"
#include "support/memory_packet_interface.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Runner = CBasicPacketTaskRunner<ManualClock>;

const MacAddress host = parseMac("02:00:00:00:00:AA");
const MacAddress localMac = parseMac("00:B0:52:00:10:01");
const MacAddress remoteMac = parseMac("00:B0:52:00:10:02");
const MacAddress strangerMac = parseMac("00:B0:52:00:10:03");
const MacAddress localManagement = parseMac("00:B0:52:00:00:01");
const std::string thunderVersion = "INT6000-MAC-4-1-4102-00-3679-1-FINAL";

// Reads the little-endian MMTYPE at bytes 15 and 16, the reverse of how the builders write it:
// bytes 01 A0 give 0xA001.
std::uint16_t mmtypeOf(const Bytes& frame)
{
    return static_cast<std::uint16_t>(frame[15] | frame[16] << 8);
}

// A Thunder-family confirmation (vendor version 0 form) of `length` bytes from `device` to the host.
Bytes thunderAnswer(const MacAddress& device, std::uint16_t mmtype, std::size_t length)
{
    // The frame is zero-filled, so byte 14, the version, stays 0 and byte 17 is 00, which makes
    // bytes 17 to 19 read 00 B0 52.
    Bytes frame(length, 0);
    host.copyTo(frame.data());
    device.copyTo(frame.data() + 6);
    frame[12] = 0x88;
    frame[13] = 0xE1;
    frame[15] = static_cast<std::uint8_t>(mmtype);
    frame[16] = static_cast<std::uint8_t>(mmtype >> 8);
    frame[18] = 0xB0;
    frame[19] = 0x52;
    return frame;
}

Bytes versionAnswer(const MacAddress& device, std::uint8_t deviceId, const std::string& version,
                    std::uint32_t chipWord = 0)
{
    // The version text starts at byte 23 with its length in byte 22, and the chip word goes
    // little-endian in bytes 277 to 280 of the 313-byte frame. A text longer than 254 bytes would
    // run into the chip word.
    Bytes frame = thunderAnswer(device, 0xA001, 313);
    frame[21] = deviceId;
    frame[22] = static_cast<std::uint8_t>(version.size());
    std::copy(version.begin(), version.end(), frame.begin() + 23);
    for (int i = 0; i < 4; ++i)
        frame[277 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(chipWord >> (8 * i));
    return frame;
}

Bytes magicAttributesAnswer(const MacAddress& device, std::uint8_t attribute = 0)
{
    // The attribute sits in the final byte, 141 of 142.
    Bytes frame = thunderAnswer(device, 0xA069, 142);
    frame[22] = 0x02;
    frame[23] = 0x20;
    frame[141] = attribute;
    return frame;
}

struct Station {
    MacAddress mac;
    std::uint8_t tx;
    std::uint8_t rx;
};

Bytes networkInfoAnswer(const MacAddress& device, const std::vector<Station>& stations)
{
    // Fifteen bytes per station from byte 39, and at least 60 in all: no stations give 60 bytes,
    // four give 99. The count byte at 38 holds at most 255.
    Bytes frame = thunderAnswer(device, 0xA039, std::max<std::size_t>(60, 39 + 15 * stations.size()));
    // Bytes 31 to 36 always hold localMac, whichever device the answer claims to come from.
    localMac.copyTo(frame.data() + 31);
    frame[38] = static_cast<std::uint8_t>(stations.size());
    for (std::size_t i = 0; i < stations.size(); ++i) {
        std::uint8_t* entry = frame.data() + 39 + 15 * i;
        stations[i].mac.copyTo(entry);
        // Within an entry, the MAC fills bytes 0 to 5 and the two rates fill bytes 13 and 14; the
        // rest stays zero.
        entry[13] = stations[i].tx;
        entry[14] = stations[i].rx;
    }
    return frame;
}

Bytes ethernetAnswer(const MacAddress& device, std::uint8_t status, std::uint8_t link)
{
    Bytes frame = thunderAnswer(device, 0xA06D, 60);
    frame[20] = status;
    frame[21] = 1; // 100 Mbit/s
    frame[22] = 1; // full duplex
    frame[23] = link;
    return frame;
}

class CountingObserver final : public IVeskMonitorObserver {
public:
    virtual ~CountingObserver() = default;
    // Counts every notification and always returns false to the monitor.
    bool onMonitorChanged(bool) override
    {
        ++calls;
        return false;
    }
    int calls = 0;
};

class MonitorAnswersTest : public testing::Test {
protected:
    // The manual clock's value when each test begins; runUntil targets and the burst times are
    // measured from it.
    static constexpr std::uint32_t start = 200000;

    void SetUp() override { ManualClock::set(start); }

    CVeskMonitor& makeMonitor(std::uint32_t mask, IVeskMonitorObserver* observer = nullptr)
    {
        settings.technologyMask = mask;
        settings.packetInterface = &net;
        settings.observer = observer;
        monitor = std::make_unique<CVeskMonitor>(settings);
        monitor->attachDispatchers();
        return *monitor;
    }

    // Runs the monitor as a runner would, each step when its delay is over, until `ms` have
    // passed since the start (or it finishes).
    void runUntil(std::uint32_t ms)
    {
        // The loop stops as soon as the clock reaches the target, so a step due exactly at `ms` is
        // left for a later call; runUntil(550) followed by runUntil(551) splits the run right
        // there.
        const std::uint32_t target = start + ms;
        while (ManualClock::current() < target && !monitor->isFinished()) {
            // run() returns the delay before it wants to run again, and that delay sets the next
            // step's time.
            if (ManualClock::current() >= nextRun)
                nextRun = ManualClock::current() + monitor->run();
            // Receiving gets only the time left before the next step or the target, whichever
            // comes first.
            net.receive(*monitor->receiver(), std::min(nextRun, target) - ManualClock::current());
        }
    }

    // Returns a pointer into the monitor's current list, or nullptr when the MAC is not in it.
    const LocalDeviceRecord* local(const MacAddress& mac) const
    {
        for (const LocalDeviceRecord& record : monitor->localDevices()) {
            if (record.info.mac == mac)
                return &record;
        }
        return nullptr;
    }

    std::size_t sentCount(std::uint16_t mmtype, const MacAddress& to) const
    {
        std::size_t count = 0;
        // Matches on MMTYPE and on the destination held in the frame's first six bytes.
        for (const SentFrame& frame : net.sentFrames())
            count += mmtypeOf(frame.bytes) == mmtype && MacAddress::fromBytes(frame.bytes.data()) == to ? 1 : 0;
        return count;
    }

    MemoryPacketInterface net{{host}};
    VeskMonitorSettings settings;
    std::unique_ptr<CVeskMonitor> monitor;
    // Starting equal to start makes the first pass of runUntil run a step at once.
    std::uint32_t nextRun = start;
};

// A local Thunder that answers the version broadcast, the local-management query and the network
// information request of the first tick only, and nothing else.
void answerFirstTickOnly(MemoryPacketInterface& net)
{
    // The responder captures net by reference, so it must not outlive the interface it is given.
    net.setResponder([&net](const SentFrame& sent) {
        std::vector<ScriptedAnswer> answers;
        // 200000 equals MonitorAnswersTest::start, so answers stop once 50 ms have passed since
        // the start.
        if (net.now() - 200000 >= 50)
            return answers;
        if (mmtypeOf(sent.bytes) == 0xA000)
            answers.push_back({versionAnswer(localMac, 3, thunderVersion), 1});
        if (mmtypeOf(sent.bytes) == 0xA068 && MacAddress::fromBytes(sent.bytes.data()) == localManagement)
            answers.push_back({magicAttributesAnswer(localMac), 1});
        if (mmtypeOf(sent.bytes) == 0xA038)
            answers.push_back({networkInfoAnswer(localMac, {}), 1});
        return answers;
    });
}

// technology is the value expected for a device that answers with deviceId and chipWord.
struct TechnologyCase {
    std::uint8_t deviceId;
    std::uint32_t chipWord;
    int technology;
};

TEST_F(MonitorAnswersTest, TechnologyFollowsTheDeviceIdentifier)
{
    // The two 0x20 cases differ only in the chip word, so for that identifier the expected
    // technology turns on the chip word.
    const TechnologyCase cases[] = {
        {0, 0, Technology::panther},           {1, 0, Technology::thunder},           {5, 0, Technology::thunder},
        {0x20, 0x1CFCFC, Technology::panther}, {0x20, 0x1CFCFD, Technology::thunder}, {7, 0, Technology::panther},
    };
    makeMonitor(MonitorMask::thunder);
    // The monitor takes its first step before any answer is injected.
    runUntil(1);
    std::vector<MacAddress> devices;
    for (const TechnologyCase& c : cases) {
        // Addresses follow the case position: case i gets 00:B0:52:00:20:0i.
        devices.push_back(MacAddress({0x00, 0xB0, 0x52, 0x00, 0x20, static_cast<std::uint8_t>(devices.size())}));
        net.inject(host, versionAnswer(devices.back(), c.deviceId, "v", c.chipWord));
        net.inject(host, magicAttributesAnswer(devices.back()));
        // Only a station that answers a request addressed to it becomes a device.
        net.inject(host, networkInfoAnswer(devices.back(), {}));
    }
    runUntil(10);
    for (std::size_t i = 0; i < devices.size(); ++i) {
        ASSERT_NE(local(devices[i]), nullptr) << i;
        EXPECT_EQ(local(devices[i])->info.technology, cases[i].technology) << "case " << i;
    }
}

TEST_F(MonitorAnswersTest, DeviceInItsBootLoaderIsLocalWithoutTheSpecialQuery)
{
    makeMonitor(MonitorMask::thunder);
    runUntil(1);
    // No magic-attributes or network-information answer is injected, yet the device is expected to
    // be listed.
    net.inject(host, versionAnswer(localMac, 1, "BootLoader"));
    runUntil(10);
    ASSERT_NE(local(localMac), nullptr);
    EXPECT_EQ(sentCount(0xA068, localManagement), 0u);
}

TEST_F(MonitorAnswersTest, SpecialQueriesGoOutOncePerCycleWhateverTheAnswers)
{
    makeMonitor(MonitorMask::thunder);
    runUntil(1);
    // Five distinct devices answer with the same version text, which gives five chances to send
    // the query.
    for (std::uint8_t i = 0; i < 5; ++i)
        net.inject(host, versionAnswer(MacAddress({0x00, 0xB0, 0x52, 0x00, 0x30, i}), 3, thunderVersion));
    runUntil(10);
    EXPECT_EQ(sentCount(0xA068, localManagement), 1u);
}

TEST_F(MonitorAnswersTest, StationListsAreTakenForWhatTheyCanMean)
{
    makeMonitor(MonitorMask::thunder);
    runUntil(1);
    net.inject(host, versionAnswer(localMac, 3, thunderVersion));
    net.inject(host, magicAttributesAnswer(localMac));
    net.inject(host, networkInfoAnswer(localMac, {}));
    // remoteMac gets only a version answer, and the expectations below show that this is enough
    // for it to be kept as a remote.
    net.inject(host, versionAnswer(remoteMac, 3, thunderVersion));
    // The device lists itself, one peer twice, and a station that never answered.
    net.inject(
        host, networkInfoAnswer(localMac,
                                {{localMac, 10, 10}, {remoteMac, 80, 60}, {remoteMac, 80, 60}, {strangerMac, 40, 40}}));
    runUntil(10);
    const LocalDeviceRecord* record = local(localMac);
    ASSERT_NE(record, nullptr);
    // Only remoteMac is kept: the self entry, its duplicate and the station with no version answer
    // add nothing.
    ASSERT_EQ(record->remotes.size(), 1u);
    const RemoteDeviceRecord& remote = record->remotes.at(remoteMac);
    // The expected rates are the raw values times 1.3125: tx 80 gives 105 and rx 60 gives 78.75,
    // while txRaw keeps the 80.
    EXPECT_DOUBLE_EQ(remote.rates.txRate, 105.0);
    EXPECT_DOUBLE_EQ(remote.rates.txRaw, 80.0);
    EXPECT_DOUBLE_EQ(remote.rates.rxRate, 78.75);
    EXPECT_EQ(remote.rates.txCoupling, "unknown");
}

TEST_F(MonitorAnswersTest, OverflowingRateAsksForVersionOneNetworkInformation)
{
    makeMonitor(MonitorMask::thunder);
    runUntil(1);
    net.inject(host, versionAnswer(localMac, 3, thunderVersion));
    net.inject(host, magicAttributesAnswer(localMac));
    net.inject(host, networkInfoAnswer(localMac, {}));
    net.inject(host, versionAnswer(remoteMac, 3, thunderVersion));
    runUntil(5);
    // Counting from here isolates the frames that the overflowing answer brings about.
    const std::size_t before = net.sentFrames().size();
    // A tx rate of 0xFF, the largest value a byte holds.
    net.inject(host, networkInfoAnswer(localMac, {{remoteMac, 0xFF, 60}}));
    runUntil(10);
    ASSERT_EQ(net.sentFrames().size(), before + 1);
    const Bytes& request = net.sentFrames().back().bytes;
    EXPECT_EQ(request[14], 1); // version 1 form
    EXPECT_EQ(mmtypeOf(request), 0xA038);
    EXPECT_TRUE(local(localMac)->remotes.empty());
}

TEST_F(MonitorAnswersTest, PantherWithoutLinkOnItsFirstPortIsAskedAboutTheSecond)
{
    // The answer to a 0xA06C request depends only on its byte 20: 0x10 yields status 1 and link 0,
    // and any other value yields status 0 and link 1.
    net.setResponder([](const SentFrame& sent) {
        std::vector<ScriptedAnswer> answers;
        const std::uint16_t mmtype = mmtypeOf(sent.bytes);
        if (mmtype == 0xA000)
            answers.push_back({versionAnswer(localMac, 0, "MAC-QCA7500-2.5.0.1248-00-1-CS"), 1});
        if (mmtype == 0xA068 && MacAddress::fromBytes(sent.bytes.data()) == localManagement)
            answers.push_back({magicAttributesAnswer(localMac), 1});
        if (mmtypeOf(sent.bytes) == 0xA038)
            answers.push_back({networkInfoAnswer(localMac, {}), 1});
        // Port 0x00 has no link; the second port answers with an error.
        if (mmtype == 0xA06C)
            answers.push_back(
                {sent.bytes[20] == 0x10 ? ethernetAnswer(localMac, 1, 0) : ethernetAnswer(localMac, 0, 1), 1});
        return answers;
    });
    makeMonitor(MonitorMask::thunder);
    runUntil(90);
    EXPECT_EQ(local(localMac)->info.ethernet, (EthernetState{1, 0, 0}));
}

TEST_F(MonitorAnswersTest, LocalDeviceThatStopsAnsweringIsDroppedAtItsVanishTick)
{
    answerFirstTickOnly(net);
    makeMonitor(MonitorMask::thunder);
    // runUntil(2999) and runUntil(3001) fall on either side of the 3000 ms that 60 ticks of 50 ms
    // take.
    runUntil(2999);
    EXPECT_NE(local(localMac), nullptr);
    // Found during tick 1; tick 61 (60 x 50 ms later) brings its counter to 60.
    runUntil(3001);
    EXPECT_EQ(local(localMac), nullptr);
}

TEST_F(MonitorAnswersTest, ObservedValueIsForgottenAfterTheExpiryAge)
{
    answerFirstTickOnly(net);
    // This must be set before makeMonitor, which builds the monitor from settings.
    settings.expiryTicks = 10;
    makeMonitor(MonitorMask::thunder);
    // 550 ms is eleven ticks of 50 ms, and runUntil(550) stops just before the step due at that
    // time.
    runUntil(550);
    ASSERT_NE(local(localMac), nullptr);
    EXPECT_EQ(local(localMac)->info.firmwareVersion, thunderVersion);
    // Stored during tick 1: ten aging steps bring it to the expiry age, the eleventh forgets it.
    runUntil(551);
    EXPECT_EQ(local(localMac)->info.firmwareVersion, "");
}

TEST_F(MonitorAnswersTest, ObserverHearsOfChangesOnlyOncePerFlush)
{
    CountingObserver observer;
    makeMonitor(MonitorMask::thunder, &observer);
    runUntil(1);
    net.inject(host, versionAnswer(localMac, 3, thunderVersion));
    net.inject(host, magicAttributesAnswer(localMac));
    net.inject(host, networkInfoAnswer(localMac, {}));
    runUntil(10);
    // Discovery may notify more than once, so later counts are taken relative to this value.
    const int afterDiscovery = observer.calls;
    EXPECT_GE(afterDiscovery, 1);

    // The same version again is no change, so no notification is expected.
    net.inject(host, versionAnswer(localMac, 3, thunderVersion));
    runUntil(20);
    EXPECT_EQ(observer.calls, afterDiscovery);

    // A different version string is a change and must give exactly one more notification.
    net.inject(host, versionAnswer(localMac, 3, "INT6000-MAC-4-1-4103-00-3679-1-FINAL"));
    runUntil(30);
    EXPECT_EQ(observer.calls, afterDiscovery + 1);
}

TEST_F(MonitorAnswersTest, DeferredUpdatesWaitForTheNextTick)
{
    makeMonitor(MonitorMask::thunder | MonitorMask::deferUpdates);
    runUntil(1);
    net.inject(host, versionAnswer(localMac, 3, thunderVersion));
    net.inject(host, magicAttributesAnswer(localMac));
    net.inject(host, networkInfoAnswer(localMac, {}));
    // With deferUpdates, answers received before 50 ms are not yet visible; they appear once the
    // step at 50 ms has run.
    runUntil(49);
    EXPECT_EQ(local(localMac), nullptr);
    runUntil(51);
    EXPECT_NE(local(localMac), nullptr);
}

TEST_F(MonitorAnswersTest, FloodOfAnswersFromManySendersStaysBounded)
{
    makeMonitor(MonitorMask::thunder | MonitorMask::stopWhenComplete);
    runUntil(1);
    auto sender = [](std::uint32_t i) {
        return MacAddress({0x02, 0x66, 0x00, static_cast<std::uint8_t>(i >> 16), static_cast<std::uint8_t>(i >> 8),
                           static_cast<std::uint8_t>(i)});
    };
    // Every sender claims to be a local adapter; 60 of them name 90 of the others as their network.
    constexpr std::uint32_t senders = 400;
    // The third argument spreads the injections: four senders share each value from 0 to 99, and
    // the network lists take 100 to 114.
    for (std::uint32_t i = 0; i < senders; ++i) {
        net.inject(host, versionAnswer(sender(i), 3, thunderVersion), i / 4);
        net.inject(host, magicAttributesAnswer(sender(i)), i / 4);
    }
    for (std::uint32_t i = 0; i < 60; ++i) {
        std::vector<Station> stations;
        // Sender i lists senders i + 1 to i + 90, wrapping at 400, so the lists overlap heavily.
        for (std::uint32_t k = 1; k <= 90; ++k)
            stations.push_back({sender((i + k) % senders), 80, 80});
        net.inject(host, networkInfoAnswer(sender(i), stations), 100 + i / 4);
    }
    // Runs the monitor through the task runner for 500 instead of through the fixture's runUntil.
    Runner(net, *monitor).runFor(500);
    EXPECT_LE(monitor->localDevices().size(), CVeskMonitor::maxDevicesPerAdapter);
    std::size_t remotes = 0;
    for (const LocalDeviceRecord& record : monitor->localDevices())
        remotes += record.remotes.size();
    // At least one remote must survive, so the bound below cannot be met by keeping nothing.
    EXPECT_GT(remotes, 0u);
    EXPECT_LE(remotes, CVeskMonitor::maxRemoteRecords);
    // Each accepted sender costs at most a few requests per tick, never one per flooding frame.
    EXPECT_LT(net.sentFrames().size(), 10 * CVeskMonitor::maxDevicesPerAdapter);
    // Nothing may be left waiting in the interface's queue when the run ends.
    EXPECT_EQ(net.queuedFrames(), 0u);
}

TEST_F(MonitorAnswersTest, QueuedRequestsLeaveInPacedBurstsWithoutDuplicates)
{
    // One local adapter with no role, followed by forty remotes, 00:B0:52:50:00:01 to
    // 00:B0:52:50:00:28 in hex.
    std::string adapters = R"({"mac": "00:B0:52:50:00:00", "family": "thunder"})";
    for (int i = 1; i <= 40; ++i) {
        // Seventeen characters plus the terminating null.
        char mac[18];
        std::snprintf(mac, sizeof mac, "00:B0:52:50:00:%02X", i);
        adapters += std::string(R"(, {"mac": ")") + mac + R"(", "family": "thunder", "role": "remote"})";
    }
    SimulatedAdapters simulated(net, R"({"segments": [{"adapters": [)" + adapters + "]}]}");
    makeMonitor(MonitorMask::thunder | MonitorMask::stopWhenComplete);
    Runner(net, *monitor).runFor(500);
    ASSERT_EQ(monitor->localDevices().size(), 1u);
    EXPECT_EQ(monitor->localDevices().front().remotes.size(), 40u);

    // Bridging queries are follow-ups only: one per device, all queued at tick 2.
    std::map<std::uint32_t, int> perBurst;
    std::size_t queries = 0;
    for (const SentFrame& frame : net.sentFrames()) {
        if (mmtypeOf(frame.bytes) != 0x6020)
            continue;
        ++queries;
        // Keys are milliseconds since start, so frames sent in the same burst share a key.
        ++perBurst[frame.atMs - start];
    }
    // 41 is one query per adapter, the local one included.
    EXPECT_EQ(queries, 41u);
    const std::uint32_t first = perBurst.begin()->first;
    EXPECT_EQ(first, 50u);
    for (const auto& [at, count] : perBurst) {
        // Bursts are 5 ms apart, and the whole train must finish within 200 ms of the first burst.
        EXPECT_EQ((at - first) % 5, 0u) << at;
        EXPECT_LE(count, 5) << at; // (1 + 4 x 41) / 40 + 1 frames per burst at most
    }
    EXPECT_LE(perBurst.rbegin()->first - first, 200u);
}

TEST_F(MonitorAnswersTest, GhnDeviceKnownOnlyFromItsCoexistenceAnnouncementGetsALongerLife)
{
    SimulatedAdapters simulated(net, R"({"segments": [{"adapters": [
      {"mac": "30:D3:2D:30:00:01", "family": "ghn", "deviceName": "Hall", "lcmpPassword": "pw"}]}]})");
    // The adapter never answers the discovery itself: only its LCMP reads come back.
    simulated.setTamper([](Bytes& answer) { return answer[12] == 0x22 && answer[13] == 0xE3; });
    settings.lcmpPassword = "pw";
    makeMonitor(MonitorMask::thunder | MonitorMask::spirit);
    runUntil(1);
    const MacAddress ghnMac = parseMac("30:D3:2D:30:00:01");
    // A hand-built broadcast from ghnMac: byte 15 stays zero, so mmtypeOf would read 0xA000, and
    // bytes 20 to 23 carry 16 E8 06 00.
    Bytes announcement(60, 0);
    broadcastMac.copyTo(announcement.data());
    ghnMac.copyTo(announcement.data() + 6);
    announcement[12] = 0x88;
    announcement[13] = 0xE1;
    announcement[16] = 0xA0;
    const std::uint8_t tail[] = {0x16, 0xE8, 0x06, 0x00};
    std::copy(std::begin(tail), std::end(tail), announcement.begin() + 20);
    net.inject(host, announcement);
    runUntil(10);
    ASSERT_NE(local(ghnMac), nullptr);
    EXPECT_EQ(local(ghnMac)->info.userDeviceName, "Hall");
    // Its vanish counter starts at -240 (12 s of 50 ms ticks): 300 ticks instead of 60.
    runUntil(14999);
    EXPECT_NE(local(ghnMac), nullptr);
    runUntil(15001);
    EXPECT_EQ(local(ghnMac), nullptr);
}

TEST_F(MonitorAnswersTest, GhnReadsThatDoNotComeBackOrDoNotDecryptAreToldApart)
{
    const std::string scenario = R"({"segments": [{"adapters": [
      {"mac": "30:D3:2D:30:00:01", "family": "ghn", "deviceName": "Hall", "lcmpPassword": "pw"}]}]})";
    const MacAddress ghnMac = parseMac("30:D3:2D:30:00:01");
    struct Case {
        const char* name;
        const char* monitorPassword;
        bool spoilConfirmations;
        bool listed;
        bool unanswered;
    };
    for (const Case& c : {Case{"right password", "pw", false, true, false},
                          Case{"wrong password: reads refused", "wrong", false, false, true},
                          Case{"confirmation that does not decrypt", "pw", true, true, false}}) {
        SCOPED_TRACE(c.name);
        SimulatedAdapters simulated(net, scenario);
        // Every answer is kept. A read confirmation (over 60 bytes, with 22 E3 at bytes 12 and 13
        // and 09 12 at bytes 25 and 26) has byte 45 XORed with 0x5A when the case spoils it.
        simulated.setTamper([&c](Bytes& answer) {
            const bool readConfirmation = answer.size() > 60 && answer[12] == 0x22 && answer[13] == 0xE3 &&
                                          answer[25] == 0x09 && answer[26] == 0x12;
            if (readConfirmation && c.spoilConfirmations)
                answer[45] ^= 0x5A;
            return true;
        });
        settings.lcmpPassword = c.monitorPassword;
        makeMonitor(MonitorMask::spirit);
        runUntil(500);
        const LocalDeviceRecord* record = local(ghnMac);
        // Only the wrong password leaves the device unlisted and counted as unanswered; a spoiled
        // confirmation still lists it, with an empty product.
        ASSERT_EQ(record != nullptr, c.listed);
        // Manufacturer and model both unknown: no product text, not a lone space.
        if (record != nullptr) {
            EXPECT_EQ(record->info.product.empty(), c.spoilConfirmations) << record->info.product;
        }
        EXPECT_EQ(monitor->unansweredGhnReads(), c.unanswered ? std::set<MacAddress>{ghnMac} : std::set<MacAddress>{});
        // All three cases share the fixture, so the monitor is dropped and the clock and nextRun
        // go back to start, letting each case's runUntil(500) measure from the same point.
        monitor.reset();
        ManualClock::set(start);
        nextRun = start;
    }
}

} // namespace
