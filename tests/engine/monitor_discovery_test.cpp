// The network monitor against the simulator's adapters on the in-memory interface (manual
// clock): what a discovery run records for each road, when it completes, and what it still
// reports when adapters lose answers or vanish.

#include "engine/messages/technology.h"
#include "engine/monitor/monitor_mask.h"
#include "engine/monitor/vesk_monitor.h"
#include "engine/packet/mac_text.h"
#include "engine/simulated_adapters.h"
#include "engine/tasks/task_runner.h"
#include "support/manual_clock.h"
#include "support/memory_packet_interface.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <map>
#include <memory>

namespace {

using Runner = CBasicPacketTaskRunner<ManualClock>;

// The host's own address, and the only local address of the in-memory interface the fixture
// builds.
const MacAddress host = parseMac("02:00:00:00:00:AA");
// Addresses of the three adapters in homePlugAvScenario, written as in the scenario text so that
// records can be looked up by them.
const MacAddress pantherMac = parseMac("00:B0:52:10:00:01");
const MacAddress thunderMac = parseMac("00:B0:52:10:00:02");
const MacAddress namedByStringMac = parseMac("00:B0:52:10:00:03");

// One segment: the first adapter has no role and is reported as the local device, and the other
// two are remotes. Pairs without an entry in rates get the default of 105 Mbit/s both ways, so
// only Panther to Thunder differs, at 210 out and 157.5 back. The third adapter gives no names,
// only a product and a deviceAttribute.
const std::string homePlugAvScenario = R"({"segments": [{"defaultRate": {"txMbps": 105.0, "rxMbps": 105.0},
  "rates": [{"from": "00:B0:52:10:00:01", "to": "00:B0:52:10:00:02", "txMbps": 210.0, "rxMbps": 157.5}],
  "adapters": [
  {"mac": "00:B0:52:10:00:01", "family": "panther", "product": "Home Adapter [MT3001;WP]", "versionSuffix": 2,
   "deviceName": "Living room", "networkName": "Home", "bridged": ["02:00:00:00:10:01"],
   "ethernet": {"link": "up", "speedMbps": 1000, "duplex": "full"}},
  {"mac": "00:B0:52:10:00:02", "family": "thunder", "role": "remote", "deviceName": "Office",
   "networkName": "Home", "bridged": ["02:00:00:00:10:02", "02:00:00:00:10:03"]},
  {"mac": "00:B0:52:10:00:03", "family": "thunder", "role": "remote", "deviceAttribute": 3,
   "product": "Mini [MT2200]"}]}]})";

// Both adapters share the password that overviewSettings sets, so their LCMP reads are accepted.
// Only the first adapter gives product, firmware, features and bridged entries. The single rate
// entry gives 600 Mbit/s out and 540 back.
const std::string ghnScenario = R"({"segments": [{"adapters": [
  {"mac": "30:D3:2D:30:00:01", "family": "ghn", "product": "Spirit Magic 2 LAN [MT4001]",
   "firmware": "magic_2.1 7.10.4.129", "deviceName": "Hall", "ipv4": "192.0.2.11", "features": 5,
   "bridged": ["02:00:00:00:30:01"], "lcmpPassword": "s3cret"},
  {"mac": "30:D3:2D:30:00:02", "family": "ghn", "role": "remote", "deviceName": "Bedroom", "ipv4": "192.0.2.12",
   "lcmpPassword": "s3cret"}],
  "rates": [{"from": "30:D3:2D:30:00:01", "to": "30:D3:2D:30:00:02", "txMbps": 600.0, "rxMbps": 540.0}]}]})";

// The password matches the scenarios' lcmpPassword; GhnReadWithTheWrongPasswordLearnsNothing
// overrides it to show what a mismatch costs.
VeskMonitorSettings overviewSettings(IPacketInterface& net, std::uint32_t mask)
{
    VeskMonitorSettings settings;
    settings.technologyMask = mask;
    settings.packetInterface = &net;
    settings.lcmpPassword = "s3cret";
    return settings;
}

class MonitorDiscoveryTest : public testing::Test {
protected:
    // Each test starts the manual clock at 100000 ms, so the vanishing test's threshold of 100060
    // falls 60 ms into discovery.
    void SetUp() override { ManualClock::set(100000); }

