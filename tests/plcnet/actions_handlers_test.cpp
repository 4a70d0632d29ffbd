// The four action endpoints of plcnetProtoGlue against the simulator's adapters on the in-memory
// interface (real time): results, log lines, the blinking table, which adapter gets what, and
// bad request bodies.

#include "plcnet/action_messages.h"
#include "plcnet/protoglue/plcnet_protoglue.h"
#include "plcnet/queued_call.h"

#include "common/logging.h"
#include "engine/packet/mac_text.h"
#include "engine/simulated_adapters.h"
#include "support/failure_reason.h"

#include "identifydevice.pb.h"
#include "pairdevice.pb.h"
#include "setuserdevicename.pb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>
#include <tuple>

namespace {

// The local station's own MAC on the in-memory interface. The texts below are the scenario
// adapters' addresses. nobodyText matches no adapter in either scenario, so requests sent to it
// are never answered.
const MacAddress local = parseMac("02:00:00:00:00:BB");
const std::string pantherText = "00:B0:52:50:00:01";
const std::string thunderText = "00:B0:52:50:00:02";
const std::string ghnText = "00:0B:3B:50:00:07";
const std::string nobodyText = "00:B0:52:50:00:99";

// Two HomePlug AV adapters on one segment, named "Hall" and "Desk". The rename tests run on the
// real clock, so they sit through each adapter's restartMs of 600.
const std::string homePlugAvScenario = R"({"segments": [{"adapters": [
  {"mac": "00:B0:52:50:00:01", "family": "panther", "deviceName": "Hall", "restartMs": 600},
  {"mac": "00:B0:52:50:00:02", "family": "thunder", "role": "remote", "deviceName": "Desk", "restartMs": 600}]}]})";
// The G.hn adapter's lcmpPassword is the one GhnActionsTest hands to the glue and differs from the
// one GhnWrongPasswordTest uses.
const std::string ghnScenario = R"({"segments": [{"adapters": [
  {"mac": "00:0B:3B:50:00:07", "family": "ghn", "deviceName": "Study", "lcmpPassword": "configured-pw"}]}]})";

// Collects the ERROR channel for the life of the object.
class ErrorLog {
public:
    // Points logError at the in-memory buffer and keeps the earlier stream for the destructor.
    // Nested ErrorLogs must therefore end in reverse order of creation, or the wrong stream is put
    // back.
    ErrorLog() : saved(logError.stream) { logError.stream = &lines; }
    ~ErrorLog() { logError.stream = saved; }
    // Deleted so that exactly one object restores the saved stream.
    ErrorLog(const ErrorLog&) = delete;
    ErrorLog& operator=(const ErrorLog&) = delete;
    // Everything written to the ERROR channel since this object was built.
    std::string text() const { return lines.str(); }

private:
    std::ostream* saved;
    std::ostringstream lines;
};

class ActionsTest : public ::testing::Test {
protected:
    // ghn picks the adapter family the glue speaks. password is passed to the glue and, for G.hn,
    // must match the scenario's lcmpPassword.
    ActionsTest(const std::string& scenario, bool ghn, const std::string& password)
        : adapters(net, scenario), glue(&net, ghn, "", "", password)
    {}

    // Clears response and reason first, so text left from an earlier call in the same test cannot
    // satisfy a later check. Returns the HTTP status. With json true the answer is JSON text;
    // otherwise it is protobuf bytes, as test cases parse it with ParseFromString.
    int callEndpoint(const std::string& name, const std::string& request, bool json = false)
    {
        response.clear();
        reason.clear();
        return callQueued(glue, name, request, response, json, &reason);
    }

    // Declared before adapters and glue so that it is built first: both are constructed from it in
    // the initializer list.
    MemoryPacketInterface net{{local}, MemoryPacketInterface::ClockMode::realTime};
    SimulatedAdapters adapters;
    plcnetProtoGlue glue;
    std::string response;
    std::string reason; // the answer's X-Failure-Reason
};

