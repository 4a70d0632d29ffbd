// The plcnet glue on the in-memory interface (real time) with the simulator's adapters: the
// network overview endpoint end to end through the endpoint table, router attachment, damaged
// adapter text, the G.hn password setting, and the identify pulses of the main loop.

#include "engine/packet/mac_text.h"
#include "engine/simulated_adapters.h"
#include "plcnet/protoglue/plcnet_protoglue.h"
#include "plcnet/queued_call.h"
#include "support/memory_packet_interface.h"

#include "getnetworkoverview.pb.h"

#include <google/protobuf/util/json_util.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace {

using Overview = plcnet::api::GetNetworkOverview;

// Runs plcnetProtoGlue on a MemoryPacketInterface in real-time mode, with SimulatedAdapters
// answering from JSON scenarios, a tamper hook that edits or drops answers, or a scripted
// responder. Each test sets up the adapters first and then builds the glue with `makeGlue`.
// Overview tests call GetNetworkOverview through `callQueued` and parse the JSON back into the
// protobuf message. Identify tests call `startBlinking`, then `pulseBlinkingDevices` once per
// main-loop pass, and read `blinkState` to check the pulse and failure counts.
const MacAddress host = parseMac("02:00:00:00:00:BB");
const MacAddress pantherMac = parseMac("00:B0:52:60:00:01");
const MacAddress thunderMac = parseMac("00:B0:52:60:00:02");

// The local product text "Home Adapter [MT3001;WP]" is expected to split into name "Home Adapter"
// and product id "MT3001"; the bridged MACs are what a router script can point at.
const std::string homePlugAvScenario = R"({"segments": [{"adapters": [
  {"mac": "00:B0:52:60:00:01", "family": "panther", "product": "Home Adapter [MT3001;WP]", "deviceName": "Hall",
   "networkName": "Home", "bridged": ["02:00:00:00:60:01"]},
  {"mac": "00:B0:52:60:00:02", "family": "thunder", "role": "remote", "deviceName": "Desk", "networkName": "Home",
   "bridged": ["02:00:00:00:60:02"]}]}]})";

// The LCMP password here matches the one given to the glue in `GhnReadsUseTheConfiguredPassword`.
const std::string ghnScenario = R"({"segments": [{"adapters": [
  {"mac": "30:D3:2D:60:00:01", "family": "ghn", "deviceName": "Study", "ipv4": "192.0.2.61",
   "lcmpPassword": "configured-secret"}]}]})";

// Failure to parse is reported with the raw JSON, and the returned message may be partly filled.
Overview parseJson(const std::string& json)
{
    Overview overview;
    EXPECT_TRUE(google::protobuf::util::JsonStringToMessage(json, &overview).ok()) << json;
    return overview;
}

class PlcnetGlueTest : public testing::Test {
protected:
    // Replaces any earlier glue, which is the instance that `overviewJson` and the blink calls
    // use.
    plcnetProtoGlue& makeGlue(bool isGhn, const std::string& script = "", const std::string& password = "")
    {
        glue = std::make_unique<plcnetProtoGlue>(&net, isGhn, "", script, password);
        return *glue;
    }

    // Calls the endpoint through the table, as the router does.
    std::string overviewJson()
    {
        std::string response;
        // The final `true` asks for a JSON response, while `false` (as in
        // `EmptyNetworkAnswersAnEmptyMessage`) asks for binary; both must return status 200.
        EXPECT_EQ(callQueued(*glue, "GetNetworkOverview", "", response, true), 200);
        return response;
    }

    std::string writeScript(const std::string& output)
    {
        // `mkstemp` only reserves a unique name; the file is then rewritten as a script that
        // echoes `output` in single quotes, so `output` must not contain a single quote.
        char path[] = "/tmp/router-script-XXXXXX";
        const int fd = mkstemp(path);
        close(fd);
        std::ofstream(path) << "#!/bin/sh\necho '" << output << "'\n";
        chmod(path, 0700);
        scriptPath = path;
        return scriptPath;
    }

    void TearDown() override
    {
        // The glue is released before its script is removed.
        glue.reset();
        if (!scriptPath.empty())
            unlink(scriptPath.c_str());
    }

    MemoryPacketInterface net{{host}, MemoryPacketInterface::ClockMode::realTime};
    std::unique_ptr<plcnetProtoGlue> glue;
    std::string scriptPath;
};

