// The simulator program over the test bed: namespaces and veth pairs brought up and torn down
// by the scripts, frames exchanged on the host-side interface, the status dump read from
// outside. Needs root; every test removes what it created.

#include "support/child_process.h"
#include "tools/plcsim_requests.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

namespace {

using namespace plcsim;
using namespace plcsim_test;
using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

// Drives the simulator end to end. Each test writes a scenario JSON, brings a test bed up through
// the scripts in PLCSIM_TESTBED_DIR, talks to the simulated adapters with raw Ethernet frames on
// the host-side interface, and reads their counters back as JSON from testbed-status. Testbed
// starts the bed in its constructor and runs the down script in its destructor, so a failed ASSERT
// still tears it down. HostLink owns the raw socket for one test. The fixture skips each test when
// the process is not root or when ip netns does not work.
const std::string testbedDir = PLCSIM_TESTBED_DIR;

// Returns false and fills `why` with the reason the fixture prints when it skips; the ip check
// only needs `ip netns list` to exit 0.
bool canBuildTestbeds(std::string& why)
{
    if (geteuid() != 0) {
        why = "needs root: the test bed creates network namespaces and veth pairs";
        return false;
    }
    if (runShell("ip netns list").status != 0) {
        why = "the ip command (iproute2) with network namespace support is not available";
        return false;
    }
    return true;
}

// One test bed with an id of its own, so that parallel test processes do not meet.
class Testbed {
public:
    // The id is "t" plus the pid modulo 100000, so pid 1234567 gives "t34567" and the state dir
    // "/tmp/plcsim-selftest-t34567". The scenario file lies beside that dir, with ".json"
    // appended. The up script's status and output are kept rather than asserted, so a test can
    // look at a failure too.
    explicit Testbed(const std::string& scenarioJson)
        : id("t" + std::to_string(getpid() % 100000)), stateDir("/tmp/plcsim-selftest-" + id),
          scenarioPath(stateDir + ".json")
    {
        std::ofstream(scenarioPath) << scenarioJson;
        // PLCSIM_BINARY is a string literal joined to " --sim " at compile time, which is why no +
        // stands between them.
        const ShellResult up = runShell(command("testbed-up") + " --sim " PLCSIM_BINARY " " + scenarioPath);
        upStatus = up.status;
        upOutput = up.output;
    }
    // Runs the down script even when up failed or the bed was already taken down, as the crash
    // test does. rmdir only succeeds on an empty directory.
    ~Testbed()
    {
        runShell(command("testbed-down") + " --quiet");
        std::remove(scenarioPath.c_str());
        rmdir(stateDir.c_str());
    }
    Testbed(const Testbed&) = delete;
    Testbed& operator=(const Testbed&) = delete;

    // Every script gets the same --id and --state-dir, which is how up, status and down find the
    // same bed.
    std::string command(const std::string& script) const
    {
        return testbedDir + "/" + script + " --id " + id + " --state-dir " + stateDir;
    }

    const std::string id;
    const std::string stateDir;
    const std::string scenarioPath;
    // Stays -1 only if the constructor never got the script's status.
    int upStatus = -1;
    std::string upOutput;
};

// A raw socket on the host side of a segment.
class HostLink {
public:
    // When the interface is unknown, if_nametoindex gives 0 and `ready` stays false. An open fd is
    // still closed by the destructor. Promiscuous membership lets the socket see frames for the
    // simulated host's MAC, whatever address the interface itself has.
    explicit HostLink(const std::string& interfaceName)
    {
        const unsigned index = if_nametoindex(interfaceName.c_str());
        fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
        if (index == 0 || fd < 0)
            return;
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_protocol = htons(ETH_P_ALL);
        address.sll_ifindex = static_cast<int>(index);
        packet_mreq membership{};
        membership.mr_ifindex = static_cast<int>(index);
        membership.mr_type = PACKET_MR_PROMISC;
        // A 20 ms receive time-out makes recv return regularly, so collect can check its deadline
        // even when nothing arrives.
        timeval timeout{0, 20000};
        ready = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                setsockopt(fd, SOL_PACKET, PACKET_ADD_MEMBERSHIP, &membership, sizeof membership) == 0 &&
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) == 0;
    }
    ~HostLink()
    {
        if (fd >= 0)
            close(fd);
    }
    HostLink(const HostLink&) = delete;
    HostLink& operator=(const HostLink&) = delete;

    bool isReady() const { return ready; }

