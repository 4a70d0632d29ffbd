// Which families plcnetEndpoint finds, over the test bed (as root): "auto" serves HomePlug AV and G.hn adapters of
// one segment together and acts on each by its family, the fixed types keep to their own family and say once when
// the other family answers instead, and --older-families adds the HomePlug 1.0, Verev, Gigle and Sigma adapters.

#include "tests/plcnet/overview_over_http.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/test_bed.h"

#include "getnetworkoverview.pb.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Overview = plcnet::api::GetNetworkOverview;
using Device = Overview::Device;

// One HomePlug AV network (a local and a remote Panther) and one G.hn network on the same segment.
const char* const bothFamilies = R"({
  "name": "both families",
  "segments": [{"adapters": [
    {"mac": "00:B0:52:40:00:01", "family": "panther", "role": "local", "deviceName": "Desk"},
    {"mac": "00:B0:52:40:00:02", "family": "panther", "role": "remote", "deviceName": "Porch"},
    {"mac": "30:D3:2D:40:00:01", "family": "ghn", "role": "local", "deviceName": "Hall", "network": "g"},
    {"mac": "30:D3:2D:40:00:02", "family": "ghn", "role": "remote", "deviceName": "Study", "network": "g"}
  ]}]
})";

// Panther adapters only, used to see a fixed ghn type meet only the other family.
const char* const homePlugAvOnly = R"({
  "name": "HomePlug AV only",
  "segments": [{"adapters": [
    {"mac": "00:B0:52:41:00:01", "family": "panther", "role": "local"},
    {"mac": "00:B0:52:41:00:02", "family": "panther", "role": "remote"}
  ]}]
})";

// Keys each device by the 12-hex-digit address text the overview carries; a repeated address keeps
// the later device.
std::map<std::string, Device> devicesByMac(const Overview& overview)
{
    std::map<std::string, Device> devices;
    for (const Device& device : overview.network().devices())
        devices[device.mac_address()] = device;
    return devices;
}

// A file that cannot be opened gives an empty string.
std::string fileText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The next search starts one past the last match, so overlapping matches count: "aaa" holds "aa"
// twice.
std::size_t occurrences(const std::string& text, const std::string& part)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

class NetworkFamiliesTestbedTest : public testing::Test {
protected:
    void SetUp() override
    {
        // TearDown still runs after a skip. With nothing started, stopEndpoint returns at once,
        // bed is empty and unlink of an empty name just fails.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the test bed creates network namespaces and veth pairs";
        sim = testBuildDirectory() + "/tools/plcsim/plcsim";
        endpoint = testBuildDirectory() + "/plcnet/plcnetEndpoint";
        const std::string scripts = testSourceDirectory() + "/tools/testbed";
        if (access(sim.c_str(), X_OK) != 0 || access(endpoint.c_str(), X_OK) != 0)
            GTEST_SKIP() << "plcsim or plcnetEndpoint not built";
        // The static counter survives between tests of this process, so each test gets a fresh id
        // for its namespaces and temporary files, prefixed by a part of the pid.
        static int counter = 0;
        id = "fam" + std::to_string(getpid() % 1000) + std::to_string(counter++);
        scenarioFile = "/tmp/families-scenario-" + id + ".json";
        logFile = "/tmp/families-log-" + id;
        bed = std::make_unique<TestBed>(scripts, id);
    }

    void TearDown() override
    {
        // The endpoint is stopped before the bed it listens on is taken down.
        stopEndpoint();
        bed.reset();
        unlink(scenarioFile.c_str());
        unlink(logFile.c_str());
    }

    bool bringUp(const std::string& scenarioJson)
    {
        std::ofstream(scenarioFile) << scenarioJson;
        // Exactly one interface is required, since startEndpoint passes interfaces().front() to
        // -i.
        return bed->up(sim, scenarioFile) && bed->interfaces().size() == 1;
    }

    bool bringUpFile(const std::string& name)
    {
        return bringUp(fileText(testSourceDirectory() + "/tools/plcsim/scenarios/" + name));
    }

