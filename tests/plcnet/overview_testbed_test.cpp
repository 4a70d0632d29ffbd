// plcnetEndpoint against the simulator over the test bed (network namespace and veth pairs, as
// root): GetNetworkOverview over HTTP must describe every adapter of the scenario, with its rates,
// bridged hosts and router attachment, for both network types, on one and several interfaces,
// with and without a configured MAC address, and still answer when adapters misbehave.
//
// The programs are taken from the build tree the test runs from (plcsim: $PLCSIM if set), the
// test bed scripts from the source tree named in its CMakeCache.txt.

#include "engine/packet/mac_text.h"
#include "plcnet/protoglue/network_overview.h"
#include "tests/plcnet/overview_over_http.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/raw_http_client.h"
#include "support/test_bed.h"
#include "support/wait_until.h"
#include "tools/plcsim/scenario.h"
#include "tools/plcsim/segment.h"

#include "getnetworkoverview.pb.h"

#include <json/reader.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

namespace {

using Overview = plcnet::api::GetNetworkOverview;
using Device = Overview::Device;

// An empty path counts as not executable without asking the system.
bool isExecutable(const std::string& path)
{
    return !path.empty() && access(path.c_str(), X_OK) == 0;
}

// The simulator's MAC as text without separators, the form the overview's mac_address fields are
// compared in, such as 00B052730001.
std::string macText(const plcsim::Mac& mac)
{
    return macToString(MacAddress(mac), "");
}

// The technology a device of this family must report; any family not listed expects
// UNKNOWN_TECHNOLOGY.
Device::Technology technologyOf(plcsim::Family family)
{
    switch (family) {
    case plcsim::Family::Thunder:
        return Device::HPAV_THUNDERBOLT;
    case plcsim::Family::Panther:
        return Device::HPAV_PANTHER;
    case plcsim::Family::Ghn:
        return Device::GHN_SPIRIT;
    default:
        return Device::UNKNOWN_TECHNOLOGY;
    }
}

// The number friendlyVersion is given for a family: Thunder 3, Panther 4, and every other family,
// G.hn included, 7.
int monitorTechnology(plcsim::Family family)
{
    return family == plcsim::Family::Thunder ? 3 : family == plcsim::Family::Panther ? 4 : 7;
}

// A scenario brought up on the test bed, and plcnetEndpoint started on its interfaces.
class OverviewTestbedTest : public testing::Test {
protected:
    // Skips unless run as root with all three programs present. The id names the test bed, the
    // scenario file and the router script. The static counter keeps it distinct for each test of
    // one process; for example, pid 12345 gives "ovw3450" for the first test and "ovw3451" for the
    // next.
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the test bed creates network namespaces and veth pairs";
        const char* simFromEnvironment = std::getenv("PLCSIM");
        sim = simFromEnvironment != nullptr ? simFromEnvironment : testBuildDirectory() + "/tools/plcsim/plcsim";
        endpoint = testBuildDirectory() + "/plcnet/plcnetEndpoint";
        testbed = testSourceDirectory() + "/tools/testbed";
        if (!isExecutable(sim) || !isExecutable(endpoint) || !isExecutable(testbed + "/testbed-up"))
            GTEST_SKIP() << "plcsim, plcnetEndpoint or the test bed scripts not found (build all targets first)";
        static int counter = 0;
        id = "ovw" + std::to_string(getpid() % 1000) + std::to_string(counter++);
        scenarioFile = "/tmp/overview-scenario-" + id + ".json";
        bed = std::make_unique<TestBed>(testbed, id);
    }

    // The endpoint is stopped first, while the interfaces it was started on still exist. The files
    // go last, and the router script only when one was written.
    void TearDown() override
    {
        stopEndpoint();
        bed.reset();
        unlink(scenarioFile.c_str());
        if (!scriptFile.empty())
            unlink(scriptFile.c_str());
    }