    // Sends the request and collects the frames addressed to the host within `window`.
    std::vector<Bytes> exchange(Bytes request, milliseconds window = milliseconds(300))
    {
        // Pads short requests with zeros to 60 bytes, the Ethernet minimum without the checksum. A
        // 30-byte request gets 30 zero bytes.
        if (request.size() < 60)
            request.resize(60, 0);
        // The send result is not checked, so a failed send shows up only as no answers.
        send(fd, request.data(), request.size(), 0);
        return collect(window);
    }

    std::vector<Bytes> collect(milliseconds window)
    {
        std::vector<Bytes> answers;
        const auto deadline = SteadyClock::now() + window;
        while (SteadyClock::now() < deadline) {
            std::uint8_t buffer[2048];
            const ssize_t received = recv(fd, buffer, sizeof buffer, 0);
            // Skips anything shorter than an Ethernet header, including the -1 that recv returns
            // on its time-out.
            if (received < 14)
                continue;
            const FrameView frame(buffer, static_cast<std::size_t>(received));
            // Only frames sent to hostMac count. Frames to other addresses, such as the outgoing
            // requests these tests send, are dropped.
            if (frame.destination() == hostMac)
                answers.emplace_back(buffer, buffer + received);
        }
        return answers;
    }

private:
    int fd = -1;
    bool ready = false;
};

class PlcsimTestbed : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        if (!canBuildTestbeds(why))
            GTEST_SKIP() << why;
    }

    std::unique_ptr<Testbed> bringUp(const std::string& scenarioJson)
    {
        auto testbed = std::make_unique<Testbed>(scenarioJson);
        // Both checks are EXPECTs, so the test goes on with the bed that was brought up; the
        // destructor still tears it down.
        EXPECT_EQ(testbed->upStatus, 0) << testbed->upOutput;
        // The up script must print exactly the host-side interface name, which the tests then open
        // as id + "h0".
        EXPECT_EQ(testbed->upOutput, testbed->id + "h0\n");
        return testbed;
    }

    Json::Value status(const Testbed& testbed)
    {
        const ShellResult dump = runShell(testbed.command("testbed-status"));
        Json::Value root;
        std::istringstream text(dump.output);
        // On a parse failure the EXPECT prints the raw dump, and the returned value is whatever
        // the parser left.
        EXPECT_TRUE(Json::parseFromStream(Json::CharReaderBuilder(), text, &root, nullptr)) << dump.output;
        return root;
    }
};

