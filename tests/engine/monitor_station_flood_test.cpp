// A host on the segment answers every version broadcast from 2000 made-up addresses, 5 and 20 ms after it,
// and answers nothing addressed to those addresses. The monitor, run as the overview runs it on the in-memory
// interface (manual clock) against the simulator's adapters, still finds every real adapter: the made-up
// stations stay candidates and crowd out nobody, and the trace summarises them instead of a line each.

#include "common/logging.h"
#include "engine/monitor/monitor_mask.h"
#include "engine/monitor/vesk_monitor.h"
#include "engine/packet/mac_text.h"
#include "engine/simulated_adapters.h"
#include "engine/tasks/task_runner.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

namespace {

using Runner = CBasicPacketTaskRunner<ManualClock>;

const MacAddress host = parseMac("02:00:00:00:00:AA");
constexpr std::uint32_t fakeStations = 2000;

// The real adapters answer 10 ms after a request, as on a powerline: most made-up answers come first.
const std::string scenario = R"({"segments": [{"adapters": [
  {"mac": "00:B0:52:40:00:01", "family": "panther", "deviceName": "Hall", "faults": {"delayMs": 10}},
  {"mac": "00:B0:52:40:00:02", "family": "thunder", "role": "remote", "faults": {"delayMs": 10}},
  {"mac": "00:B0:52:40:00:03", "family": "panther", "role": "remote", "faults": {"delayMs": 10}},
  {"mac": "00:B0:52:40:00:04", "family": "thunder", "role": "remote", "faults": {"delayMs": 10}}]}]})";

MacAddress fakeStation(std::uint32_t i)
{
    return MacAddress({0x02, 0x66, 0x00, 0x00, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
}

class StationFloodTest : public ::testing::Test {
protected:
    StationFloodTest()
    {
        ManualClock::set(1000);
        // Each version broadcast sets off the made-up stations' answers, half of them 5 ms after it (before the
        // real answers, due at 10 ms) and half 20 ms after it. The simulator makes the first real answer when the
        // broadcast is sent, which is where the flood starts.
        adapters.setTamper([this](std::vector<std::uint8_t>& answer) {
            const bool versionAnswer = answer.size() > 16 && answer[15] == 0x01 && answer[16] == 0xA0;
            if (versionAnswer && net.now() != lastFlood) {
                lastFlood = net.now();
                for (std::uint32_t i = 0; i < fakeStations; ++i) {
                    std::vector<std::uint8_t> fake = answer;
                    fakeStation(i).copyTo(fake.data() + 6);
                    net.inject(host, std::move(fake), i % 2 == 0 ? 5 : 20);
                }
            }
            return true;
        });
    }

    // One discovery as the overview runs it; the addresses of the devices it reports.
    std::set<std::string> discover()
    {
        VeskMonitorSettings settings;
        settings.technologyMask = MonitorMask::thunder | MonitorMask::stopWhenComplete;
        settings.packetInterface = &net;
        CVeskMonitor monitor(settings);
        monitor.attachDispatchers();
        Runner(net, monitor).runFor(500);
        std::set<std::string> found;
        for (const LocalDeviceRecord& local : monitor.localDevices()) {
            found.insert(macToString(local.info.mac, ":"));
            for (const auto& [mac, remote] : local.remotes)
                found.insert(macToString(mac, ":"));
        }
        // Let the late answers of this discovery go before the next one.
        net.receive(*monitor.receiver(), 100);
        return found;
    }

    MemoryPacketInterface net{{host}};
    SimulatedAdapters adapters{net, scenario};
    std::uint32_t lastFlood = 0;
};

const std::set<std::string> realAdapters = {"00:B0:52:40:00:01", "00:B0:52:40:00:02", "00:B0:52:40:00:03",
                                            "00:B0:52:40:00:04"};

TEST_F(StationFloodTest, EveryRealAdapterIsFoundInEveryDiscovery)
{
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(discover(), realAdapters) << "discovery " << round;
}

TEST_F(StationFloodTest, TheTraceSummarisesTheStationsInsteadOfALineEach)
{
    const bool wasLogging = developerLogging;
    developerLogging = true;
    testing::internal::CaptureStdout();
    const std::set<std::string> found = discover();
    const std::string trace = testing::internal::GetCapturedStdout();
    developerLogging = wasLogging;
    EXPECT_EQ(found, realAdapters);
    const auto lines = static_cast<std::size_t>(std::count(trace.begin(), trace.end(), '\n'));
    EXPECT_LT(lines, fakeStations / 4) << "one line per made-up station";
    EXPECT_NE(trace.find("similar lines suppressed"), std::string::npos);
    EXPECT_EQ(trace.find("observation limit reached"), std::string::npos);
}

} // namespace