    bool startEndpoint(const std::vector<std::string>& options)
    {
        // A new free loopback port for every start, so a restart within one test does not reuse
        // the last one.
        port = freeLoopbackPort();
        std::vector<std::string> arguments = {endpoint, "-p", std::to_string(port), "-i", bed->interfaces().front()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        daemon = ChildProcess(arguments, logFile);
        // started is set before waiting, so a daemon that never answers is still stopped and its
        // log read.
        started = true;
        return waitForHttp(port);
    }

    // Stops the daemon and returns its log.
    std::string stopEndpoint()
    {
        // Returns at once when nothing runs, so TearDown may call it after a test has already
        // stopped the daemon.
        if (!started)
            return std::string();
        started = false;
        const int status = daemon.stop(SIGTERM, 60000);
        // The daemon must answer SIGTERM by exiting normally with status 0.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        return fileText(logFile);
    }

    std::string action(const std::string& endpointName, const std::string& body)
    {
        // Always the /json path of an action, and only the response body is returned.
        return httpRequest(port, "POST", "/plcnetapi/v0/" + endpointName + "/json", body).body;
    }

    std::string sim;
    std::string endpoint;
    std::string id;
    std::string scenarioFile;
    std::string logFile;
    std::unique_ptr<TestBed> bed;
    ChildProcess daemon;
    bool started = false;
    std::uint16_t port = 0;
};

TEST_F(NetworkFamiliesTestbedTest, EachNetworkTypeServesItsFamilies)
{
    ASSERT_TRUE(bringUp(bothFamilies));
    // The same bed serves all three cases; the endpoint is restarted with each type.
    const struct {
        const char* networkType;
        std::map<std::string, Device::Technology> expected;
    } cases[] = {
        {"auto",
         {{"00B052400001", Device::HPAV_PANTHER},
          {"00B052400002", Device::HPAV_PANTHER},
          {"30D32D400001", Device::GHN_SPIRIT},
          {"30D32D400002", Device::GHN_SPIRIT}}},
        {"hpav", {{"00B052400001", Device::HPAV_PANTHER}, {"00B052400002", Device::HPAV_PANTHER}}},
        {"ghn", {{"30D32D400001", Device::GHN_SPIRIT}, {"30D32D400002", Device::GHN_SPIRIT}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.networkType);
        ASSERT_TRUE(startEndpoint({"-n", c.networkType}));
        const std::map<std::string, Device> devices = devicesByMac(overviewOverHttp(port));
        std::map<std::string, Device::Technology> technologies;
        for (const auto& [mac, device] : devices)
            technologies[mac] = device.technology();
        EXPECT_EQ(technologies, c.expected);
        const std::string log = stopEndpoint();
        // The startup line records the chosen type and, since no other options are given, older
        // families, authentication and TLS off and an empty realm.
        EXPECT_NE(log.find(std::string("event=\"Serving powerline network\" network-type=") + c.networkType +
                           " older-families=off interface=" + bed->interfaces().front() +
                           " port=" + std::to_string(port) + " authentication=off realm= tls=off"),
                  std::string::npos)
            << log;
        // Each type finds a family that answers, so no warning is expected.
        EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
    }
}

TEST_F(NetworkFamiliesTestbedTest, AutoActsOnEachAdapterByItsFamily)
{
    ASSERT_TRUE(bringUp(bothFamilies));
    ASSERT_TRUE(startEndpoint({"-n", "auto"}));
    // Before any discovery the family is learnt from the adapter; afterwards it is known.
    EXPECT_EQ(action("SetUserDeviceName", R"({"macAddress":"30:D3:2D:40:00:02","userDeviceName":"Den"})"),
              "{\"result\":\"SUCCESS\"}\n");
    (void)overviewOverHttp(port);
    EXPECT_EQ(action("SetUserDeviceName", R"({"macAddress":"00:B0:52:40:00:02","userDeviceName":"Shed"})"),
              "{\"result\":\"SUCCESS\"}\n");
    // One local adapter of each family, so identify is exercised for both.
    for (const char* mac : {"00:B0:52:40:00:01", "30:D3:2D:40:00:01"}) {
        const std::string body = std::string(R"({"macAddress":")") + mac + "\"}";
        EXPECT_EQ(action("IdentifyDeviceStart", body), "{\"result\":\"SUCCESS\"}\n") << mac;
        EXPECT_EQ(action("IdentifyDeviceStop", body), "{\"result\":\"SUCCESS\"}\n") << mac;
    }
    const std::map<std::string, Device> devices = devicesByMac(overviewOverHttp(port));
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices.at("30D32D400002").user_device_name(), "Den");
    EXPECT_EQ(devices.at("00B052400002").user_device_name(), "Shed");
    // The adapter that was not renamed keeps its scenario name.
    EXPECT_EQ(devices.at("00B052400001").user_device_name(), "Desk");
}

TEST_F(NetworkFamiliesTestbedTest, FixedTypeWithOnlyTheOtherFamilyAnsweringWarnsOnceNamingTheType)
{
    ASSERT_TRUE(bringUp(homePlugAvOnly));
    ASSERT_TRUE(startEndpoint({"-n", "ghn"}));
    // Three requests against the wrong family, each with an empty device list.
    for (int request = 0; request < 3; ++request)
        EXPECT_EQ(overviewOverHttp(port).network().devices_size(), 0);
    const std::string log = stopEndpoint();
    // Only one warning over the three requests, and it names both the chosen and the answering
    // type with a hint.
    EXPECT_EQ(occurrences(log, "WARNING"), 1u) << log;
    EXPECT_NE(log.find("network-type=ghn answering=hpav hint=\"start with -n hpav"), std::string::npos) << log;
}

TEST_F(NetworkFamiliesTestbedTest, FoundNetworkWarnsNothing)
{
    ASSERT_TRUE(bringUp(homePlugAvOnly));
    ASSERT_TRUE(startEndpoint({"-n", "hpav"}));
    // Both Panther adapters of the scenario.
    EXPECT_EQ(overviewOverHttp(port).network().devices_size(), 2);
    EXPECT_EQ(stopEndpoint().find("WARNING"), std::string::npos);
}

TEST_F(NetworkFamiliesTestbedTest, OlderFamiliesAppearOnlyWhenAskedFor)
{
    ASSERT_TRUE(bringUpFile("older-families.json"));
    ASSERT_TRUE(startEndpoint({"--older-families"}));
    const Overview overview = overviewOverHttp(port);
    const std::map<std::string, Device> devices = devicesByMac(overview);
    // Seven adapters with their roles; none of them has a technology value in the overview.
    const std::map<std::string, Device::Topology> expected = {
        {"00B052300001", Device::LOCAL}, {"00B052300002", Device::REMOTE}, {"00B052300003", Device::REMOTE},
        {"00B052300004", Device::LOCAL}, {"00B052300005", Device::LOCAL},  {"00B052300006", Device::REMOTE},
        {"00B052300007", Device::LOCAL},
    };
    ASSERT_EQ(devices.size(), expected.size()) << overview.DebugString();
    for (const auto& [mac, topology] : expected) {
        SCOPED_TRACE(mac);
        ASSERT_EQ(devices.count(mac), 1u);
        EXPECT_EQ(devices.at(mac).topology(), topology);
        EXPECT_EQ(devices.at(mac).technology(), Device::UNKNOWN_TECHNOLOGY);
    }
    // The Verev audio device by its address, the Turbo and Gigle adapters by their names, the HomePlug 1.0 and
    // Gigle links with their rates.
    EXPECT_EQ(devices.at("00B052300004").ipv4_address(), "192.168.1.40");
    EXPECT_NE(devices.at("00B052300003").product_name(), "");
    EXPECT_EQ(devices.at("00B052300005").user_device_name(), "Cellar");
    EXPECT_EQ(devices.at("00B052300006").user_device_name(), "Shed");
    // operator[] on a missing link yields 0.0, so an absent rate fails the comparison instead of
    // throwing.
    std::map<std::pair<std::string, std::string>, double> txRates;
    for (const auto& rate : overview.network().data_rates())
        txRates[{rate.mac_address_from(), rate.mac_address_to()}] = rate.tx_rate();
    const std::pair<std::string, std::string> homePlug10Link{"00B052300001", "00B052300002"};
    const std::pair<std::string, std::string> gigleLink{"00B052300005", "00B052300006"};
    EXPECT_NEAR(txRates[homePlug10Link], 12.0, 0.5);
    EXPECT_DOUBLE_EQ(txRates[gigleLink], 150.0);
    stopEndpoint();

    // A new endpoint without the flag, on the same bed, finds none of these adapters.
    ASSERT_TRUE(startEndpoint({}));
    EXPECT_EQ(overviewOverHttp(port).network().devices_size(), 0);
}

} // namespace