TEST_F(PlcnetGlueTest, OverviewDescribesTheNetwork)
{
    SimulatedAdapters adapters(net, homePlugAvScenario);
    makeGlue(false);
    const std::string json = overviewJson();
    ASSERT_FALSE(json.empty());
    // The JSON response ends with a newline.
    EXPECT_EQ(json.back(), '\n');
    const Overview overview = parseJson(json);
    ASSERT_EQ(overview.network().devices_size(), 2);
    const auto& local = overview.network().devices(0);
    EXPECT_EQ(local.mac_address(), "00B052600001");
    EXPECT_EQ(local.topology(), Overview::Device::LOCAL);
    EXPECT_EQ(local.technology(), Overview::Device::HPAV_PANTHER);
    EXPECT_EQ(local.product_name(), "Home Adapter");
    EXPECT_EQ(local.product_id(), "MT3001");
    EXPECT_EQ(local.friendly_version(), "1.5.0.00");
    EXPECT_EQ(local.user_device_name(), "Hall");
    EXPECT_FALSE(local.attached_to_router());
    const auto& remote = overview.network().devices(1);
    EXPECT_EQ(remote.mac_address(), "00B052600002");
    EXPECT_EQ(remote.topology(), Overview::Device::REMOTE);
    EXPECT_EQ(remote.technology(), Overview::Device::HPAV_THUNDERBOLT);
    EXPECT_EQ(remote.friendly_version(), "4.1.0.00");
    ASSERT_EQ(overview.network().data_rates_size(), 2);
    EXPECT_DOUBLE_EQ(overview.network().data_rates(0).tx_rate(), 105.0);
}

TEST_F(PlcnetGlueTest, EmptyNetworkAnswersAnEmptyMessage)
{
    makeGlue(false);
    // A network with no adapters gives an empty message: `{}` in JSON and zero bytes in binary,
    // because a protobuf message with no fields set serializes to nothing.
    EXPECT_EQ(overviewJson(), "{}\n");
    std::string binary;
    EXPECT_EQ(callQueued(*glue, "GetNetworkOverview", "", binary, false), 200);
    EXPECT_TRUE(binary.empty());
}

TEST_F(PlcnetGlueTest, RouterScriptMarksTheAdapterThatBridgesTheRouter)
{
    SimulatedAdapters adapters(net, homePlugAvScenario);
    // The script prints the remote's bridged MAC followed by extra words, and only the remote
    // should be marked as attached to the router.
    makeGlue(false, writeScript("02:00:00:00:60:02 via eth0"));
    const Overview overview = parseJson(overviewJson());
    ASSERT_EQ(overview.network().devices_size(), 2);
    EXPECT_FALSE(overview.network().devices(0).attached_to_router());
    EXPECT_TRUE(overview.network().devices(1).attached_to_router());
}

TEST_F(PlcnetGlueTest, RouterScriptThatCannotStartLeavesTheOverviewIntact)
{
    SimulatedAdapters adapters(net, homePlugAvScenario);
    makeGlue(false, "/nonexistent/router-script");
    EXPECT_EQ(parseJson(overviewJson()).network().devices_size(), 2);
}

TEST_F(PlcnetGlueTest, AdapterTextThatIsNotUtf8DoesNotEmptyTheAnswer)
{
    SimulatedAdapters adapters(net, homePlugAvScenario);
    // The remote's version answer carries a byte that is not UTF-8.
    adapters.setTamper([](std::vector<std::uint8_t>& answer) {
        // Picks answers by bytes 15 and 16 and by the source MAC at offset 6; returning true keeps
        // every answer, including the edited one.
        if (answer[15] == 0x01 && answer[16] == 0xA0 && MacAddress::fromBytes(answer.data() + 6) == thunderMac)
            answer[23] = 0xFF;
        return true;
    });
    makeGlue(false);
    const Overview overview = parseJson(overviewJson());
    ASSERT_EQ(overview.network().devices_size(), 2);
    // `rfind(…, 0) == 0` tests a prefix: the invalid byte must come back as U+FFFD (EF BF BD in
    // UTF-8) rather than emptying the whole answer.
    EXPECT_EQ(overview.network().devices(1).full_version().rfind("\xEF\xBF\xBD", 0), 0u);
    EXPECT_EQ(overview.network().devices(0).user_device_name(), "Hall");
}

TEST_F(PlcnetGlueTest, GhnReadsUseTheConfiguredPassword)
{
    SimulatedAdapters adapters(net, ghnScenario);
    makeGlue(true, "", "configured-secret");
    const Overview overview = parseJson(overviewJson());
    ASSERT_EQ(overview.network().devices_size(), 1);
    EXPECT_EQ(overview.network().devices(0).technology(), Overview::Device::GHN_SPIRIT);
    EXPECT_EQ(overview.network().devices(0).user_device_name(), "Study");
    EXPECT_EQ(overview.network().devices(0).ipv4_address(), "192.0.2.61");
}