    // Brings the scenario up; false (with a test failure) when the test bed did not come up.
    bool bringUp(const std::string& scenarioJson)
    {
        // The scenario is written to disk and read back with the simulator's own parser, so the
        // expectations come from the very spec the simulator runs.
        std::ofstream(scenarioFile) << scenarioJson;
        scenario = plcsim::loadScenarioFile(scenarioFile);
        bed->up(sim, scenarioFile);
        // The test bed gives one interface per segment; any other count fails the test and makes
        // bringUp return false.
        interfaces = bed->interfaces();
        EXPECT_EQ(interfaces.size(), scenario.segments.size());
        return interfaces.size() == scenario.segments.size();
    }

    bool bringUpFile(const std::string& name)
    {
        // Scenarios by name come from the source tree's plcsim scenario directory.
        std::ifstream file(testSourceDirectory() + "/tools/plcsim/scenarios/" + name);
        std::stringstream text;
        text << file.rdbuf();
        return bringUp(text.str());
    }

    void routerScript(const std::string& output)
    {
        // The script prints the given text in single quotes when run. It takes effect only when
        // called before startEndpoint, which passes it with -r.
        scriptFile = "/tmp/overview-router-" + id;
        std::ofstream(scriptFile) << "#!/bin/sh\necho '" << output << "'\n";
        chmod(scriptFile.c_str(), 0700);
    }

    // Starts plcnetEndpoint on every test bed interface; true once it answers HTTP.
    bool startEndpoint(const std::string& networkType, std::vector<std::string> extra = {})
    {
        // All interface names go into one space-separated -i argument, for example "a b" for two
        // segments. Extra arguments are appended after the fixed ones.
        port = freeLoopbackPort();
        std::string names;
        for (const std::string& name : interfaces)
            names += (names.empty() ? "" : " ") + name;
        std::vector<std::string> arguments = {endpoint, "-p",   std::to_string(port), "-n", networkType, "-i", names,
                                              "-l",     "ERROR"};
        if (!scriptFile.empty()) {
            arguments.push_back("-r");
            arguments.push_back(scriptFile);
        }
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        daemon = ChildProcess(arguments, "");
        // Set before the HTTP check, so TearDown still stops a child that never answered.
        endpointStarted = true;
        if (waitForHttp(port))
            return true;
        ADD_FAILURE() << "plcnetEndpoint did not start";
        return false;
    }

    void stopEndpoint()
    {
        if (!endpointStarted)
            return;
        endpointStarted = false;
        // Clearing the flag first makes a second call a no-op. Each test that started the endpoint
        // also checks here that SIGTERM ends it with exit status 0.
        const int status = daemon.stop(SIGTERM, 60000);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "plcnetEndpoint did not stop cleanly";
    }

    // A non-200 answer or unparsable JSON already counts as a failure inside overviewOverHttp.
    Overview overview() { return overviewOverHttp(port); }