    // Runs a monitor with the overview's settings for at most 500 ms; returns the elapsed time.
    std::uint32_t discover(CVeskMonitor& monitor)
    {
        // Every test attaches the dispatchers before the first run. The runner then drives the
        // monitor against net until it finishes or 500 ms of manual time pass. A result below 500,
        // such as the 150 seen below, appears only in tests where the monitor reports itself
        // finished.
        monitor.attachDispatchers();
        const std::uint32_t start = ManualClock::current();
        Runner(net, monitor).runFor(500);
        return ManualClock::current() - start;
    }

    const LocalDeviceRecord& onlyLocal(const CVeskMonitor& monitor)
    {
        // Every scenario here has exactly one local adapter; any other count is reported, and the
        // first record is returned.
        EXPECT_EQ(monitor.localDevices().size(), 1u);
        return monitor.localDevices().front();
    }

    // In-memory interface whose only local address is host; each test attaches the simulator to
    // it, and the monitor sends and receives through it.
    MemoryPacketInterface net{{host}};
};

TEST_F(MonitorDiscoveryTest, InterfaceWithoutAddressesFinishesAtFirstRun)
{
    // An interface with no local addresses leaves nothing to probe. The first run already returns
    // 0 and marks the monitor finished, with no device recorded and no frame sent.
    MemoryPacketInterface empty({});
    CVeskMonitor monitor(overviewSettings(empty, 0x41));
    monitor.attachDispatchers();
    EXPECT_EQ(monitor.run(), 0u);
    EXPECT_TRUE(monitor.isFinished());
    EXPECT_TRUE(monitor.localDevices().empty());
    EXPECT_TRUE(empty.sentFrames().empty());
}

TEST_F(MonitorDiscoveryTest, FullyDescribedHomePlugAvNetworkCompletesAtTheFourthTick)
{
    SimulatedAdapters adapters(net, homePlugAvScenario);
    CVeskMonitor monitor(overviewSettings(net, 0x41));
    // Finishing after 150 ms, well under the 500 ms limit, shows that every attribute of every
    // device arrived; the test name counts this as the fourth tick.
    EXPECT_EQ(discover(monitor), 150u);
    ASSERT_TRUE(monitor.isFinished());

    const LocalDeviceRecord& local = onlyLocal(monitor);
    EXPECT_EQ(local.info.mac, pantherMac);
    EXPECT_EQ(local.adapterMac, host);
    EXPECT_EQ(local.info.technology, Technology::panther);
    EXPECT_EQ(local.info.product, "Home Adapter [MT3001;WP]");
    // The scenario names no firmware for this adapter, so this string is the one the simulator
    // reports for the panther family.
    EXPECT_EQ(local.info.firmwareVersion, "MAC-QCA7420-1.5.0.1026-00-20140627-CS");
    EXPECT_EQ(local.info.userDeviceName, "Living room");
    EXPECT_EQ(local.info.userNetworkName, "Home");
    EXPECT_EQ(local.info.versionSuffix, 2);
    EXPECT_EQ(local.info.bridged, std::set<MacAddress>{parseMac("02:00:00:00:10:01")});
    // The scenario's ethernet entry (link up, 1000 Mbit/s, full duplex) as the monitor records it;
    // the 1000 is carried over as given.
    EXPECT_EQ(local.info.ethernet, (EthernetState{2, 1000, 2}));
    // The local adapter is recorded as its own network master.
    EXPECT_EQ(local.networkMaster, pantherMac);

    // Both remote-role adapters are recorded: Thunder and the one that gives only a product and an
    // attribute.
    ASSERT_EQ(local.remotes.size(), 2u);
    const RemoteDeviceRecord& thunder = local.remotes.at(thunderMac);
    EXPECT_EQ(thunder.info.technology, Technology::thunder);
    EXPECT_EQ(thunder.info.userDeviceName, "Office");
    EXPECT_EQ(thunder.info.bridged.size(), 2u);
    // Figures are Mbit/s / 1.3125, read back exactly.
    EXPECT_DOUBLE_EQ(thunder.rates.txRate, 210.0);
    EXPECT_DOUBLE_EQ(thunder.rates.rxRate, 157.5);
    // Worked example: 210 / 1.3125 = 160, the raw transmit figure behind the 210 Mbit/s rate.
    EXPECT_DOUBLE_EQ(thunder.rates.txRaw, 160.0);
    // Pair rates are seen from the remote. Thunder's rate toward Panther is the 157.5 given as the
    // pair's rxMbps. Toward the third adapter it is the segment default of 105.
    EXPECT_DOUBLE_EQ(thunder.pairRates->at(pantherMac).txRate, 157.5);
    EXPECT_DOUBLE_EQ(thunder.pairRates->at(namedByStringMac).txRate, 105.0);

    const RemoteDeviceRecord& mini = local.remotes.at(namedByStringMac);
    EXPECT_EQ(mini.info.product, "Mini [MT2200]");
    EXPECT_EQ(mini.info.deviceAttribute, 3);
}

