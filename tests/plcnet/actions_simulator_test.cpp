// The action endpoints over a real packet socket against the simulator's adapters behind a veth
// pair, per family: after a rename the adapter's stored block differs only in its name field,
// its checksums hold and the next overview shows the new name; identify, pairing and fault
// knobs. Needs root (skipped otherwise); every test removes its namespace and pair.

#include "plcnet/actions_simulator_bed.h"
#include "plcnet/action_messages.h"
#include "plcnet/protoglue/plcnet_protoglue.h"
#include "plcnet/queued_call.h"

#include "common/logging.h"
#include "engine/devicetasks/device_name_field.h"
#include "engine/packet/mac_text.h"
#include "tools/plcsim/parameter_block.h"

#include "getnetworkoverview.pb.h"
#include "identifydevice.pb.h"
#include "pairdevice.pb.h"
#include "setuserdevicename.pb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace {

// The adapters of the scenarios below.
const std::string pantherText = "00:B0:52:60:00:01";
const std::string thunderText = "00:B0:52:60:00:02";
const std::string ghnText = "00:0B:3B:60:00:07";

// Both HomePlug AV adapters share the network name "Home". A rename waits out their restartMs of
// 800 on the real clock.
const std::string homePlugAvScenario = R"({"segments": [{"adapters": [
  {"mac": "00:B0:52:60:00:01", "family": "panther", "deviceName": "Hall", "networkName": "Home", "restartMs": 800},
  {"mac": "00:B0:52:60:00:02", "family": "thunder", "role": "remote", "deviceName": "Desk", "networkName": "Home",
   "restartMs": 800}]}]})";
// The password each G.hn test passes to start, so the adapter accepts the writes.
const std::string ghnScenario = R"({"segments": [{"adapters": [
  {"mac": "00:0B:3B:60:00:07", "family": "ghn", "deviceName": "Study", "lcmpPassword": "bed-password"}]}]})";

class ActionsOverSimulatorTest : public VethNamespaceTest {
protected:
    // Must be called before anything else in a test, since bed and glue stay empty until then. The
    // bed is built first so the simulation thread is already serving when the glue opens its
    // socket on the outer end.
    void start(const std::string& scenario, bool ghn, const std::string& password)
    {
        bed = std::make_unique<SimulatorBed>(net(), scenario);
        glue = std::make_unique<plcnetProtoGlue>(net().outerName(), ghn, "", "", password);
    }
    // Releases the glue, then the bed, then the namespace. The bed's socket and thread must be
    // gone before VethNamespaceTest::TearDown removes the pair they use.
    void TearDown() override
    {
        glue.reset();
        bed.reset();
        VethNamespaceTest::TearDown();
    }

    // A status other than 200 is recorded as a failure but the test goes on. The answer is
    // protobuf bytes.
    std::string callEndpoint(const std::string& name, const std::string& request)
    {
        std::string response;
        EXPECT_EQ(callQueued(*glue, name, request, response, false), 200);
        return response;
    }

    // The user device name the overview reports for this adapter ("<absent>" when not listed).
    std::string overviewName(const std::string& macText)
    {
        // Both sides are compared in macToString's form, so the scenario's text can be in any form
        // parseMac accepts.
        std::string response;
        glue->getNetworkOverview("", response, false);
        plcnet::api::GetNetworkOverview overview;
        EXPECT_TRUE(overview.ParseFromString(response));
        const std::string wanted = macToString(parseMac(macText), "");
        for (const auto& device : overview.network().devices())
            if (device.mac_address() == wanted)
                return device.user_device_name();
        return "<absent>";
    }

    // Copies the parameter block out of the stored module under the bed's lock. The optional
    // result is dereferenced, so the family must have a block.
    plcsim::Bytes storedBlock(const std::string& macText)
    {
        return bed->withAdapter(macText, [](plcsim::SimAdapter& adapter) {
            return *plcsim::parameterBlockOf(adapter.family(), adapter.storedModule);
        });
    }