class HomePlugAvActionsTest : public ActionsTest {
protected:
    // The password is not used on HomePlug AV; any text will do.
    HomePlugAvActionsTest() : ActionsTest(homePlugAvScenario, false, "unused") {}
};

class GhnActionsTest : public ActionsTest {
protected:
    // Matches the scenario's lcmpPassword, so every G.hn parameter write is accepted.
    GhnActionsTest() : ActionsTest(ghnScenario, true, "configured-pw") {}
};

TEST_F(HomePlugAvActionsTest, RenameSucceedsForThunderAndPantherAfterTheRestart)
{
    // Both families go through the same endpoint. The restart count of 1 checked below shows each
    // rename restarted its own adapter exactly once.
    for (const std::string& macText : {thunderText, pantherText}) {
        ASSERT_EQ(callEndpoint("SetUserDeviceName", renameBody(macText, "Renamed " + macText)), 200);
        EXPECT_EQ(resultOf<plcnet::api::SetUserDeviceNameResponse>(response),
                  plcnet::api::SetUserDeviceNameResponse::SUCCESS);
        plcsim::SimAdapter& adapter = adapters.adapter(macText);
        EXPECT_EQ(adapter.storedDeviceName(), "Renamed " + macText);
        EXPECT_EQ(adapter.counters.restarts, 1u);
    }
}

TEST_F(HomePlugAvActionsTest, RenameOfARefusedBlockFailsWithTheReasonInTheLogLine)
{
    plcsim::SimAdapter& adapter = adapters.adapter(thunderText);
    // Overwriting the first two bytes of the working module makes the block fail its check. The
    // reason then names the block length field, and nothing is committed.
    adapter.workingModule[0] = 0x01;
    adapter.workingModule[1] = 0x02;
    ErrorLog log;
    // JSON so the body carries the reason too, which must equal the X-Failure-Reason header.
    callEndpoint("SetUserDeviceName", renameBody(thunderText, "Never"), true);
    EXPECT_NE(response.find("UNKNOWN_ERROR"), std::string::npos) << response;
    EXPECT_NE(log.text().find("what=\"Setting device name failed\""), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("does not match"), std::string::npos) << log.text();
    // rfind with position 0 only matches at the start, so this is a prefix check on the reason.
    EXPECT_EQ(reason.rfind("parameter block of adapter 00:B0:52:50:00:02 left unwritten: block length field", 0), 0u)
        << reason;
    EXPECT_EQ(reasonOf(response), reason);
    EXPECT_EQ(adapter.counters.commits, 0u);
}

TEST_F(HomePlugAvActionsTest, SilentOrUnparseableAddressFailsWithFetchingDeviceType)
{
    // nobodyText parses but no adapter answers it. "not a mac" fails to parse, so the request goes
    // to 00:00:00:00:00:00, and the reason carries the parse error in brackets.
    for (const std::string& macText : {nobodyText, std::string("not a mac")}) {
        for (const char* endpoint : {"SetUserDeviceName", "IdentifyDeviceStart", "PairDeviceStart"}) {
            SCOPED_TRACE(std::string(endpoint) + " " + macText);
            ErrorLog log;
            // Cleared per case so the frame count below belongs to this single call.
            net.clearSentFrames();
            callEndpoint(endpoint, renameBody(macText, "x"));
            plcnet::api::SetUserDeviceNameResponse result; // all three share field 1
            ASSERT_TRUE(result.ParseFromString(response));
            EXPECT_EQ(result.result(), plcnet::api::SetUserDeviceNameResponse::UNKNOWN_ERROR);
            EXPECT_NE(log.text().find("event=\"veskapi error\""), std::string::npos) << log.text();
            EXPECT_NE(log.text().find("what=\"Fetching device type failed\""), std::string::npos) << log.text();
            EXPECT_NE(log.text().find(endpoint[0] == 'S'   ? "setUserDeviceName"
                                      : endpoint[0] == 'I' ? "identifyDeviceStart"
                                                           : "pairDeviceStart"),
                      std::string::npos);
            // Three version requests per call, none of them answered, before the device-type
            // lookup gives up.
            EXPECT_EQ(net.sentFrames().size(), 3u) << "three version requests";
            EXPECT_EQ(reason, macText == nobodyText
                                  ? "adapter 00:B0:52:50:00:99 did not answer the version request"
                                  : "adapter 00:00:00:00:00:00 (field macAddress \"not a mac\" is not a MAC address) "
                                    "did not answer the version request");
        }
    }
    // A failed identify start must not leave an entry in the blinking table.
    EXPECT_FALSE(glue.blinkState(parseMac(nobodyText)));
}