TEST_F(PlcnetGlueTest, PulsesThatAreNeverConfirmedEndTheIdentificationAfterThreePasses)
{
    SimulatedAdapters adapters(net, homePlugAvScenario);
    // Returning false drops every answer whose bytes 15 and 16 are 0xBD and 0xA0; all other
    // answers pass through.
    adapters.setTamper([](std::vector<std::uint8_t>& answer) { return !(answer[15] == 0xBD && answer[16] == 0xA0); });
    makeGlue(false);
    glue->startBlinking(pantherMac);
    glue->pulseBlinkingDevices();
    glue->pulseBlinkingDevices();
    ASSERT_TRUE(glue->blinkState(pantherMac).has_value());
    // A pass lowers the count from 120 even when the pulse is not confirmed, so two passes leave
    // 118 with two failures; the third failure removes the entry.
    EXPECT_EQ(glue->blinkState(pantherMac)->pulsesLeft, 118);
    EXPECT_EQ(glue->blinkState(pantherMac)->failures, 2);
    glue->pulseBlinkingDevices();
    EXPECT_FALSE(glue->blinkState(pantherMac).has_value());
    // Two requests per pass, none answered.
    EXPECT_EQ(adapters.adapter("00:B0:52:60:00:01").counters.identifyPulses, 6u);
}

TEST_F(PlcnetGlueTest, ConfirmedPulsesCountDownAndASuccessClearsFailures)
{
    SimulatedAdapters adapters(net, homePlugAvScenario);
    bool drop = true;
    // `drop` is captured by reference, so setting it to false later takes effect on the next pass.
    adapters.setTamper([&](std::vector<std::uint8_t>& answer) { return !(drop && answer[15] == 0xBD); });
    makeGlue(false);
    glue->startBlinking(thunderMac);
    glue->pulseBlinkingDevices();
    EXPECT_EQ(glue->blinkState(thunderMac)->failures, 1);
    drop = false;
    glue->pulseBlinkingDevices();
    EXPECT_EQ(glue->blinkState(thunderMac)->pulsesLeft, 118);
    EXPECT_EQ(glue->blinkState(thunderMac)->failures, 0);
    // Starting again on a device that is already blinking resets the count to 120.
    glue->startBlinking(thunderMac);
    EXPECT_EQ(glue->blinkState(thunderMac)->pulsesLeft, 120);
    glue->stopBlinking(thunderMac);
    EXPECT_FALSE(glue->blinkState(thunderMac).has_value());
}

TEST_F(PlcnetGlueTest, ErrorConfirmationFollowedByAGoodOneCountsAsSuccess)
{
    // Answers only frames whose bytes 15 and 16 are 0xBC and 0xA0, and returns two replies from
    // the panther adapter to the host.
    net.setResponder([](const SentFrame& sent) {
        std::vector<ScriptedAnswer> answers;
        if (sent.bytes[15] != 0xBC || sent.bytes[16] != 0xA0)
            return answers;
        std::vector<std::uint8_t> answer(60, 0);
        host.copyTo(answer.data());
        pantherMac.copyTo(answer.data() + 6);
        answer[12] = 0x88;
        answer[13] = 0xE1;
        answer[15] = 0xBD;
        answer[16] = 0xA0;
        answer[18] = 0xB0;
        answer[19] = 0x52;
        answer[20] = 1;
        // `push_back` copies the frame, so the first reply keeps byte 20 at 1 and the second has
        // 0; the two values (5 and 10) set the order of the replies.
        answers.push_back({answer, 5});
        answer[20] = 0;
        answers.push_back({answer, 10});
        return answers;
    });
    makeGlue(false);
    glue->startBlinking(pantherMac);
    glue->pulseBlinkingDevices();
    // With the second reply counted, one pass yields one confirmed pulse (119 left) and no
    // failure.
    EXPECT_EQ(glue->blinkState(pantherMac)->failures, 0);
    EXPECT_EQ(glue->blinkState(pantherMac)->pulsesLeft, 119);
}

TEST_F(PlcnetGlueTest, EmptyBlinkingTableSendsNothing)
{
    makeGlue(false);
    glue->pulseBlinkingDevices();
    // No blinking devices means a pass sends no frames at all.
    EXPECT_TRUE(net.sentFrames().empty());
}

} // namespace
