// Both daemons under bounded load on loopback, driven by the loadgen tool: many concurrent clients with
// and without keep-alive, slow clients that trickle headers or bodies, oversized headers and bodies, garbage
// and abandoned requests. Every request must be answered or refused cleanly; afterwards the daemon still
// serves, holds no more descriptors than before, kept its resident memory bounded, and stops cleanly (under
// AddressSanitizer that includes the leak check at exit).
//
// deviceEndpoint runs on the stand-in bus with the stand-in device services; plcnetEndpoint runs on a
// simulated network brought up by the test bed (root only) while one adapter blinks, so that the main loop's
// pulse pass and discovery for every overview compete with the load.

#include "support/child_process.h"
#include "support/http_client.h"
#include "support/test_bed.h"
#include "support/wait_until.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

namespace {

// AddressSanitizer keeps freed memory in a quarantine of 256 MB by default, which would hide whether the
// daemon's own memory stays flat; a small quarantine keeps resident memory meaningful.
const std::vector<std::string> sanitizerSettings = {"ASAN_OPTIONS=quarantine_size_mb=4:malloc_context_size=10"};

// Figures of one watched process from the loadgen report.
struct Watched {
    long firstKb = -1;
    long peakKb = -1;
    long finalKb = -1;
    std::vector<long> seriesKb;
};

long figure(const std::string& line, const std::string& key)
{
    const std::size_t at = line.find(" " + key + "=");
    return at == std::string::npos ? -1 : std::atol(line.c_str() + at + key.size() + 2);
}

Watched watchedFigures(const std::string& report)
{
    Watched watched;
    std::istringstream lines(report);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("sample ", 0) == 0)
            watched.seriesKb.push_back(figure(line, "rss_kb"));
        if (line.rfind("watch ", 0) == 0) {
            watched.firstKb = figure(line, "rss_first_kb");
            watched.peakKb = figure(line, "rss_peak_kb");
            watched.finalKb = figure(line, "rss_final_kb");
        }
    }
    return watched;
}

// The LED pulses the remote adapter of the test bed has received so far (-1 when the status is unreadable).
int identifyPulses(const std::string& testbed, const std::string& id)
{
    const ShellResult status = runShell(testbed + "/testbed-status --id " + id);
    Json::Value dump;
    std::istringstream text(status.output);
    if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &dump, nullptr)) {
        ADD_FAILURE() << status.output;
        return -1;
    }
    return dump["segments"][0]["adapters"][1]["identifyPulses"].asInt();
}

