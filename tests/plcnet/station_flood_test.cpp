// A hostile host next to the simulator (in its namespace, on its end of the veth pair) answers every version
// broadcast from 2000 made-up addresses, 5 and 20 ms after it, while the real adapters answer 10 ms after a
// request: every adapter of the scenario is in each of ten overviews. Needs root (skipped otherwise).

#include "plcnet/actions_simulator_bed.h"
#include "plcnet/protoglue/plcnet_protoglue.h"
#include "support/hostile_station.h"

#include "engine/packet/mac_text.h"

#include "getnetworkoverview.pb.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

const std::string scenario = R"({"segments": [{"adapters": [
  {"mac": "00:B0:52:61:00:01", "family": "panther", "deviceName": "Hall", "faults": {"delayMs": 10}},
  {"mac": "00:B0:52:61:00:02", "family": "thunder", "role": "remote", "deviceName": "Desk", "faults": {"delayMs": 10}},
  {"mac": "00:B0:52:61:00:03", "family": "panther", "role": "remote", "deviceName": "Attic",
   "faults": {"delayMs": 10}},
  {"mac": "00:B0:52:61:00:04", "family": "thunder", "role": "remote", "deviceName": "Cellar",
   "faults": {"delayMs": 10}}]}]})";

class StationFloodTest : public VethNamespaceTest {};

TEST_F(StationFloodTest, EveryAdapterIsInTenOfTenOverviews)
{
    SimulatorBed bed(net(), scenario);
    HostileStation station(net().inside([&] { return HostileStation::openSocket(net().innerName()); }), 2000);
    plcnetProtoGlue glue(net().outerName(), false, "", "", "");
    const std::set<std::string> everyAdapter = {"00B052610001", "00B052610002", "00B052610003", "00B052610004"};
    for (int round = 0; round < 10; ++round) {
        std::string response;
        glue.getNetworkOverview("", response, false);
        plcnet::api::GetNetworkOverview overview;
        ASSERT_TRUE(overview.ParseFromString(response));
        std::set<std::string> found;
        for (const auto& device : overview.network().devices())
            found.insert(device.mac_address());
        EXPECT_EQ(found, everyAdapter) << "overview " << round;
    }
    EXPECT_GE(station.broadcastsAnswered(), 10u);
    EXPECT_GE(station.answersSent(), 10u * 2000u);
}

} // namespace