TEST_F(HomePlugAvActionsTest, BadBodiesAnswerUnknownErrorAtOnceWithoutTraffic)
{
    // Three 0xFF bytes, which the decoder rejects at byte 0 as carrying no valid field tag.
    const std::string notProtobuf("\xFF\xFF\xFF", 3);
    // A well-formed message whose name bytes the decoder rejects as invalid UTF-8.
    const std::string invalidUtf8Name = renameBody(thunderText, std::string("\xC3\x28", 2));
    const std::string notDecoded = "request body is not a valid plcnet.api.";
    const std::vector<std::tuple<const char*, std::string, std::string>> cases = {
        {"SetUserDeviceName", notProtobuf, notDecoded + "SetUserDeviceName message: no valid field tag at byte 0"},
        {"IdentifyDeviceStart", notProtobuf, notDecoded + "IdentifyDeviceStart message: no valid field tag at byte 0"},
        {"IdentifyDeviceStop", notProtobuf, notDecoded + "IdentifyDeviceStop message: no valid field tag at byte 0"},
        {"PairDeviceStart", notProtobuf, notDecoded + "PairDeviceStart message: no valid field tag at byte 0"},
        {"SetUserDeviceName", invalidUtf8Name,
         notDecoded + "SetUserDeviceName message: field userDeviceName is not valid UTF-8"}};
    // Each bad body is answered with status 200 and a one-line JSON result ending in a newline.
    // The header reason equals the body's reason, and the ERROR channel logs a "Protobuf parsing"
    // event.
    for (const auto& [endpoint, request, why] : cases) {
        SCOPED_TRACE(endpoint);
        ErrorLog log;
        EXPECT_EQ(callEndpoint(endpoint, request, true), 200);
        EXPECT_EQ(response, "{\"result\":\"UNKNOWN_ERROR\",\"reason\":\"" + why + "\"}\n");
        EXPECT_EQ(reason, why);
        EXPECT_NE(log.text().find("event=\"Protobuf parsing\""), std::string::npos) << log.text();
    }
    // Checked after all five cases: no frame reached the network and Thunder keeps its scenario
    // name "Desk".
    EXPECT_TRUE(net.sentFrames().empty());
    EXPECT_EQ(adapters.adapter(thunderText).storedDeviceName(), "Desk");
}