    // The simulator's own view of one adapter ("up", "vanished", "restarting"...); empty when unknown.
    std::string adapterState(const std::string& mac) const
    {
        // The status is parsed as JSON and each segment's adapters are searched by MAC in the
        // colon form the scenario uses, e.g. "00:B0:52:74:00:03". Unparsable status or no match
        // gives an empty string.
        Json::Value root;
        std::istringstream text(bed->status());
        if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &root, nullptr))
            return {};
        for (const Json::Value& segment : root["segments"]) {
            for (const Json::Value& adapter : segment["adapters"]) {
                if (adapter["mac"].asString() == mac)
                    return adapter["state"].asString();
            }
        }
        return {};
    }

    // Looks the adapter up by its separator-less MAC; null when the reported device is not part of
    // the scenario.
    const plcsim::AdapterSpec* adapter(const std::string& mac) const
    {
        for (const auto& segment : scenario.segments) {
            for (const auto& spec : segment.adapters) {
                if (macText(spec.mac) == mac)
                    return &spec;
            }
        }
        return nullptr;
    }

    // Every field of a reported device against the scenario's adapter.
    void expectDevice(const Device& device, const std::string& routerMac)
    {
        // An unknown MAC ends this check at once, since none of the fields below can be compared.
        const plcsim::AdapterSpec* spec = adapter(device.mac_address());
        ASSERT_NE(spec, nullptr) << "unknown device " << device.mac_address();
        SCOPED_TRACE(device.mac_address());
        EXPECT_EQ(device.topology(), spec->local ? Device::LOCAL : Device::REMOTE);
        EXPECT_EQ(device.technology(), technologyOf(spec->family));
        // Name, id and friendly version are derived through NetworkOverview's own helpers, so this
        // checks that they are applied to the simulator's data, not what their tables hold.
        EXPECT_EQ(device.product_name(), NetworkOverview::productName(spec->product));
        EXPECT_EQ(device.product_id(), NetworkOverview::productId(spec->product));
        EXPECT_EQ(device.full_version(), spec->firmware);
        EXPECT_EQ(device.friendly_version(), NetworkOverview::friendlyVersion(monitorTechnology(spec->family),
                                                                              spec->firmware, spec->versionSuffix));
        EXPECT_EQ(device.user_device_name(), spec->deviceName);
        // G.hn devices must report an empty network name, whatever the scenario gives them.
        EXPECT_EQ(device.user_network_name(), spec->family == plcsim::Family::Ghn ? "" : spec->networkName);
        std::set<std::string> bridged;
        for (const auto& mac : spec->bridged)
            bridged.insert(macText(mac));
        // Compared as sets, with the order checked apart: the reported list must come sorted.
        EXPECT_EQ(std::set<std::string>(device.bridged_devices().begin(), device.bridged_devices().end()), bridged);
        EXPECT_TRUE(std::is_sorted(device.bridged_devices().begin(), device.bridged_devices().end()));
        std::string ipv4;
        if (spec->ipv4 && spec->family == plcsim::Family::Ghn)
            ipv4 = std::to_string((*spec->ipv4)[0]) + "." + std::to_string((*spec->ipv4)[1]) + "." +
                   std::to_string((*spec->ipv4)[2]) + "." + std::to_string((*spec->ipv4)[3]);
        EXPECT_EQ(device.ipv4_address(), ipv4);
        // Attachment holds exactly when the router's MAC is among the adapter's bridged hosts.
        EXPECT_EQ(device.attached_to_router(), bridged.count(routerMac) != 0);
    }

    // The whole answer against the scenario: each segment's local adapters with the other members
    // of their network as remotes, every field, and every data rate. `missing` adapters may be absent.
    void expectOverview(const Overview& answer, const std::string& routerMac = "",
                        const std::set<std::string>& mayBeMissing = {})
    {
        // Devices come as a local followed by its remotes, so each remote is filed under the
        // latest local. Indexing a local creates its entry even when no remote follows, which the
        // count check below relies on.
        std::map<std::string, std::vector<std::string>> remotesOf; // local -> remotes, as reported
        std::string currentLocal;
        for (const Device& device : answer.network().devices()) {
            expectDevice(device, routerMac);
            if (device.topology() == Device::LOCAL)
                remotesOf[currentLocal = device.mac_address()];
            else
                remotesOf[currentLocal].push_back(device.mac_address());
        }
        // Keyed by (from, to); a pair reported twice keeps its last figures.
        std::map<std::pair<std::string, std::string>, std::pair<double, double>> reportedRates;
        for (const auto& rate : answer.network().data_rates())
            reportedRates[{rate.mac_address_from(), rate.mac_address_to()}] = {rate.tx_rate(), rate.rx_rate()};

        std::size_t expectedRates = 0;
        for (const auto& segmentSpec : scenario.segments) {
            // The simulator's segment model gives the networks and rates the answer must match.
            const plcsim::Segment segment(segmentSpec);
            for (const auto& local : segment.adapters()) {
                if (!local.isLocal() || mayBeMissing.count(macText(local.mac())) != 0)
                    continue;
                ASSERT_EQ(remotesOf.count(macText(local.mac())), 1u) << "local " << macText(local.mac()) << " missing";
                std::vector<std::string> expectedRemotes;
                for (const auto* member : segment.networkOf(local)) {
                    if (member != &local && mayBeMissing.count(macText(member->mac())) == 0)
                        expectedRemotes.push_back(macText(member->mac()));
                }
                // The reported remotes are compared with this sorted list as they stand, so they
                // must already come in MAC order.
                std::sort(expectedRemotes.begin(), expectedRemotes.end());
                std::vector<std::string> reported = remotesOf[macText(local.mac())];
                // Missing adapters may or may not be reported, so they are removed from the
                // reported side too.
                if (!mayBeMissing.empty())
                    reported.erase(std::remove_if(reported.begin(), reported.end(),
                                                  [&](const std::string& mac) { return mayBeMissing.count(mac) != 0; }),
                                   reported.end());
                EXPECT_EQ(reported, expectedRemotes) << "remotes of " << macText(local.mac());
                // Rates expected from the local to each remote and from each remote to every other
                // member of its network. For a local L with remotes A and B, that is L→A, A→L,
                // A→B, L→B, B→L and B→A: six rates.
                for (const auto* remote : segment.networkOf(local)) {
                    if (remote == &local || mayBeMissing.count(macText(remote->mac())) != 0)
                        continue;
                    expectRate(reportedRates, segment, local, *remote);
                    ++expectedRates;
                    for (const auto* peer : segment.networkOf(*remote)) {
                        if (peer == remote || mayBeMissing.count(macText(peer->mac())) != 0)
                            continue;
                        expectRate(reportedRates, segment, *remote, *peer);
                        ++expectedRates;
                    }
                }
            }
        }
        // The total is checked only when nothing may be missing, because rates involving a missing
        // adapter may or may not appear.
        if (mayBeMissing.empty()) {
            EXPECT_EQ(static_cast<std::size_t>(answer.network().data_rates_size()), expectedRates);
        }
    }

    static void expectRate(const std::map<std::pair<std::string, std::string>, std::pair<double, double>>& reported,
                           const plcsim::Segment& segment, const plcsim::SimAdapter& from, const plcsim::SimAdapter& to)
    {
        // A missing pair ends this check, since there is no figure to compare.
        const auto found = reported.find({macText(from.mac()), macText(to.mac())});
        ASSERT_NE(found, reported.end()) << "rate " << macText(from.mac()) << " -> " << macText(to.mac());
        const plcsim::LinkRate expected = segment.rate(from, to);
        // Each family carries the nearest figure its answer can hold.
        EXPECT_NEAR(found->second.first, expected.txMbps, 0.7) << macText(from.mac()) << " -> " << macText(to.mac());
        EXPECT_NEAR(found->second.second, expected.rxMbps, 0.7) << macText(from.mac()) << " -> " << macText(to.mac());
    }

    std::string sim;
    std::string endpoint;
    std::string testbed;
    std::string id;
    std::string scenarioFile;
    // Empty until routerScript runs; after that, startEndpoint passes it with -r and TearDown
    // deletes it.
    std::string scriptFile;
    plcsim::Scenario scenario;
    std::unique_ptr<TestBed> bed;
    std::vector<std::string> interfaces;
    ChildProcess daemon;
    bool endpointStarted = false;
    std::uint16_t port = 0;
};