TEST_F(MonitorDiscoveryTest, AttributeThatNeverArrivesKeepsTheMonitorRunningToTheLimit)
{
    SimulatedAdapters adapters(net, homePlugAvScenario);
    // The remote Thunder never answers the bridging query.
    adapters.setTamper([](std::vector<std::uint8_t>& answer) {
        // Returning false drops the answer. It is dropped when its Ethernet source address (bytes
        // 6 to 11) is Thunder's and bytes 15 and 16 match the bridging answer; every other answer
        // passes.
        return !(MacAddress::fromBytes(answer.data() + 6) == thunderMac && answer[15] == 0x21 && answer[16] == 0x60);
    });
    CVeskMonitor monitor(overviewSettings(net, 0x41));
    // The bridging attribute never arrives, so the monitor never finishes and the run uses the
    // whole 500 ms.
    EXPECT_EQ(discover(monitor), 500u);
    EXPECT_FALSE(monitor.isFinished());
    // Everything else was learnt and is reported.
    const RemoteDeviceRecord& thunder = onlyLocal(monitor).remotes.at(thunderMac);
    EXPECT_EQ(thunder.info.userDeviceName, "Office");
    // The bridged set stays empty rather than holding a partial set.
    EXPECT_TRUE(thunder.info.bridged.empty());
}

TEST_F(MonitorDiscoveryTest, FollowUpAnswerLostOnceIsAskedForAgainOnTheNextTick)
{
    SimulatedAdapters adapters(net, homePlugAvScenario);
    int bridgingAnswers = 0;
    adapters.setTamper([&](std::vector<std::uint8_t>& answer) {
        // Short-circuit evaluation means the counter only advances for Thunder's bridging answers,
        // and only the first of them (count 1) is dropped.
        const bool bridging = answer[15] == 0x21 && answer[16] == 0x60;
        return !(bridging && MacAddress::fromBytes(answer.data() + 6) == thunderMac && ++bridgingAnswers == 1);
    });
    CVeskMonitor monitor(overviewSettings(net, 0x41));
    // The repeated query fits in the same 150 ms as an undisturbed run. The two bridging answers
    // show it was asked exactly twice, and the second answer fills in both bridged addresses.
    EXPECT_EQ(discover(monitor), 150u);
    EXPECT_EQ(bridgingAnswers, 2);
    EXPECT_EQ(onlyLocal(monitor).remotes.at(thunderMac).info.bridged.size(), 2u);
}

TEST_F(MonitorDiscoveryTest, AdapterVanishingMidDiscoveryKeepsWhatWasLearnt)
{
    SimulatedAdapters adapters(net, homePlugAvScenario);
    bool vanished = false;
    adapters.setTamper([&](std::vector<std::uint8_t>& answer) {
        // Once the clock reaches 100060, 60 ms into discovery, the flag latches and every later
        // Thunder answer is dropped, as if the adapter had left the segment.
        if (ManualClock::current() >= 100060)
            vanished = true;
        return !(vanished && MacAddress::fromBytes(answer.data() + 6) == thunderMac);
    });
    CVeskMonitor monitor(overviewSettings(net, 0x41));
    // Without Thunder's remaining answers, discovery cannot complete and runs the full 500 ms. The
    // Thunder record and the firmware the simulator reported before the cut are still kept.
    EXPECT_EQ(discover(monitor), 500u);
    const LocalDeviceRecord& local = onlyLocal(monitor);
    ASSERT_EQ(local.remotes.count(thunderMac), 1u);
    EXPECT_EQ(local.remotes.at(thunderMac).info.firmwareVersion, "INT6000-MAC-4-1-4102-00-3679-1-FINAL");
}