    std::unique_ptr<SimulatorBed> bed;
    std::unique_ptr<plcnetProtoGlue> glue;
};

TEST_F(ActionsOverSimulatorTest, HomePlugAvRenameChangesOnlyTheNameFieldAndShowsInTheNextOverview)
{
    start(homePlugAvScenario, false, "unused");
    ASSERT_EQ(overviewName(thunderText), "Desk");
    struct Family {
        std::string macText;
        std::size_t alsoChangedFrom, alsoChangedLength; // the block checksum of Thunder
    };
    // Thunder's block may also change in bytes 8 to 11. For Panther, a length of 0 makes that
    // range empty, so only the name field may differ.
    for (const Family& family : {Family{thunderText, 8, 4}, Family{pantherText, 0, 0}}) {
        SCOPED_TRACE(family.macText);
        const plcsim::Bytes before = storedBlock(family.macText);
        // The Ω makes the name multi-byte in UTF-8.
        const std::string response = callEndpoint("SetUserDeviceName", renameBody(family.macText, "Cellar Ω"));
        ASSERT_EQ(resultOf<plcnet::api::SetUserDeviceNameResponse>(response),
                  plcnet::api::SetUserDeviceNameResponse::SUCCESS);

        const plcsim::Bytes after = storedBlock(family.macText);
        ASSERT_EQ(after.size(), before.size());
        // Every byte outside the name field and the allowed range must keep its old value. For
        // Thunder, bytes 8 to 11 are allowed to change.
        for (std::size_t i = 0; i < after.size(); ++i) {
            const bool inName = i >= HomePlugAvTasks::deviceNameOffset &&
                                i < HomePlugAvTasks::deviceNameOffset + HomePlugAvTasks::deviceNameLength;
            const bool inChecksum =
                i >= family.alsoChangedFrom && i < family.alsoChangedFrom + family.alsoChangedLength;
            if (!inName && !inChecksum) {
                ASSERT_EQ(after[i], before[i]) << "byte " << i;
            }
        }
        // The stored checksums must hold, and the adapter must have restarted once and now run
        // under the new name.
        bed->withAdapter(family.macText, [](plcsim::SimAdapter& adapter) {
            EXPECT_TRUE(plcsim::moduleChecksumsValid(adapter.family(), adapter.storedModule));
            EXPECT_EQ(adapter.counters.restarts, 1u);
            EXPECT_EQ(adapter.deviceName(), "Cellar Ω") << "the restarted adapter runs with the new block";
        });
        EXPECT_EQ(overviewName(family.macText), "Cellar Ω");
    }
}

TEST_F(ActionsOverSimulatorTest, GhnRenameShowsInTheNextOverview)
{
    start(ghnScenario, true, "bed-password");
    ASSERT_EQ(overviewName(ghnText), "Study");
    // 70 'L' characters plus " long name" gives an 80-character name, which the G.hn overview must
    // report in full.
    const std::string name = std::string(70, 'L') + " long name";
    const std::string response = callEndpoint("SetUserDeviceName", renameBody(ghnText, name));
    EXPECT_EQ(resultOf<plcnet::api::SetUserDeviceNameResponse>(response),
              plcnet::api::SetUserDeviceNameResponse::SUCCESS);
    EXPECT_EQ(overviewName(ghnText), name);
}