class LoadTest : public testing::Test {
protected:
    void SetUp() override
    {
        build = testBuildDirectory();
        loadgen = build + "/tools/loadgen/loadgen";
        if (access(loadgen.c_str(), X_OK) != 0)
            GTEST_SKIP() << "loadgen not built (build all targets first)";
        char pattern[] = "/tmp/load-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }

    void TearDown() override
    {
        if (directory.empty())
            return;
        if (HasFailure()) {
            for (const char* log : {"daemon.log", "loadgen.log"})
                std::printf("--- %s\n%s\n", log, runShell("tail -n 30 " + directory + "/" + log).output.c_str());
        }
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    std::string bodyFile(const std::string& name, const std::string& bytes) const
    {
        const std::string path = directory + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // Runs loadgen against `port` while it watches `daemon`; returns its report.
    std::string runLoad(std::uint16_t port, const ChildProcess& daemon, const std::vector<std::string>& requests,
                        long count)
    {
        std::string command = loadgen + " --port " + std::to_string(port) + " --requests " + std::to_string(count) +
                              " --connections 8 --slow 6 --hostile 2 --trickle-ms 2 --deadline-s 300" +
                              " --answer-timeout-s 60 --sample-ms 250 --watch " + std::to_string(daemon.pid());
        for (const std::string& request : requests)
            command += " --request " + request;
        const ShellResult result = runShell(command + " | tee " + directory + "/loadgen.log");
        std::istringstream lines(result.output);
        std::string series;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("sample ", 0) != 0)
                std::printf("%s\n", line.c_str());
            else
                series += (series.empty() ? "" : ",") + std::to_string(figure(line, "rss_kb"));
        }
        std::printf("rss_kb every 250 ms: %s\n", series.c_str());
        EXPECT_NE(result.output.find("\nresult=pass"), std::string::npos) << "loadgen found unclean answers";
        return result.output;
    }

    // What must hold after the load: still serving, descriptors back where they were, memory bounded.
    void expectHealthyAfterLoad(ChildProcess& daemon, std::uint16_t port, const std::string& path, int descriptors,
                                const std::string& report)
    {
        ASSERT_TRUE(daemon.running()) << "the daemon ended under load";
        EXPECT_EQ(httpRequest(port, "GET", path).status, 200);
        // Connections the server timed out or is closing are gone a moment later.
        int after = daemon.descriptorCount();
        waitUntil([&] { return (after = daemon.descriptorCount()) <= descriptors; }, std::chrono::seconds(10),
                  std::chrono::milliseconds(200));
        EXPECT_LE(after, descriptors) << "descriptors leaked";

        // Resident memory: the second half of the run may not grow by more than a few MB over the first half's
        // peak (heap settling); a per-request leak would grow it all the way.
        const Watched watched = watchedFigures(report);
        ASSERT_GE(watched.seriesKb.size(), 4u);
        const std::size_t half = watched.seriesKb.size() / 2;
        const long firstHalfPeak = *std::max_element(watched.seriesKb.begin(), watched.seriesKb.begin() + half);
        EXPECT_LE(watched.finalKb, firstHalfPeak + 8 * 1024) << "resident memory kept growing";
        RecordProperty("rss_first_kb", std::to_string(watched.firstKb));
        RecordProperty("rss_peak_kb", std::to_string(watched.peakKb));
        RecordProperty("rss_final_kb", std::to_string(watched.finalKb));

        const int status = daemon.stop(SIGTERM, 10000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the daemon did not stop cleanly: " << status;
    }

    std::string build;
    std::string loadgen;
    std::string directory;
};

TEST_F(LoadTest, DeviceEndpointOnTheStandInBus)
{
    const std::string socketPath = directory + "/ubus.sock";
    const std::string readyFile = directory + "/ready";
    ChildProcess bus({build + "/tools/ubusbus/ubus-standin-bus", "-s", socketPath}, directory + "/bus.log");
    waitUntil([&socketPath] { return std::filesystem::exists(socketPath); }, std::chrono::seconds(5));
    ChildProcess services({build + "/tools/deviceservices/device-services", "-s", socketPath, "-f",
                           directory + "/state.json", "--ready-file", readyFile},
                          directory + "/services.log");
    ASSERT_TRUE(waitUntil([&readyFile] { return std::filesystem::exists(readyFile); }, std::chrono::seconds(5)))
        << "the stand-in bus or services did not start";

    const std::uint16_t port = freeLoopbackPort();
    ChildProcess daemon(
        {build + "/device/deviceEndpoint", "-p", std::to_string(port), "--ubus-socket", socketPath, "-l", "ERROR"},
        directory + "/daemon.log", sanitizerSettings);
    ASSERT_TRUE(waitForHttp(port)) << "deviceEndpoint did not start";
    const int descriptors = daemon.descriptorCount();

    // NotchesSet body: 100-200 and 300; LedSettingsSet body: off.
    const std::string notches = bodyFile("notches.bin", std::string("\x0a\x05\x08\x64\x10\xc8\x01\x0a\x06\x08\xac\x02"
                                                                    "\x10\xac\x02",
                                                                    15));
    const std::string ledOff = bodyFile("led.bin", std::string("\x08\x01", 2));
    const std::string report = runLoad(
        port, daemon,
        {"GET:/deviceapi/v0/LedSettingsGet/json", "POST:/deviceapi/v0/NotchesGet:200",
         "POST:/deviceapi/v0/NotchesSet/json:200:" + notches, "GET:/deviceapi/v0/InterferenceMitigationProfileGet/json",
         "POST:/deviceapi/v0/LedSettingsSet:200:" + ledOff, "GET:/deviceapi/v0/NoSuchEndpoint:404",
         "GET:/deviceapi/v1/LedSettingsGet:404", "POST:/deviceapi/v0/SetWifiParameters/json:200"},
        8000);
    expectHealthyAfterLoad(daemon, port, "/deviceapi/v0/LedSettingsGet/json", descriptors, report);
    EXPECT_TRUE(bus.running());
    EXPECT_TRUE(services.running());
}

TEST_F(LoadTest, PlcnetEndpointOnASimulatedNetworkWhileAnAdapterBlinks)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: the test bed creates a network namespace and veth pairs";
    const std::string testbed = testSourceDirectory() + "/tools/testbed";
    TestBed bed(testbed, "ld" + std::to_string(getpid() % 100000));
    ASSERT_TRUE(
        bed.up(build + "/tools/plcsim/plcsim", testSourceDirectory() + "/tools/plcsim/scenarios/small-home.json"))
        << "the test bed did not come up";
    const std::string interfaceName = bed.interfaces().front();

    const std::uint16_t port = freeLoopbackPort();
    ChildProcess daemon({build + "/plcnet/plcnetEndpoint", "-p", std::to_string(port), "-n", "hpav", "-i",
                         interfaceName, "-l", "ERROR"},
                        directory + "/daemon.log", sanitizerSettings);
    ASSERT_TRUE(waitForHttp(port)) << "plcnetEndpoint did not start";
    const int descriptors = daemon.descriptorCount();

    // The remote adapter blinks through the whole run: the main loop pulses it every second.
    const std::string remote = std::string("\x0a\x0c", 2) + "00B052100002";
    ASSERT_EQ(httpRequest(port, "POST", "/plcnetapi/v0/IdentifyDeviceStart/json", remote).body,
              "{\"result\":\"SUCCESS\"}\n");
    const int pulsesBefore = identifyPulses(testbed, bed.id());
    const std::string identify = bodyFile("identify.bin", remote);
    const std::string junk = bodyFile("junk.bin", "\xff\xff\xff");
    const std::string report =
        runLoad(port, daemon,
                {"GET:/plcnetapi/v0/GetNetworkOverview/json", "GET:/plcnetapi/v0/NoSuchEndpoint:404",
                 "POST:/plcnetapi/v0/IdentifyDeviceStart/json:200:" + identify,
                 "POST:/plcnetapi/v0/SetUserDeviceName:200:" + junk, "GET:/plcnetapi/v1/GetNetworkOverview:404",
                 "GET:/plcnetapi/v0/Pair:404", "POST:/plcnetapi/v0/GetNetworkOverview:200", "GET:/elsewhere:404"},
                1500);

    // The pulse pass went on during the load (overviews share discoveries, so the load lasts a few seconds only).
    EXPECT_GT(identifyPulses(testbed, bed.id()), pulsesBefore);
    EXPECT_EQ(httpRequest(port, "POST", "/plcnetapi/v0/IdentifyDeviceStop/json", remote).status, 200);

    expectHealthyAfterLoad(daemon, port, "/plcnetapi/v0/GetNetworkOverview/json", descriptors, report);
}

} // namespace
