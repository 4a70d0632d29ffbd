// An adapter that vanishes in the middle of SetUserDeviceName, at moments spread over the whole
// read-modify-write-commit exchange, and comes back later. Whatever the moment, the answer may not claim a
// rename that was not stored, the stored parameter block stays whole (checksums, product and network name
// untouched) and holds either the old or the new name, and once the adapter is back the overview shows a
// name it holds. Runs the simulator's adapters behind a veth pair (root only).

#include "plcnet/actions_simulator_bed.h"
#include "plcnet/protoglue/plcnet_protoglue.h"
#include "plcnet/queued_call.h"

#include "common/logging.h"
#include "tools/plcsim/parameter_block.h"

#include "getnetworkoverview.pb.h"
#include "setuserdevicename.pb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

struct VanishCase {
    const char* family;
    const char* macText;
    const char* apiMac;
    int vanishAtMs;
};

void PrintTo(const VanishCase& c, std::ostream* out)
{
    *out << c.family << " at " << c.vanishAtMs << " ms";
}

// Counted from the simulator's start; each answer is 40 ms late, so a rename spans a few hundred ms.
constexpr int answerDelayMs = 40;
constexpr int absentForMs = 1500;

class RenameVanishTest : public VethNamespaceTest, public testing::WithParamInterface<VanishCase> {
protected:
    void TearDown() override
    {
        glue.reset();
        bed.reset();
        VethNamespaceTest::TearDown();
    }

    std::string scenario(const VanishCase& c) const
    {
        return std::string(R"({"segments": [{"adapters": [{"mac": ")") + c.macText + R"(", "family": ")" + c.family +
               R"(", "product": "Shelf [MT9]", "deviceName": "Old name", "networkName": "Home", "restartMs": 300,
               "faults": {"delayMs": )" +
               std::to_string(answerDelayMs) + R"(, "vanishAtMs": )" + std::to_string(c.vanishAtMs) +
               R"(, "returnAtMs": )" + std::to_string(c.vanishAtMs + absentForMs) + "}}]}]}";
    }

    // The user device name the overview reports ("<absent>" when the adapter is not listed).
    std::string overviewName(const std::string& apiMac)
    {
        std::string response;
        glue->getNetworkOverview("", response, false);
        plcnet::api::GetNetworkOverview overview;
        EXPECT_TRUE(overview.ParseFromString(response));
        for (const auto& device : overview.network().devices()) {
            if (device.mac_address() == apiMac)
                return device.user_device_name();
        }
        return "<absent>";
    }

    std::unique_ptr<SimulatorBed> bed;
    std::unique_ptr<plcnetProtoGlue> glue;
};

TEST_P(RenameVanishTest, NoClaimedRenameWithoutItAndTheStoredBlockStaysWhole)
{
    const VanishCase& c = GetParam();
    applyLogLevel("off");
    const auto started = std::chrono::steady_clock::now();
    bed = std::make_unique<SimulatorBed>(net(), scenario(c));
    glue = std::make_unique<plcnetProtoGlue>(net().outerName(), false, "", "", "unused");

    plcnet::api::SetUserDeviceName request;
    request.set_mac_address(c.macText);
    request.set_user_device_name("New name");
    std::string response;
    ASSERT_EQ(callQueued(*glue, "SetUserDeviceName", request.SerializeAsString(), response, false), 200);
    plcnet::api::SetUserDeviceNameResponse answer;
    ASSERT_TRUE(answer.ParseFromString(response));
    const bool claimed = answer.result() == plcnet::api::SetUserDeviceNameResponse::SUCCESS;

    // Wait until the adapter is back and any restart it began is over.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(c.vanishAtMs + absentForMs + 600));
    const auto [stored, valid, fields] = bed->withAdapter(c.macText, [&](plcsim::SimAdapter& adapter) {
        adapter.settle(plcsim::Clock::now());
        const auto block = plcsim::parameterBlockOf(adapter.family(), adapter.storedModule);
        return std::make_tuple(adapter.storedDeviceName(),
                               plcsim::moduleChecksumsValid(adapter.family(), adapter.storedModule),
                               block ? plcsim::readParameterBlock(*block) : plcsim::ParameterBlockFields{});
    });
    EXPECT_TRUE(valid) << "the stored parameter block is damaged";
    EXPECT_EQ(fields.product, "Shelf [MT9]");
    EXPECT_EQ(fields.networkName, "Home");
    EXPECT_TRUE(stored == "Old name" || stored == "New name") << stored;
    if (claimed) {
        EXPECT_EQ(stored, "New name") << "success claimed, but the new name was not stored";
    }
    RecordProperty("outcome", std::string(claimed ? "renamed" : "refused") + ", stored " + stored);

    // Back on the network, the adapter is listed with the name it stored, or, after a refused rename whose
    // write reached it but whose commit did not, with the written name its working copy holds until it
    // restarts (nothing can reach an adapter that is gone to undo the write).
    std::string shown;
    for (int round = 0; round < 5 && shown != stored; ++round)
        shown = overviewName(c.apiMac);
    if (claimed || shown != "New name") {
        EXPECT_EQ(shown, stored);
    }
    applyLogLevel("INFO");
}

std::vector<VanishCase> vanishMoments()
{
    std::vector<VanishCase> cases;
    for (const int at : {60, 100, 130, 160, 190, 220, 250, 400}) {
        cases.push_back({"thunder", "00:B0:52:61:00:02", "00B052610002", at});
        cases.push_back({"panther", "00:B0:52:61:00:01", "00B052610001", at});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Moments, RenameVanishTest, testing::ValuesIn(vanishMoments()),
                         [](const testing::TestParamInfo<VanishCase>& param) {
                             return std::string(param.param.family) + "_at_" + std::to_string(param.param.vanishAtMs) +
                                    "ms";
                         });

} // namespace