// Repeated renames to the name an adapter already has wear no flash and restart nothing.
TEST_F(ActionsOverSimulatorTest, RenamesToTheCurrentNameCommitNothingAndRestartNothing)
{
    struct Family {
        std::string scenario;
        bool ghn;
        std::string macText, name;
    };
    // Each family gets its own bed and glue from start, and renames to the name its scenario
    // already gives it.
    for (const Family& family :
         {Family{homePlugAvScenario, false, thunderText, "Desk"},
          Family{homePlugAvScenario, false, pantherText, "Hall"}, Family{ghnScenario, true, ghnText, "Study"}}) {
        SCOPED_TRACE(family.macText);
        // HomePlug AV ignores the password, so one value serves all three families.
        start(family.scenario, family.ghn, "bed-password");
        for (int repeat = 0; repeat < 3; ++repeat) {
            const std::string response = callEndpoint("SetUserDeviceName", renameBody(family.macText, family.name));
            EXPECT_EQ(resultOf<plcnet::api::SetUserDeviceNameResponse>(response),
                      plcnet::api::SetUserDeviceNameResponse::SUCCESS);
        }
        // Zero commits and zero restarts after three renames to the same name.
        bed->withAdapter(family.macText, [&](plcsim::SimAdapter& adapter) {
            EXPECT_EQ(adapter.counters.commits, 0u);
            EXPECT_EQ(adapter.counters.restarts, 0u);
            EXPECT_EQ(adapter.deviceName(), family.name);
        });
        // Reset here so the next family's start begins with a fresh simulation. TearDown then
        // finds both already empty.
        glue.reset();
        bed.reset();
    }
}

TEST_F(ActionsOverSimulatorTest, IdentifyPulsesTheAdapterUntilStopped)
{
    start(homePlugAvScenario, false, "unused");
    const std::string started =
        callEndpoint("IdentifyDeviceStart", macBody<plcnet::api::IdentifyDeviceStart>(pantherText));
    ASSERT_EQ(resultOf<plcnet::api::IdentifyDeviceResponse>(started), plcnet::api::IdentifyDeviceResponse::SUCCESS);
    // Three passes take pulsesLeft from 120 to 117.
    for (int pass = 0; pass < 3; ++pass)
        glue->pulseBlinkingDevices();
    EXPECT_EQ(glue->blinkState(parseMac(pantherText))->pulsesLeft, 117);
    EXPECT_EQ(glue->blinkState(parseMac(pantherText))->failures, 0);

    callEndpoint("IdentifyDeviceStop", macBody<plcnet::api::IdentifyDeviceStop>(pantherText));
    // After the stop this pass reaches no adapter, so Panther stays at 3 pulses and Thunder, never
    // started, at 0.
    glue->pulseBlinkingDevices();
    bed->withAdapter(pantherText, [](plcsim::SimAdapter& adapter) { EXPECT_EQ(adapter.counters.identifyPulses, 3u); });
    bed->withAdapter(thunderText, [](plcsim::SimAdapter& adapter) { EXPECT_EQ(adapter.counters.identifyPulses, 0u); });
}

TEST_F(ActionsOverSimulatorTest, GhnIdentifyAndPairingReachTheAdapter)
{
    start(ghnScenario, true, "bed-password");
    callEndpoint("IdentifyDeviceStart", macBody<plcnet::api::IdentifyDeviceStart>(ghnText));
    bed->withAdapter(ghnText, [](plcsim::SimAdapter& adapter) { EXPECT_TRUE(adapter.identifyActive); });
    callEndpoint("IdentifyDeviceStop", macBody<plcnet::api::IdentifyDeviceStop>(ghnText));
    const std::string paired = callEndpoint("PairDeviceStart", macBody<plcnet::api::PairDeviceStart>(ghnText));
    EXPECT_EQ(resultOf<plcnet::api::PairDeviceResponse>(paired), plcnet::api::PairDeviceResponse::SUCCESS);
    bed->withAdapter(ghnText, [](plcsim::SimAdapter& adapter) {
        EXPECT_FALSE(adapter.identifyActive);
        // One write for the start and one for the stop.
        EXPECT_EQ(adapter.counters.identifyWrites, 2u);
        EXPECT_EQ(adapter.counters.pairingStarted, 1u);
    });
}