// Gives an empty string when the file cannot be opened, which the up script then gets as its
// scenario.
std::string scenarioFile(const char* name)
{
    std::ifstream file(std::string(PLCSIM_SCENARIO_DIR) + "/" + name);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool namespaceExists(const std::string& id)
{
    return runShell("ip netns list").output.find("plcsim-" + id) != std::string::npos;
}

bool linkExists(const std::string& name)
{
    return if_nametoindex(name.c_str()) != 0;
}

TEST_F(PlcsimTestbed, DiscoveryAndLocalManagementOverTheWire)
{
    const auto testbed = bringUp(scenarioFile("small-home.json"));
    HostLink link(testbed->id + "h0");
    ASSERT_TRUE(link.isReady());
    // The broadcast version request must be answered by the two adapters of the small-home
    // scenario.
    const auto versions = link.exchange(thunderGetVersion(broadcastAddress));
    ASSERT_EQ(versions.size(), 2u);
    const auto local = link.exchange(thunderDeviceAttributes(localManagementAddress, 0x2002));
    ASSERT_EQ(local.size(), 1u);
    EXPECT_EQ(FrameView(local[0]).source(), mac("00:B0:52:10:00:01"));
    // The little-endian 32-bit value at byte 22 of the answer must be the 0x2002 that was asked
    // for.
    EXPECT_EQ(FrameView(local[0]).le32(22), 0x2002u);
}

TEST_F(PlcsimTestbed, StatusDumpShowsCountersAndNames)
{
    const auto testbed = bringUp(scenarioFile("small-home.json"));
    HostLink link(testbed->id + "h0");
    ASSERT_TRUE(link.isReady());
    const Mac office = mac("00:B0:52:10:00:02");
    EXPECT_EQ(link.exchange(thunderGpioStateChange(office)).size(), 1u);
    EXPECT_EQ(link.exchange(thunderGpioStateChange(office)).size(), 1u);
    EXPECT_EQ(link.exchange(startPushButton(office, 1)).size(), 1u);
    const Json::Value root = status(*testbed);
    // adapters[1] is the second adapter of the first segment, the one addressed above as the
    // office adapter.
    const Json::Value& adapter = root["segments"][0]["adapters"][1];
    EXPECT_EQ(adapter["mac"].asString(), "00:B0:52:10:00:02");
    EXPECT_EQ(adapter["deviceName"].asString(), "Office");
    // Two GPIO state changes must count as two identify pulses, and the one push-button request as
    // one pairing start.
    EXPECT_EQ(adapter["identifyPulses"].asInt(), 2);
    EXPECT_EQ(adapter["pairingStarted"].asInt(), 1);
    EXPECT_TRUE(adapter["parameterBlock"]["workingValid"].asBool());
}

TEST_F(PlcsimTestbed, RestartSilenceAndAnswerDelayOverTheWire)
{
    const auto testbed = bringUp(R"({"segments": [{"adapters": [
        {"mac": "00:B0:52:50:00:01", "family": "thunder", "restartMs": 600, "faults": {"delayMs": 150}}]}]})");
    HostLink link(testbed->id + "h0");
    ASSERT_TRUE(link.isReady());
    const Mac adapter = mac("00:B0:52:50:00:01");
    // With delayMs 150, nothing arrives in the 80 ms window. The answer comes about 150 ms after
    // sending, inside the 200 ms collect that follows.
    EXPECT_TRUE(link.exchange(thunderGetVersion(adapter), milliseconds(80)).empty()); // not yet: delayed
    EXPECT_EQ(link.collect(milliseconds(200)).size(), 1u);
    const auto started = SteadyClock::now();
    ASSERT_EQ(link.exchange(thunderResetDevice(adapter), milliseconds(250)).size(), 1u);
    // restartMs 600 keeps the adapter silent after its reset was answered, so a version request
    // within 250 ms gets no answer.
    EXPECT_TRUE(link.exchange(thunderGetVersion(adapter), milliseconds(250)).empty());
    // Bounded wait for the adapter to come back after its restart time.
    bool back = false;
    // At most 10 exchanges of 300 ms each, so the wait ends after about 3 s.
    for (int attempt = 0; attempt < 10 && !back; ++attempt)
        back = !link.exchange(thunderGetVersion(adapter)).empty();
    EXPECT_TRUE(back);
    // Measured from just before the reset, the adapter must have stayed away for at least its 600
    // ms restart time.
    EXPECT_GE(SteadyClock::now() - started, milliseconds(600));
    EXPECT_EQ(status(*testbed)["segments"][0]["adapters"][0]["restarts"].asInt(), 1);
}

TEST_F(PlcsimTestbed, DownRemovesEverythingAlsoAfterACrash)
{
    auto testbed = bringUp(scenarioFile("ghn-network.json"));
    const std::string id = testbed->id;
    ASSERT_TRUE(namespaceExists(id));
    ASSERT_TRUE(linkExists(id + "h0"));
    // The simulator's pid is read from the bed's own subdirectory of the state dir.
    std::ifstream pidFile(testbed->stateDir + "/" + id + "/pid");
    pid_t pid = 0;
    pidFile >> pid;
    ASSERT_GT(pid, 0);
    // SIGKILL gives the simulator no chance to clean up, so the down script alone must remove the
    // namespace, the link and the state subdirectory.
    kill(pid, SIGKILL); // the simulator crashes
    EXPECT_EQ(runShell(testbed->command("testbed-down")).status, 0);
    EXPECT_FALSE(namespaceExists(id));
    EXPECT_FALSE(linkExists(id + "h0"));
    struct stat info {};
    // stat fails once the state subdirectory is gone.
    EXPECT_NE(stat((testbed->stateDir + "/" + id).c_str(), &info), 0);
}

TEST_F(PlcsimTestbed, BadScenarioIsRejectedBeforeAnythingIsCreated)
{
    // Built directly, not through bringUp, because bringUp expects the up script to succeed.
    Testbed testbed(R"({"segments": [{"adapters": [{"mac": "00:B0:52:50:00:01", "family": "dolphin"}]}]})");
    EXPECT_NE(testbed.upStatus, 0);
    EXPECT_NE(testbed.upOutput.find("segments[0].adapters[0].family: unknown chip family \"dolphin\""),
              std::string::npos)
        << testbed.upOutput;
    EXPECT_FALSE(namespaceExists(testbed.id));
}

} // namespace