TEST_F(OverviewTestbedTest, SmallHomeWithRouterAttachment)
{
    // The router MAC goes to the script in colon form, and the expectations use the separator-less
    // form.
    ASSERT_TRUE(bringUpFile("small-home.json"));
    routerScript("02:00:00:00:10:03");
    ASSERT_TRUE(startEndpoint("hpav"));
    const Overview answer = overview();
    ASSERT_EQ(answer.network().devices_size(), 2);
    expectOverview(answer, "020000001003");
    EXPECT_TRUE(answer.network().devices(1).attached_to_router());
}

TEST_F(OverviewTestbedTest, MixedHomePlugAvNetwork)
{
    ASSERT_TRUE(bringUpFile("mixed-homeplug-av.json"));
    ASSERT_TRUE(startEndpoint("hpav"));
    const Overview answer = overview();
    EXPECT_EQ(answer.network().devices_size(), 5);
    expectOverview(answer);
}

TEST_F(OverviewTestbedTest, MixedHomePlugAvNetworkWithConfiguredMacAddress)
{
    ASSERT_TRUE(bringUpFile("mixed-homeplug-av.json"));
    // The same answer is expected when the local adapter's MAC is given on the command line.
    ASSERT_TRUE(startEndpoint("hpav", {"-m", "00:B0:52:20:00:01"}));
    expectOverview(overview());
}