TEST_F(HomePlugAvActionsTest, IdentifyStartFillsTheBlinkingTableAndThePulsePassReachesTheAdapter)
{
    const MacAddress thunder = parseMac(thunderText);
    // The dash-separated lower-case form is accepted and names the same adapter as thunderText.
    ASSERT_EQ(callEndpoint("IdentifyDeviceStart", macBody<plcnet::api::IdentifyDeviceStart>("00-b0-52-50-00-02")), 200);
    EXPECT_EQ(resultOf<plcnet::api::IdentifyDeviceResponse>(response), plcnet::api::IdentifyDeviceResponse::SUCCESS);
    ASSERT_TRUE(glue.blinkState(thunder));
    // A start sets pulsesLeft to 120. Each pulseBlinkingDevices pass takes one, so two passes
    // leave 118.
    EXPECT_EQ(glue.blinkState(thunder)->pulsesLeft, 120);

    glue.pulseBlinkingDevices();
    glue.pulseBlinkingDevices();
    EXPECT_EQ(glue.blinkState(thunder)->pulsesLeft, 118);
    EXPECT_EQ(glue.blinkState(thunder)->failures, 0);
    // Only Thunder is in the blinking table, so the Panther adapter gets no pulses.
    EXPECT_EQ(adapters.adapter(thunderText).counters.identifyPulses, 2u);
    EXPECT_EQ(adapters.adapter(pantherText).counters.identifyPulses, 0u);

    // A second start restarts the count.
    callEndpoint("IdentifyDeviceStart", macBody<plcnet::api::IdentifyDeviceStart>(thunderText));
    EXPECT_EQ(glue.blinkState(thunder)->pulsesLeft, 120);

    // Cleared so the check below only sees frames sent by the stop.
    net.clearSentFrames();
    callEndpoint("IdentifyDeviceStop", macBody<plcnet::api::IdentifyDeviceStop>(thunderText));
    EXPECT_EQ(resultOf<plcnet::api::IdentifyDeviceResponse>(response), plcnet::api::IdentifyDeviceResponse::SUCCESS);
    EXPECT_FALSE(glue.blinkState(thunder));
    EXPECT_TRUE(net.sentFrames().empty()) << "stopping a HomePlug AV identification sends nothing";
    // Thunder is no longer in the table, so this pass adds no pulse and the count stays at 2.
    glue.pulseBlinkingDevices();
    EXPECT_EQ(adapters.adapter(thunderText).counters.identifyPulses, 2u);
}

TEST_F(HomePlugAvActionsTest, IdentifyEndsAfter120PulsesOrThreeFailedPassesInARow)
{
    const MacAddress thunder = parseMac(thunderText);
    const MacAddress panther = parseMac(pantherText);
    callEndpoint("IdentifyDeviceStart", macBody<plcnet::api::IdentifyDeviceStart>(thunderText));
    callEndpoint("IdentifyDeviceStart", macBody<plcnet::api::IdentifyDeviceStart>(pantherText));
    // The Panther adapter stops confirming its pulses.
    adapters.setTamper([](std::vector<std::uint8_t>& frame) {
        return !(frame[15] == 0xBD && frame[16] == 0xA0 && frame[11] == 0x01);
    });
    // Each failed pass adds one to failures: 1 after pass 1, 2 after pass 2. The third failure in
    // a row removes the entry, so it is checked only after the loop.
    for (int pass = 1; pass <= 3; ++pass) {
        glue.pulseBlinkingDevices();
        if (pass < 3) {
            ASSERT_TRUE(glue.blinkState(panther));
            EXPECT_EQ(glue.blinkState(panther)->failures, pass);
        }
    }
    EXPECT_FALSE(glue.blinkState(panther)) << "three failed passes in a row end the identification";
    // Thunder kept answering. Passes 4 to 120 bring its total to 120 pulses, pulsesLeft reaches 0
    // and its entry is dropped.
    for (int pass = 4; pass <= 120; ++pass)
        glue.pulseBlinkingDevices();
    EXPECT_FALSE(glue.blinkState(thunder));
    EXPECT_EQ(adapters.adapter(thunderText).counters.identifyPulses, 120u);
    // A 121st pass finds no entry, so the pulse count stays at 120.
    glue.pulseBlinkingDevices();
    EXPECT_EQ(adapters.adapter(thunderText).counters.identifyPulses, 120u);
}