TEST_F(MonitorDiscoveryTest, GhnNetworkIsDescribedByOneLcmpReadPerDevice)
{
    SimulatedAdapters adapters(net, ghnScenario);
    CVeskMonitor monitor(overviewSettings(net, 0x401));
    // The same 150 ms as the HomePlug AV run, with one read per device.
    EXPECT_EQ(discover(monitor), 150u);

    const LocalDeviceRecord& local = onlyLocal(monitor);
    EXPECT_EQ(local.info.technology, Technology::spirit);
    EXPECT_EQ(local.info.product, "Spirit Magic 2 LAN [MT4001]");
    EXPECT_EQ(local.info.firmwareVersion, "magic_2.1 7.10.4.129");
    EXPECT_EQ(local.info.userDeviceName, "Hall");
    // inet_addr gives the address in network byte order, the form ipv4Address is compared in.
    EXPECT_EQ(local.info.ipv4Address, inet_addr("192.0.2.11"));
    EXPECT_EQ(local.info.features, 5u);
    EXPECT_EQ(local.info.bridged, std::set<MacAddress>{parseMac("02:00:00:00:30:01")});

    const MacAddress remoteMac = parseMac("30:D3:2D:30:00:02");
    ASSERT_EQ(local.remotes.size(), 1u);
    const RemoteDeviceRecord& remote = local.remotes.at(remoteMac);
    EXPECT_EQ(remote.info.userDeviceName, "Bedroom");
    EXPECT_EQ(remote.info.ipv4Address, inet_addr("192.0.2.12"));
    // The raw figure counts bits per 32 ms; the monitor scales it by 32 / 1000 and 0.75 / 0.45.
    EXPECT_NEAR(remote.rates.txRate, 600.0, 0.01);
    // Worked example: 600 × 0.45 / 0.75 = 360, so txRaw is the transmit rate scaled back by 0.45 /
    // 0.75.
    EXPECT_NEAR(remote.rates.txRaw, 360.0, 0.01);
    EXPECT_NEAR(remote.rates.rxRate, 540.0, 0.01);
    // Seen from the remote toward the local adapter, the rate is the 540 given as the entry's
    // rxMbps.
    EXPECT_NEAR(remote.pairRates->at(local.info.mac).txRate, 540.0, 0.01);
}

TEST_F(MonitorDiscoveryTest, GhnReadWithTheWrongPasswordLearnsNothing)
{
    SimulatedAdapters adapters(net, ghnScenario);
    VeskMonitorSettings settings = overviewSettings(net, 0x401);
    // This differs from the adapters' s3cret.
    settings.lcmpPassword = "wrong";
    CVeskMonitor monitor(settings);
    discover(monitor);
    EXPECT_TRUE(monitor.localDevices().empty());
    // The local adapter counted one refused LCMP read, and nothing is recorded, not even the local
    // device.
    EXPECT_EQ(adapters.adapter("30:D3:2D:30:00:01").counters.lcmpRefused, 1u);
}

TEST_F(MonitorDiscoveryTest, HomePlug10AndVerevDevices)
{
    // Two int51 adapters (one local, one remote) and a verev device with an IPv4 address plus a
    // web port and path.
    SimulatedAdapters adapters(net, R"({"segments": [{"adapters": [
      {"mac": "00:0C:11:00:00:01", "family": "int51"},
      {"mac": "00:0C:11:00:00:02", "family": "int51", "role": "remote"},
      {"mac": "00:0C:22:00:00:01", "family": "verev", "ipv4": "192.0.2.50", "web": {"port": 8080, "path": "/ui"}}
    ]}]})");
    CVeskMonitor monitor(overviewSettings(net, MonitorMask::int51 | MonitorMask::verev));
    monitor.attachDispatchers();
    // Runs directly for 1100 ms instead of through discover's 500 ms limit; the elapsed time is
    // not checked.
    Runner(net, monitor).runFor(1100);

    const LocalDeviceRecord& local = onlyLocal(monitor);
    EXPECT_EQ(local.info.mac, parseMac("00:0C:11:00:00:01"));
    EXPECT_EQ(local.info.technology, Technology::int51);
    ASSERT_EQ(local.remotes.size(), 1u);
    EXPECT_EQ(local.remotes.begin()->second.info.technology, Technology::int51);
    // This scenario gives no rates; the check only needs some positive rate.
    EXPECT_GT(local.remotes.begin()->second.rates.txRate, 0.0);

    ASSERT_EQ(monitor.audioDevices().size(), 1u);
    const AudioDeviceRecord& audio = monitor.audioDevices().front();
    // The base URL is the device address alone; the service URL adds the scenario's web port and
    // path.
    EXPECT_EQ(audio.baseUrl, "http://192.0.2.50/");
    EXPECT_EQ(audio.serviceUrl, "http://192.0.2.50:8080/ui");
}

} // namespace