TEST_F(OverviewTestbedTest, StopSignalDuringASharedDiscoveryAnswersOrClosesEveryWaitingClient)
{
    // Eight raw requests against the 64-adapter scenario share one discovery. Each must then end
    // with nothing, a 200 or a 503.
    ASSERT_TRUE(bringUpFile("large-64.json"));
    ASSERT_TRUE(startEndpoint("hpav"));
    std::vector<std::unique_ptr<RawHttpClient>> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(std::make_unique<RawHttpClient>(port, "/plcnetapi/v0/GetNetworkOverview"));
        ASSERT_TRUE(clients.back()->sent);
    }
    // Most likely while the shared discovery runs; the outcome must be the same at any moment.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Stopping also checks that the endpoint exits with status 0 while clients are still waiting.
    stopEndpoint();
    for (auto& client : clients) {
        const std::string answer = client->answer();
        EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 200", 0) == 0 || answer.rfind("HTTP/1.1 503", 0) == 0)
            << answer.substr(0, 80);
    }
}

TEST_F(OverviewTestbedTest, GhnNetwork)
{
    ASSERT_TRUE(bringUpFile("ghn-network.json"));
    routerScript("02:00:00:00:30:02");
    ASSERT_TRUE(startEndpoint("ghn"));
    const Overview answer = overview();
    EXPECT_EQ(answer.network().devices_size(), 3);
    expectOverview(answer, "020000003002");
}

TEST_F(OverviewTestbedTest, GhnNetworkWithConfiguredMacAddressAndPassword)
{
    ASSERT_TRUE(bringUp(R"({"segments": [{"adapters": [
      {"mac": "30:D3:2D:70:00:01", "family": "ghn", "product": "Spirit Magic 2 LAN [MT4001]",
       "firmware": "magic_2.1 7.10.4.129", "deviceName": "Hall", "ipv4": "192.0.2.71", "lcmpPassword": "house-key"},
      {"mac": "30:D3:2D:70:00:02", "family": "ghn", "role": "remote", "product": "Spirit Magic 2 WiFi [MT4002]",
       "firmware": "magic_2.1 7.10.4.129", "deviceName": "Loft", "lcmpPassword": "house-key"}]}]})"));
    // The endpoint gets the same LCMP password the scenario gives both adapters.
    ASSERT_TRUE(startEndpoint("ghn", {"-m", "30:D3:2D:70:00:01", "--lcmp-password", "house-key"}));
    const Overview answer = overview();
    EXPECT_EQ(answer.network().devices_size(), 2);
    expectOverview(answer);
}

TEST_F(OverviewTestbedTest, SeveralInterfaces)
{
    // Two segments, so two interfaces, each with its own local adapter, network name and rates;
    // each local must list only the remote of its own segment.
    ASSERT_TRUE(bringUp(R"({"segments": [
      {"name": "upstairs", "adapters": [
        {"mac": "00:B0:52:71:00:01", "family": "panther", "product": "Up [MT1]", "deviceName": "Up",
         "networkName": "A", "bridged": ["02:00:00:00:71:01"]},
        {"mac": "00:B0:52:71:00:02", "family": "thunder", "role": "remote", "product": "Up remote [MT2]",
         "deviceName": "Up 2", "networkName": "A"}]},
      {"name": "downstairs", "defaultRate": {"txMbps": 52.5, "rxMbps": 39.375}, "adapters": [
        {"mac": "00:B0:52:72:00:01", "family": "thunder", "product": "Down [MT3]", "deviceName": "Down",
         "networkName": "B"},
        {"mac": "00:B0:52:72:00:02", "family": "panther", "role": "remote", "product": "Down remote [MT4]",
         "deviceName": "Down 2", "networkName": "B"}]}]})"));
    ASSERT_TRUE(startEndpoint("hpav"));
    const Overview answer = overview();
    EXPECT_EQ(answer.network().devices_size(), 4);
    expectOverview(answer);
}