TEST_F(HomePlugAvActionsTest, IdentifyStopWithAnEmptyBodySucceedsAndChangesNothing)
{
    callEndpoint("IdentifyDeviceStart", macBody<plcnet::api::IdentifyDeviceStart>(pantherText));
    net.clearSentFrames();
    ErrorLog log;
    // An empty body is a valid protobuf message with every field unset. The stop succeeds, sends
    // nothing, logs nothing and leaves the Panther entry in place.
    callEndpoint("IdentifyDeviceStop", "");
    EXPECT_EQ(resultOf<plcnet::api::IdentifyDeviceResponse>(response), plcnet::api::IdentifyDeviceResponse::SUCCESS);
    EXPECT_TRUE(glue.blinkState(parseMac(pantherText)));
    EXPECT_TRUE(net.sentFrames().empty());
    EXPECT_EQ(log.text(), "");
}

TEST_F(HomePlugAvActionsTest, PairingStartsOnTheNamedAdapterOnly)
{
    callEndpoint("PairDeviceStart", macBody<plcnet::api::PairDeviceStart>(pantherText));
    EXPECT_EQ(resultOf<plcnet::api::PairDeviceResponse>(response), plcnet::api::PairDeviceResponse::SUCCESS);
    EXPECT_EQ(adapters.adapter(pantherText).counters.pairingStarted, 1u);
    EXPECT_EQ(adapters.adapter(thunderText).counters.pairingStarted, 0u);
}

TEST_F(HomePlugAvActionsTest, PairingRefusedByTheAdapterIsReported)
{
    // Every frame is let through. Frames matching the two byte tests get byte 21 set to 1, which
    // the glue reports as a failed HomePlug AV pairing start.
    adapters.setTamper([](std::vector<std::uint8_t>& frame) {
        if (frame[15] == 0x01 && frame[16] == 0x80)
            frame[21] = 1;
        return true;
    });
    ErrorLog log;
    callEndpoint("PairDeviceStart", macBody<plcnet::api::PairDeviceStart>(thunderText));
    EXPECT_EQ(resultOf<plcnet::api::PairDeviceResponse>(response), plcnet::api::PairDeviceResponse::UNKNOWN_ERROR);
    EXPECT_NE(log.text().find("what=\"Starting pairing HPAV failed\""), std::string::npos) << log.text();
}