TEST_F(ActionsOverSimulatorTest, PairingStartsOnTheNamedAdapterOnly)
{
    start(homePlugAvScenario, false, "unused");
    const std::string response = callEndpoint("PairDeviceStart", macBody<plcnet::api::PairDeviceStart>(thunderText));
    EXPECT_EQ(resultOf<plcnet::api::PairDeviceResponse>(response), plcnet::api::PairDeviceResponse::SUCCESS);
    bed->withAdapter(thunderText, [](plcsim::SimAdapter& adapter) { EXPECT_EQ(adapter.counters.pairingStarted, 1u); });
    bed->withAdapter(pantherText, [](plcsim::SimAdapter& adapter) { EXPECT_EQ(adapter.counters.pairingStarted, 0u); });
}

TEST_F(ActionsOverSimulatorTest, SlowAdapterIsStillRenamed)
{
    // Every answer from this adapter comes 120 ms late; the rename must still succeed.
    start(R"({"segments": [{"adapters": [{"mac": "00:B0:52:60:00:02", "family": "thunder", "restartMs": 800,
              "faults": {"delayMs": 120}}]}]})",
          false, "unused");
    const std::string response = callEndpoint("SetUserDeviceName", renameBody(thunderText, "Patient"));
    EXPECT_EQ(resultOf<plcnet::api::SetUserDeviceNameResponse>(response),
              plcnet::api::SetUserDeviceNameResponse::SUCCESS);
    bed->withAdapter(thunderText,
                     [](plcsim::SimAdapter& adapter) { EXPECT_EQ(adapter.storedDeviceName(), "Patient"); });
}

// label names the instance; faults is JSON put into the adapter's "faults" key; logText must
// appear in the error log.
struct FaultCase {
    const char* label;
    const char* faults;
    const char* logText;
};

// Makes gtest print the label instead of raw struct bytes.
void PrintTo(const FaultCase& c, std::ostream* out)
{
    *out << c.label;
}

class FaultKnobTest : public ActionsOverSimulatorTest, public ::testing::WithParamInterface<FaultCase> {};

// A restart that never completes is not in this table: it takes the full 20 s reboot wait and is
// covered on the in-memory interface.
TEST_P(FaultKnobTest, RenameEndsInUnknownErrorWithoutACommit)
{
    const FaultCase& c = GetParam();
    // The case's fault JSON is spliced in as the value of the Thunder adapter's "faults" key.
    start(std::string(R"({"segments": [{"adapters": [{"mac": "00:B0:52:60:00:02", "family": "thunder",
              "faults": )") +
              c.faults + "}]}]}",
          false, "unused");
    std::ostringstream errors;
    // The error stream is swapped by hand around the single call and restored before the checks
    // run.
    std::ostream* saved = logError.stream;
    logError.stream = &errors;
    const std::string response = callEndpoint("SetUserDeviceName", renameBody(thunderText, "Never"));
    logError.stream = saved;
    EXPECT_EQ(resultOf<plcnet::api::SetUserDeviceNameResponse>(response),
              plcnet::api::SetUserDeviceNameResponse::UNKNOWN_ERROR);
    EXPECT_NE(errors.str().find(c.logText), std::string::npos) << errors.str();
    // In each case the rename ends before anything is committed.
    bed->withAdapter(thunderText, [](plcsim::SimAdapter& adapter) { EXPECT_EQ(adapter.counters.commits, 0u); });
}

// All three faults end at the device-type lookup. The instance name is the case's label.
INSTANTIATE_TEST_SUITE_P(
    Faults, FaultKnobTest,
    ::testing::Values(FaultCase{"malformed", R"({"malformed": true})", "what=\"Fetching device type failed\""},
                      FaultCase{"vanished", R"({"vanishAtMs": 0})", "what=\"Fetching device type failed\""},
                      FaultCase{"lossy", R"({"lossRate": 1.0})", "what=\"Fetching device type failed\""}),
    [](const ::testing::TestParamInfo<FaultCase>& param) { return std::string(param.param.label); });

} // namespace