TEST_F(OverviewTestbedTest, LossyAndMalformedAdaptersDoNotSpoilTheAnswer)
{
    ASSERT_TRUE(bringUp(R"({"segments": [{"adapters": [
      {"mac": "00:B0:52:73:00:01", "family": "panther", "product": "Hub [MT5]", "deviceName": "Hub",
       "networkName": "N"},
      {"mac": "00:B0:52:73:00:02", "family": "thunder", "role": "remote", "product": "Good [MT6]",
       "deviceName": "Good", "networkName": "N"},
      {"mac": "00:B0:52:73:00:03", "family": "thunder", "role": "remote", "product": "Lossy [MT7]",
       "deviceName": "Lossy", "networkName": "N", "faults": {"lossRate": 0.5}},
      {"mac": "00:B0:52:73:00:04", "family": "panther", "role": "remote", "product": "Broken [MT8]",
       "networkName": "N", "faults": {"malformed": true}}]}]})"));
    ASSERT_TRUE(startEndpoint("hpav"));
    // Three requests in a row, so that a lossy answer cannot make the check pass by chance.
    for (int request = 0; request < 3; ++request) {
        const Overview answer = overview();
        ASSERT_GE(answer.network().devices_size(), 2);
        // The well-behaved adapters are always complete; the others only ever with what they said.
        std::set<std::string> reported;
        for (const Device& device : answer.network().devices())
            reported.insert(device.mac_address());
        EXPECT_EQ(reported.count("00B052730001"), 1u);
        EXPECT_EQ(reported.count("00B052730002"), 1u);
        // The malformed adapter must never appear.
        EXPECT_EQ(reported.count("00B052730004"), 0u);
        for (const Device& device : answer.network().devices()) {
            // The lossy adapter is left out of the field check, as its fields may be partial.
            if (device.mac_address() != "00B052730003")
                expectDevice(device, "");
        }
    }
}

TEST_F(OverviewTestbedTest, VanishedAdapterIsGoneFromTheNextAnswer)
{
    ASSERT_TRUE(bringUp(R"({"segments": [{"adapters": [
      {"mac": "00:B0:52:74:00:01", "family": "panther", "product": "Hub [MT5]", "deviceName": "Hub"},
      {"mac": "00:B0:52:74:00:02", "family": "thunder", "role": "remote", "product": "Stays [MT6]"},
      {"mac": "00:B0:52:74:00:03", "family": "thunder", "role": "remote", "product": "Goes [MT7]",
       "faults": {"vanishAtMs": 4000}}]}]})"));
    ASSERT_TRUE(startEndpoint("hpav"));
    expectOverview(overview());
    // The adapter vanishes 4000 ms after start; the simulator's state is polled every 100 ms for
    // up to 10 s.
    ASSERT_TRUE(waitUntil([this] { return adapterState("00:B0:52:74:00:03") == "vanished"; }, std::chrono::seconds(10),
                          std::chrono::milliseconds(100)));
    const Overview after = overview();
    EXPECT_EQ(after.network().devices_size(), 2);
    // The count of 2 shows the vanished adapter is gone; expectOverview only allows it to be
    // missing.
    expectOverview(after, "", {"00B052740003"});
}