TEST_F(HomePlugAvActionsTest, RenameWaitsForAPulsePassRunningAtTheSameTime)
{
    callEndpoint("IdentifyDeviceStart", macBody<plcnet::api::IdentifyDeviceStart>(pantherText));
    std::atomic<bool> stop{false};
    std::atomic<int> passes{0};
    // Plays the main loop: up to 200 passes 5 ms apart, so about one second at most, or fewer once
    // stop is set after the rename returns.
    std::thread mainLoop([&] {
        for (int i = 0; i < 200 && !stop; ++i) {
            glue.pulseBlinkingDevices();
            ++passes;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Runs while pulse passes are going on, and must still finish with SUCCESS and store the name.
    callEndpoint("SetUserDeviceName", renameBody(thunderText, "Busy"));
    stop = true;
    mainLoop.join();
    EXPECT_EQ(resultOf<plcnet::api::SetUserDeviceNameResponse>(response),
              plcnet::api::SetUserDeviceNameResponse::SUCCESS);
    EXPECT_EQ(adapters.adapter(thunderText).storedDeviceName(), "Busy");
    // Both must be positive, showing the passes really overlapped the rename and still reached the
    // Panther adapter.
    EXPECT_GT(passes.load(), 0);
    EXPECT_GT(adapters.adapter(pantherText).counters.identifyPulses, 0u);
}

TEST_F(GhnActionsTest, AllFourEndpointsWriteTheirParameterWithTheConfiguredPassword)
{
    plcsim::SimAdapter& device = adapters.adapter(ghnText);
    callEndpoint("SetUserDeviceName", renameBody(ghnText, "G.hn study"));
    EXPECT_EQ(resultOf<plcnet::api::SetUserDeviceNameResponse>(response),
              plcnet::api::SetUserDeviceNameResponse::SUCCESS);
    EXPECT_EQ(device.deviceName(), "G.hn study");

    // Stop comes before any start on purpose: on G.hn it still writes the parameter once.
    callEndpoint("IdentifyDeviceStop", macBody<plcnet::api::IdentifyDeviceStop>(ghnText));
    EXPECT_EQ(resultOf<plcnet::api::IdentifyDeviceResponse>(response), plcnet::api::IdentifyDeviceResponse::SUCCESS);
    EXPECT_EQ(device.counters.identifyWrites, 1u) << "stop writes 0 even without a start";
    callEndpoint("IdentifyDeviceStart", macBody<plcnet::api::IdentifyDeviceStart>(ghnText));
    EXPECT_TRUE(device.identifyActive);
    EXPECT_FALSE(glue.blinkState(parseMac(ghnText))) << "G.hn adapters blink by themselves";
    callEndpoint("IdentifyDeviceStop", macBody<plcnet::api::IdentifyDeviceStop>(ghnText));
    EXPECT_FALSE(device.identifyActive);

    callEndpoint("PairDeviceStart", macBody<plcnet::api::PairDeviceStart>(ghnText));
    EXPECT_EQ(resultOf<plcnet::api::PairDeviceResponse>(response), plcnet::api::PairDeviceResponse::SUCCESS);
    EXPECT_EQ(device.counters.pairingStarted, 1u);
    // No refusal means the configured password was accepted on every write.
    EXPECT_EQ(device.counters.lcmpRefused, 0u);
}

// Only the G.hn stop talks to the adapter, so only it waits for its turn on the main thread.
TEST(IdentifyStopTest, WaitsForTheMainThreadOnlyOnGhn)
{
    for (const bool ghn : {false, true}) {
        SCOPED_TRACE(ghn ? "G.hn" : "HomePlug AV");
        MemoryPacketInterface net{{local}, MemoryPacketInterface::ClockMode::realTime};
        // There are no adapters on this interface; the check only concerns when the answer
        // callback runs.
        plcnetProtoGlue glue(&net, ghn, "", "", "");
        std::string response;
        // -1 means the callback has not been called yet.
        int status = -1;
        // Both families return httpDeferred; the status only ever comes through the callback.
        EXPECT_EQ(call(glue, "IdentifyDeviceStop", "", response, false,
                       [&status](int answer, AnswerText) { status = answer; }),
                  httpDeferred);
        // HomePlug AV: answered before the call returns; G.hn: once the main thread has run it.
        EXPECT_EQ(status, ghn ? -1 : 200);
    }
}

class GhnWrongPasswordTest : public ActionsTest {
protected:
    // Differs from the scenario's lcmpPassword, so the adapter refuses every write.
    GhnWrongPasswordTest() : ActionsTest(ghnScenario, true, "other-password") {}
};

TEST_F(GhnWrongPasswordTest, EveryEndpointFailsWithVeskapiErrorAndNeverLogsThePassword)
{
    for (const char* endpoint : {"SetUserDeviceName", "IdentifyDeviceStart", "IdentifyDeviceStop", "PairDeviceStart"}) {
        SCOPED_TRACE(endpoint);
        ErrorLog log;
        // The same rename body goes to all four endpoints, with JSON answers so the reason can be
        // compared as text.
        callEndpoint(endpoint, renameBody(ghnText, "x"), true);
        // Every endpoint fails with the same reason: the adapter did not confirm the parameter
        // write.
        EXPECT_EQ(response,
                  "{\"result\":\"UNKNOWN_ERROR\",\"reason\":\"G.hn adapter 00:0B:3B:50:00:07 did not confirm "
                  "the parameter write\"}\n");
        EXPECT_NE(log.text().find("event=\"veskapi error\""), std::string::npos) << log.text();
        // The wrong password must appear nowhere in the error log.
        EXPECT_EQ(log.text().find("other-password"), std::string::npos);
    }
    // No write went through, so the scenario name is unchanged.
    EXPECT_EQ(adapters.adapter(ghnText).deviceName(), "Study");
}

} // namespace