// Sends frames into the test bed from inside the simulator's namespace, as a misbehaving host on
// the segment would: version answers and network information from ever new senders, and junk.
class SegmentFlood {
public:
    // The thread starts at once. The worker is declared after stop and frames, so both are
    // constructed before it reads them.
    SegmentFlood(const std::string& netnsName, const std::string& interfaceName)
        : worker([this, netnsName, interfaceName] { flood(netnsName, interfaceName); })
    {}
    // The destructor sets stop and waits for the current frame to finish.
    ~SegmentFlood()
    {
        stop = true;
        worker.join();
    }
    std::size_t sent() const { return frames; }

private:
    // setns changes only the calling thread's namespace, so the flood runs in the simulator's
    // namespace while the test stays outside. If the namespace cannot be opened or entered,
    // nothing is sent.
    void flood(const std::string& netnsName, const std::string& interfaceName)
    {
        const int ns = open(("/var/run/netns/" + netnsName).c_str(), O_RDONLY | O_CLOEXEC);
        if (ns < 0 || setns(ns, CLONE_NEWNET) != 0)
            return;
        close(ns);
        const int fd = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        sockaddr_ll address{};
        address.sll_family = AF_PACKET;
        address.sll_ifindex = static_cast<int>(if_nametoindex(interfaceName.c_str()));
        address.sll_halen = 6;
        // Every frame goes to the broadcast address on the given interface.
        std::memset(address.sll_addr, 0xFF, 6);
        std::vector<std::uint8_t> frame(1514, 0);
        for (std::uint32_t n = 0; !stop; ++n) {
            // One 1514-byte buffer is reused, and zeroed each time so no field of the previous
            // kind leaks into the next.
            std::fill(frame.begin(), frame.end(), 0);
            std::memset(frame.data(), 0xFF, 6);
            // The sender's third to fifth bytes carry the low 24 bits of n, so n = 258 gives
            // 02:66:00:01:02:01. Senders repeat only after 2^24 frames.
            const std::uint8_t sender[] = {0x02,
                                           0x66,
                                           static_cast<std::uint8_t>(n >> 16),
                                           static_cast<std::uint8_t>(n >> 8),
                                           static_cast<std::uint8_t>(n),
                                           0x01};
            std::memcpy(frame.data() + 6, sender, 6);
            frame[12] = 0x88;
            frame[13] = 0xE1;
            frame[18] = 0xB0;
            frame[19] = 0x52;
            // 60 bytes unless a case sets another length; the junk case keeps it.
            std::size_t length = 60;
            // The kinds take turns, one per frame, so each makes up a quarter of the flood.
            switch (n % 4) {
            case 0: // version answer
                frame[15] = 0x01;
                frame[16] = 0xA0;
                frame[21] = 3;
                frame[22] = 8;
                std::memcpy(frame.data() + 23, "INT6000-", 8);
                length = 313;
                break;
            case 1: // special-query answer: claims to be a local device
                frame[15] = 0x69;
                frame[16] = 0xA0;
                frame[22] = 0x02;
                frame[23] = 0x20;
                length = 142;
                break;
            case 2: // network information listing 98 made-up stations
                frame[15] = 0x39;
                frame[16] = 0xA0;
                frame[38] = 98;
                for (std::size_t i = 0; i < 98; ++i)
                    frame[39 + 15 * i + 5] = static_cast<std::uint8_t>(i + n);
                // 39 + 15 × 98 = 1509 bytes, within the buffer. The last station byte written is
                // at 39 + 15 × 97 + 5 = 1499.
                length = 39 + 15 * 98;
                break;
            default: // junk that claims far more than it holds
                std::memset(frame.data() + 14, 0xFF, 46);
                break;
            }
            sendto(fd, frame.data(), length, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
            ++frames;
            // A 1 ms pause every 20 frames keeps the flood going without spinning the core.
            if (n % 20 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        close(fd);
    }

    std::atomic<bool> stop{false};
    std::atomic<std::size_t> frames{0};
    std::thread worker;
};

TEST_F(OverviewTestbedTest, FloodFromAMisbehavingHostStaysBounded)
{
    ASSERT_TRUE(bringUpFile("small-home.json"));
    ASSERT_TRUE(startEndpoint("hpav"));
    expectOverview(overview());
    // The flood starts only after a clean first answer and runs until the test body ends, into the
    // segment's first interface, inside the simulator's namespace.
    SegmentFlood flood("plcsim-" + id, id + "s0");
    for (int request = 0; request < 4; ++request) {
        const Overview answer = overview();
        std::set<std::string> reported;
        for (const Device& device : answer.network().devices())
            reported.insert(device.mac_address());
        // The two real adapters must be listed in every answer despite the flood.
        EXPECT_EQ(reported.count("00B052100001"), 1u);
        EXPECT_EQ(reported.count("00B052100002"), 1u);
        // Made-up adapters may be listed, but never more than the monitor keeps per interface.
        EXPECT_LE(answer.network().devices_size(), 2 * 256);
    }
    // Shows the flood really ran, so the bound above was tested under load.
    EXPECT_GT(flood.sent(), 1000u);
}

} // namespace
