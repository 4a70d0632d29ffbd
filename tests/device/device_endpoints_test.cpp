// Every deviceapi endpoint through the router, against the stand-in bus and device services.

#include "common/httpserver.h"
#include "common/logging.h"
#include "device/protoglue/device_protoglue.h"
#include "running_glue.h"
#include "support/failure_reason.h"
#include "support/http_client.h"
#include "tarni_fake_ubus.h"
#include "tarni_services_fixture.h"

#include "factoryreset.pb.h"
#include "interferencemitigation.pb.h"
#include "ledsettings.pb.h"
#include "notches.pb.h"
#include "setwifiparameters.pb.h"
#include "updatefirmware.pb.h"

using namespace device::api;

namespace {

// Adds to ServicesFixture a RunningGlue on the test's bus socket, created only on first use and so
// after any startAll the test did. It also provides helpers that serialize protobuf requests and a
// captured log that tests search for secrets and error lines.
class DeviceEndpointsTest : public ServicesFixture {
protected:
    // A glue connected to the bus of this test.
    deviceProtoGlue& glue()
    {
        // Made once and kept for the whole test, so calls after stopServices and startServices go
        // to the same glue.
        if (!connectedGlue)
            connectedGlue = std::make_unique<RunningGlue>(socketPath);
        return connectedGlue->glue;
    }

    int route(const std::string& path, const std::string& body, std::string& response)
    {
        // Goes through the glue's router and waits, so the caller gets the final status and body
        // rather than a pending answer.
        return routeAndWait(glue(), path, body, response);
    }

    // Calls the endpoint with a binary request and parses the binary answer into `answer`.
    template <typename Answer>
    int callEndpoint(const std::string& endpoint, const std::string& body, Answer& answer)
    {
        std::string response;
        // Only the binary form of each endpoint goes through here; tests that need a /json path
        // call route directly.
        const int status = route("/deviceapi/v0/" + endpoint, body, response);
        // Only a 200 body is parsed. On any other status the answer keeps its defaults, and the
        // returned status is what the caller must check.
        if (status == 200) {
            EXPECT_TRUE(answer.ParseFromString(response)) << endpoint;
        }
        return status;
    }

    template <typename Answer>
    Answer answerOf(const std::string& endpoint, const std::string& body = "")
    {
        Answer answer;
        // Any status other than 200 is reported as a test failure, and the default-constructed
        // answer is returned anyway.
        EXPECT_EQ(callEndpoint(endpoint, body, answer), 200) << endpoint;
        return answer;
    }

    static std::string wifiRequest(const std::string& ssid, const std::string& key)
    {
        SetWifiParameters request;
        request.set_ssid(ssid);
        request.set_key(key);
        return request.SerializeAsString();
    }

    static std::string ledRequest(LedSettingsSet::Ledstate state)
    {
        LedSettingsSet request;
        request.set_state(state);
        return request.SerializeAsString();
    }

    // Each pair is (start, end) in kHz and becomes one notch, in the given order. Nothing is
    // checked here, so tests can build overlapping or reversed lists on purpose.
    static std::string notchRequest(const std::vector<std::pair<uint32_t, uint32_t>>& ranges)
    {
        NotchesSet request;
        for (const auto& range : ranges) {
            NotchesSet::Notch* notch = request.add_notch_list();
            notch->set_start_freq_khz(range.first);
            notch->set_end_freq_khz(range.second);
        }
        return request.SerializeAsString();
    }

    static std::string profileRequest(const std::string& profile)
    {
        InterferenceMitigationProfileSet request;
        request.set_selected_profile(profile);
        return request.SerializeAsString();
    }

    // Collects log lines during the test. Tests search it with contains, both for secrets that
    // must never appear and for expected error lines.
    CapturedLog log;
    std::unique_ptr<RunningGlue> connectedGlue;
};

TEST_F(DeviceEndpointsTest, EndpointTableOrderAndProtection)
{
    startAll();
    // Names are listed in sorted order together with their protection flag. Every endpoint that
    // sets or starts something needs credentials, while the getters and UpdateFirmwareCheck do
    // not. Comparing the whole vector catches an added endpoint as well as a changed flag.
    const std::vector<std::pair<std::string, bool>> expected = {
        {"FactoryResetStart", true},
        {"InterferenceMitigationProfileGet", false},
        {"InterferenceMitigationProfileSet", true},
        {"LedSettingsGet", false},
        {"LedSettingsSet", true},
        {"NotchesGet", false},
        {"NotchesSet", true},
        {"SetWifiParameters", true},
        {"UpdateFirmwareCheck", false},
        {"UpdateFirmwareStart", true},
    };
    std::vector<std::pair<std::string, bool>> actual;
    // The order of iteration over endpoints is itself compared, so the container must yield names
    // in the sorted order listed above.
    for (const auto& [name, entry] : glue().endpoints)
        actual.emplace_back(name, entry.isProtected);
    EXPECT_EQ(actual, expected);
    // The notch and profile endpoints carry isAvailableLater and LED settings do not. Later tests
    // show these flagged endpoints answering 404 when their powerline object or method is missing.
    EXPECT_TRUE(glue().endpoints.at("NotchesGet").isAvailableLater);
    EXPECT_TRUE(glue().endpoints.at("InterferenceMitigationProfileSet").isAvailableLater);
    EXPECT_FALSE(glue().endpoints.at("LedSettingsGet").isAvailableLater);
}

TEST_F(DeviceEndpointsTest, LedSettingsAreWrittenToEveryLedSectionAndCommittedOnce)
{
    startAll();
    EXPECT_EQ(answerOf<LedSettingsGet>("LedSettingsGet").state(), LedSettingsGet::LED_ON);
    EXPECT_EQ(answerOf<LedSettingsSetResponse>("LedSettingsSet", ledRequest(LedSettingsSet::LED_OFF)).result(),
              LedSettingsSetResponse::SUCCESS);
    // LED_OFF writes disabled=1 into both led_ sections and leaves the plain system section
    // without that option. A single commit of the system package covers both writes.
    const Json::Value state = readState();
    EXPECT_EQ(state["uci"]["system"]["led_power"]["disabled"], "1");
    EXPECT_EQ(state["uci"]["system"]["led_plc"]["disabled"], "1");
    EXPECT_FALSE(state["uci"]["system"]["system"].isMember("disabled"));
    EXPECT_EQ(state["uciCommits"]["system"], 1);
    EXPECT_EQ(answerOf<LedSettingsGet>("LedSettingsGet").state(), LedSettingsGet::LED_OFF);

    std::string json;
    // The JSON form of a getter ignores the body it is sent. It prints the enum value by name and
    // ends the answer with a newline.
    EXPECT_EQ(route("/deviceapi/v0/LedSettingsGet/json", "any body", json), 200);
    EXPECT_EQ(json, "{\"state\":\"LED_OFF\"}\n");
}

TEST_F(DeviceEndpointsTest, WifiPairOnTwoRadiosIsSetAndGuestKept)
{
    startAll();
    EXPECT_EQ(answerOf<SetWifiParametersResponse>("SetWifiParameters", wifiRequest("new net", "new-key-42")).result(),
              SetWifiParametersResponse::SUCCESS);
    // Both default radio sections get the new pair, guest_radio0 keeps its own credentials, and
    // one wireless commit covers both writes.
    const Json::Value wireless = readState()["uci"]["wireless"];
    for (const char* section : {"default_radio0", "default_radio1"}) {
        EXPECT_EQ(wireless[section]["ssid"], "new net") << section;
        EXPECT_EQ(wireless[section]["key"], "new-key-42") << section;
    }
    EXPECT_EQ(wireless["guest_radio0"]["ssid"], "guest");
    EXPECT_EQ(wireless["guest_radio0"]["key"], "guestkey123");
    EXPECT_EQ(readState()["uciCommits"]["wireless"], 1);
    // Neither the new key nor the old one (in the uci answer) shows in any log line, bus client included.
    EXPECT_FALSE(log.contains("new-key-42"));
    EXPECT_FALSE(log.contains("homekey123"));

    // The same credentials again, or the guest's: nothing is written.
    for (const auto& [ssid, key] :
         {std::pair<const char*, const char*>{"new net", "new-key-42"}, {"guest", "guestkey123"}})
        EXPECT_EQ(answerOf<SetWifiParametersResponse>("SetWifiParameters", wifiRequest(ssid, key)).result(),
                  SetWifiParametersResponse::SUCCESS);
    // The count is still the one from the first request, so the repeated home credentials and the
    // guest's pair ended before any commit.
    EXPECT_EQ(readState()["uciCommits"]["wireless"], 1);
}

TEST_F(DeviceEndpointsTest, WifiRequestsRejectedBeforeTheBus)
{
    startAll();
    // An empty body carries no ssid and gives INVALID_SSID. A five-character key is too short and
    // gives INVALID_KEY. Thirty-three characters is past the ssid length the endpoint takes and
    // gives INVALID_SSID. The last body is expected to give UNKNOWN_ERROR.
    const std::vector<std::pair<std::string, SetWifiParametersResponse::Result>> cases = {
        {"", SetWifiParametersResponse::INVALID_SSID},
        {wifiRequest("home", "short"), SetWifiParametersResponse::INVALID_KEY},
        {wifiRequest(std::string(33, 'x'), "long enough"), SetWifiParametersResponse::INVALID_SSID},
        {"\xff\xff\xff", SetWifiParametersResponse::UNKNOWN_ERROR},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(answerOf<SetWifiParametersResponse>("SetWifiParameters", body).result(), expected);
    // No wireless commit was counted, so every case was stopped before the bus. get with default 0
    // covers a package that was never committed at all.
    EXPECT_EQ(readState()["uciCommits"].get("wireless", 0), 0);
}

TEST_F(DeviceEndpointsTest, NothingIsKeptWithoutCommit)
{
    // With commits failing, both setters report UNKNOWN_ERROR.
    startAll({"uci:commit=fail"});
    EXPECT_EQ(answerOf<SetWifiParametersResponse>("SetWifiParameters", wifiRequest("new", "new-key-42")).result(),
              SetWifiParametersResponse::UNKNOWN_ERROR);
    EXPECT_EQ(answerOf<LedSettingsSetResponse>("LedSettingsSet", ledRequest(LedSettingsSet::LED_OFF)).result(),
              LedSettingsSetResponse::UNKNOWN_ERROR);
    // Services are stopped before the state is read. The stored ssid is still home and the LED is
    // still enabled, so the uncommitted writes were not kept.
    stopServices();
    const Json::Value state = readState();
    EXPECT_EQ(state["uci"]["wireless"]["default_radio0"]["ssid"], "home");
    EXPECT_EQ(state["uci"]["system"]["led_power"]["disabled"], "0");
}

TEST_F(DeviceEndpointsTest, FailedSetEndsTheSequenceWithoutCommit)
{
    // A failing set ends the request before any commit, so the wireless commit count stays at 0.
    startAll({"uci:set=fail"});
    EXPECT_EQ(answerOf<SetWifiParametersResponse>("SetWifiParameters", wifiRequest("new", "new-key-42")).result(),
              SetWifiParametersResponse::UNKNOWN_ERROR);
    EXPECT_EQ(readState()["uciCommits"].get("wireless", 0), 0);
}

TEST_F(DeviceEndpointsTest, FirmwareDeploymentAppearsAfterPollsAndCanBeStarted)
{
    startAll();
    // Before any check, start reports UPDATE_NOT_AVAILABLE. The check forces exactly one poll,
    // after which version 2.0.0 is offered, and a second start is then accepted.
    EXPECT_EQ(answerOf<UpdateFirmwareStart>("UpdateFirmwareStart").result(), UpdateFirmwareStart::UPDATE_NOT_AVAILABLE);
    const UpdateFirmwareCheck check = answerOf<UpdateFirmwareCheck>("UpdateFirmwareCheck");
    EXPECT_EQ(check.result(), UpdateFirmwareCheck::UPDATE_AVAILABLE);
    EXPECT_EQ(check.new_firmware_version(), "2.0.0");
    EXPECT_EQ(readState()["fwuagent"]["forcePolls"], 1);
    EXPECT_EQ(answerOf<UpdateFirmwareStart>("UpdateFirmwareStart").result(), UpdateFirmwareStart::UPDATE_STARTED);
    EXPECT_TRUE(readState()["fwuagent"]["accepted"].asBool());
}

TEST_F(DeviceEndpointsTest, FirmwareFailures)
{
    // force_poll fails outright and accept_deployment answers with a value of the wrong type; both
    // map to UNKNOWN_ERROR.
    startAll({"fwuagent:force_poll=fail", "fwuagent:accept_deployment=wrongType"});
    EXPECT_EQ(answerOf<UpdateFirmwareCheck>("UpdateFirmwareCheck").result(), UpdateFirmwareCheck::UNKNOWN_ERROR);
    EXPECT_EQ(answerOf<UpdateFirmwareStart>("UpdateFirmwareStart").result(), UpdateFirmwareStart::UNKNOWN_ERROR);
}

TEST_F(DeviceEndpointsTest, GarbageAnswerIsUnknownError)
{
    // An answer that cannot be read counts as a failure, not as a started update.
    startAll({"fwuagent:accept_deployment=garbage"});
    EXPECT_EQ(answerOf<UpdateFirmwareStart>("UpdateFirmwareStart").result(), UpdateFirmwareStart::UNKNOWN_ERROR);
}

TEST_F(DeviceEndpointsTest, FactoryReset)
{
    startAll();
    EXPECT_EQ(answerOf<FactoryResetStart>("FactoryResetStart").result(), FactoryResetStart::SUCCESS);
    EXPECT_EQ(readState()["factoryResets"], 1);
    // The services are restarted with factorydefault start failing, and the same glue then reports
    // UNKNOWN_ERROR for the reset.
    stopServices();
    startServices({"system.management.factorydefault:start=fail"});
    EXPECT_EQ(answerOf<FactoryResetStart>("FactoryResetStart").result(), FactoryResetStart::UNKNOWN_ERROR);
}

TEST_F(DeviceEndpointsTest, InterferenceMitigationProfiles)
{
    startAll();
    const InterferenceMitigationProfileGet profile =
        answerOf<InterferenceMitigationProfileGet>("InterferenceMitigationProfileGet");
    EXPECT_EQ(profile.selected_profile(), "default");
    ASSERT_EQ(profile.supported_profiles_size(), 2);
    EXPECT_EQ(profile.supported_profiles(1), "compat");
    // Profile names are matched case-sensitively: Compat is refused as BAD_PROFILE, while compat
    // is accepted and becomes current_mode.
    EXPECT_EQ(
        answerOf<InterferenceMitigationProfileSetResponse>("InterferenceMitigationProfileSet", profileRequest("Compat"))
            .result(),
        InterferenceMitigationProfileSetResponse::BAD_PROFILE);
    EXPECT_EQ(
        answerOf<InterferenceMitigationProfileSetResponse>("InterferenceMitigationProfileSet", profileRequest("compat"))
            .result(),
        InterferenceMitigationProfileSetResponse::SUCCESS);
    EXPECT_EQ(readState()["powerline"]["current_mode"], "compat");
}

TEST_F(DeviceEndpointsTest, InterferenceMitigationAbsentWhenOnlyDefaultIsOffered)
{
    // The state is written before startAll so the services offer only the default mode. Both
    // profile endpoints then answer 404 with an empty body, while notches stay reachable.
    Json::Value state;
    state["powerline"]["current_mode"] = "default";
    state["powerline"]["available_modes"][0] = "default";
    writeState(state);
    startAll();
    std::string response;
    EXPECT_EQ(route("/deviceapi/v0/InterferenceMitigationProfileGet", "", response), 404);
    EXPECT_EQ(route("/deviceapi/v0/InterferenceMitigationProfileSet", profileRequest("default"), response), 404);
    EXPECT_EQ(response, "");
    EXPECT_EQ(route("/deviceapi/v0/NotchesGet", "", response), 200);
}

TEST_F(DeviceEndpointsTest, NotchesAreStoredAndSurviveARestart)
{
    startAll();
    // The list is stored as comma-separated ranges. A notch whose start equals its end, here 300
    // to 300, is stored as the single frequency "300".
    EXPECT_EQ(answerOf<NotchesSetResponse>("NotchesSet", notchRequest({{100, 200}, {300, 300}})).result(),
              NotchesSetResponse::SUCCESS);
    EXPECT_EQ(readState()["powerline"]["notches"], "100-200,300");
    // After a restart the list is read back from the stored string, showing that the list is
    // persisted rather than held in the services' memory.
    stopServices();
    startServices();
    const NotchesGet notches = answerOf<NotchesGet>("NotchesGet");
    ASSERT_EQ(notches.notch_list_size(), 2);
    EXPECT_EQ(notches.notch_list(0).end_freq_khz(), 200u);
    EXPECT_EQ(notches.notch_list(1).start_freq_khz(), 300u);

    std::string json;
    // The JSON answer uses camelCase field names, and notches appear in the order they were
    // stored.
    EXPECT_EQ(route("/deviceapi/v0/NotchesGet/json", "", json), 200);
    EXPECT_EQ(json,
              "{\"notchList\":[{\"startFreqKhz\":100,\"endFreqKhz\":200},"
              "{\"startFreqKhz\":300,\"endFreqKhz\":300}]}\n");
}

TEST_F(DeviceEndpointsTest, InvalidNotchesAreRejectedAndNothingIsSent)
{
    startAll();
    // In {100,200},{200,300} the second start equals the previous end, which is not strictly
    // ascending. {100,0} is reported as end smaller than start, not as a zero end, while {0,0},
    // whose end is not smaller, reaches the zero-end check. The last body is expected to give
    // UNKNOWN_ERROR.
    const std::vector<std::pair<std::string, NotchesSetResponse::Result>> cases = {
        {notchRequest({{100, 200}, {200, 300}}), NotchesSetResponse::FREQUENCIES_NOT_STRICTLY_MONOTONOUSLY_ASCENDING},
        {notchRequest({{100, 0}}), NotchesSetResponse::END_FREQUENCY_IS_SMALLER_THAN_START_FREQUENCY},
        {notchRequest({{0, 0}}), NotchesSetResponse::END_FREQUENCY_CANNOT_BE_ZERO},
        {"\x0a\x05\x08", NotchesSetResponse::UNKNOWN_ERROR},
    };
    for (const auto& [body, expected] : cases)
        EXPECT_EQ(answerOf<NotchesSetResponse>("NotchesSet", body).result(), expected);
    // The stored notches are still empty, so no rejected list reached the service.
    EXPECT_EQ(readState()["powerline"]["notches"], "");
}

// The list that could not be read is not reported as an empty one.
TEST_F(DeviceEndpointsTest, WrongTypedNotchAnswerIsUnavailableWithItsReason)
{
    // A notch list is stored and the service answers get_user_notches with a value of the wrong
    // type. The JSON getter answers 503, with a reason naming the object and the method.
    Json::Value state;
    state["powerline"]["notches"] = "100-200";
    writeState(state);
    startAll({"network.powerline:get_user_notches=wrongType"});
    std::string response;
    EXPECT_EQ(route("/deviceapi/v0/NotchesGet/json", "", response), 503);
    EXPECT_EQ(response,
              "{\"reason\":\"service answer not readable: notch list (network.powerline get_user_notches)\"}\n");
}

TEST_F(DeviceEndpointsTest, MissingPowerlineObjectHidesItsEndpoints)
{
    // With the powerline object missing, all four powerline endpoints answer 404 and the log
    // records Not available. LED settings, which need only uci, still work.
    startAll({"network.powerline=missing"});
    std::string response;
    for (const char* endpoint :
         {"NotchesGet", "NotchesSet", "InterferenceMitigationProfileGet", "InterferenceMitigationProfileSet"})
        EXPECT_EQ(route(std::string("/deviceapi/v0/") + endpoint, "", response), 404) << endpoint;
    EXPECT_TRUE(log.contains("endpoint=NotchesGet Error=\"Not available\""));
    EXPECT_EQ(answerOf<LedSettingsGet>("LedSettingsGet").state(), LedSettingsGet::LED_ON);
}

TEST_F(DeviceEndpointsTest, MissingCompatModeMethodHidesProfileEndpointsOnly)
{
    // Only the profile endpoints depend on get_compat_mode; the notch endpoints stay available.
    startAll({"network.powerline:get_compat_mode=missing"});
    std::string response;
    EXPECT_EQ(route("/deviceapi/v0/InterferenceMitigationProfileGet", "", response), 404);
    EXPECT_EQ(route("/deviceapi/v0/NotchesGet", "", response), 200);
}

TEST_F(DeviceEndpointsTest, AnswersPastTheTimeOutAreFailures)
{
    // A slow uci get and a set_user_notches that hangs both end as UNKNOWN_ERROR. The ssid stays
    // home, so the late get led to no write.
    startAll({"uci:get=slow", "network.powerline:set_user_notches=hang"});
    EXPECT_EQ(answerOf<SetWifiParametersResponse>("SetWifiParameters", wifiRequest("new", "new-key-42")).result(),
              SetWifiParametersResponse::UNKNOWN_ERROR);
    EXPECT_EQ(answerOf<NotchesSetResponse>("NotchesSet", notchRequest({{1, 2}})).result(),
              NotchesSetResponse::UNKNOWN_ERROR);
    EXPECT_EQ(readState()["uci"]["wireless"]["default_radio0"]["ssid"], "home");
}

TEST_F(DeviceEndpointsTest, BusAbsentAtStart)
{
    // Nothing is started here, so the bus socket is not served. The binary LED getter answers 503
    // with an empty body, the setters report UNKNOWN_ERROR, and the powerline endpoints are hidden
    // with 404.
    std::string response;
    // No LED state is made up: the reading fails, and says why.
    EXPECT_EQ(route("/deviceapi/v0/LedSettingsGet", "", response), 503);
    EXPECT_EQ(response, "");
    EXPECT_EQ(route("/deviceapi/v0/LedSettingsGet/json", "", response), 503);
    EXPECT_EQ(response, "{\"reason\":\"ubus not reachable (uci get)\"}\n");
    EXPECT_EQ(answerOf<SetWifiParametersResponse>("SetWifiParameters", wifiRequest("new", "new-key-42")).result(),
              SetWifiParametersResponse::UNKNOWN_ERROR);
    EXPECT_EQ(answerOf<FactoryResetStart>("FactoryResetStart").result(), FactoryResetStart::UNKNOWN_ERROR);
    EXPECT_EQ(route("/deviceapi/v0/NotchesGet", "", response), 404);
    EXPECT_EQ(route("/deviceapi/v0/InterferenceMitigationProfileGet", "", response), 404);
}

// A few round trips over real HTTP with digest authentication.
class DeviceHttpTest : public DeviceEndpointsTest {
protected:
    // Serves on a port the system picks, with the digest credentials the tests use. Requests go to
    // routeRequest under the deviceapi prefix, and isProtectedPath decides which paths need
    // authentication; both calls use the fixture's glue.
    void startServer()
    {
        server = std::make_unique<HttpServer>(
            HttpServerSettings{DigestSettings{"admin", "device-pass", "device", ""}, "", ""},
            [this](const HttpRequest& request, std::string* response, const HttpCompletion& complete) {
                return routeRequest(glue(), "deviceapi", request, response, complete);
            },
            [this](const char* url) { return isProtectedPath(glue(), url); });
        ASSERT_TRUE(server->start(0));
        // Every request in these tests goes to the port that was actually bound.
        port = server->boundPort();
    }
    void TearDown() override
    {
        // The server is destroyed first, so that its handlers, which call glue(), stop before the
        // base fixture tears down.
        server.reset();
        DeviceEndpointsTest::TearDown();
    }

    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};

TEST_F(DeviceHttpTest, OpenEndpointsServeWithoutCredentialsProtectedOnesChallenge)
{
    startAll();
    startServer();
    const HttpResponse open = httpRequest(port, "POST", "/deviceapi/v0/LedSettingsGet/json", "ignored");
    EXPECT_EQ(open.status, 200);
    EXPECT_EQ(open.body, "{\"state\":\"LED_ON\"}\n");

    const std::string body = ledRequest(LedSettingsSet::LED_OFF);
    // Without credentials the protected setter gets 401, and the LED stays enabled, so nothing
    // ran.
    EXPECT_EQ(httpRequest(port, "POST", "/deviceapi/v0/LedSettingsSet", body).status, 401);
    EXPECT_EQ(readState()["uci"]["system"]["led_power"]["disabled"], "0");

    const HttpResponse set =
        httpRequestWithDigest(port, "POST", "/deviceapi/v0/LedSettingsSet/json", body, "admin", "device-pass");
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.body, "{\"result\":\"SUCCESS\"}\n");
    EXPECT_EQ(readState()["uci"]["system"]["led_power"]["disabled"], "1");

    EXPECT_EQ(httpRequest(port, "GET", "/deviceapi/v0/NoSuchEndpoint").status, 404);
}

// Every failure says why: in the X-Failure-Reason header of binary and JSON answers alike, and in JSON also as
// the member "reason" after the message's own; successful answers carry neither.
TEST_F(DeviceHttpTest, FailuresCarryTheirReasonInHeaderAndJson)
{
    Json::Value state;
    state["powerline"]["notches"] = "100-200";
    writeState(state);
    startAll({"uci:set=hang", "network.powerline:get_user_notches=garbage"});
    startServer();
    // Digest authentication is used only where the case marks the path as protected; every other
    // path is posted without credentials.
    const auto post = [this](const std::string& path, const std::string& body, bool protectedPath) {
        return protectedPath ? httpRequestWithDigest(port, "POST", path, body, "admin", "device-pass")
                             : httpRequest(port, "POST", path, body);
    };
    struct Case {
        const char* path;
        std::string body;
        bool protectedPath;
        int status;
        std::string message; // the JSON answer without its reason; empty for a binary path
        std::string reason;
    };
    // Setters that fail still answer 200 and carry the failure in their result enum. Unreadable
    // reads answer 503, and unknown endpoints or API versions answer 404. An empty reason means no
    // header and no JSON reason are expected.
    const std::vector<Case> cases = {
        {"/deviceapi/v0/LedSettingsGet/json", "", false, 200, "{\"state\":\"LED_ON\"}\n", ""},
        {"/deviceapi/v0/NotchesGet/json", "", false, 503, "{}\n",
         "service answer not readable: unexpected form (network.powerline get_user_notches)"},
        {"/deviceapi/v0/NotchesGet", "", false, 503, "",
         "service answer not readable: unexpected form (network.powerline get_user_notches)"},
        {"/deviceapi/v0/LedSettingsSet/json", ledRequest(LedSettingsSet::LED_OFF), true, 200,
         "{\"result\":\"UNKNOWN_ERROR\"}\n", "no answer from the service in time (uci set)"},
        {"/deviceapi/v0/SetWifiParameters/json", wifiRequest("net", "short"), true, 200,
         "{\"result\":\"INVALID_KEY\"}\n", "field key: not 8 to 63 printable ASCII characters"},
        {"/deviceapi/v0/NotchesSet/json", R"({"notchList":[{"startFreqKhz":9,"endFreqKhz":3}]})", true, 200,
         "{\"result\":\"END_FREQUENCY_IS_SMALLER_THAN_START_FREQUENCY\"}\n",
         "notchList[0] (startFreqKhz 9, endFreqKhz 3): endFreqKhz is smaller than startFreqKhz"},
        {"/deviceapi/v0/LedSettingsSet/json", R"({"state":"LED_OFF","colour":"red"})", true, 200,
         "{\"result\":\"UNKNOWN_ERROR\"}\n", "JSON request not read: colour: Cannot find field."},
        {"/deviceapi/v0/LedSettingsSet", std::string("\x08\x02", 2), true, 200, "",
         "device.api.LedSettingsSet.state value 2 is not in its enumeration"},
        {"/deviceapi/v0/SetWifiParameters", std::string("\x0a\x02\xff\xfe", 4), true, 200, "",
         "request body is not a valid device.api.SetWifiParameters message: field ssid is not valid UTF-8"},
        {"/deviceapi/v0/NoSuchEndpoint/json", "", false, 404, "", "no endpoint NoSuchEndpoint on this device"},
        {"/deviceapi/v1/LedSettingsGet", "", false, 404, "", "no API version v1: only v0"},
        // Text of the request in a reason cannot break the header line.
        {"/deviceapi/v0/InterferenceMitigationProfileSet", profileRequest("x\r\nX-Injected: 1"), true, 200, "",
         "field selectedProfile: \"x??X-Injected: 1\" is not among the supported profiles"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpResponse answer = post(c.path, c.body, c.protectedPath);
        EXPECT_EQ(answer.status, c.status);
        const auto header = answer.headers.find("x-failure-reason");
        // A missing header counts as an empty reason, so successful answers pass only when they
        // carry no such header.
        EXPECT_EQ(header != answer.headers.end() ? header->second : "", c.reason);
        // The profile name contains CR LF. The expected reason shows those two characters
        // replaced, and no injected header may appear.
        EXPECT_EQ(answer.headers.count("x-injected"), 0u);
        // Binary paths have an empty expected message, so only JSON bodies are split into message
        // and reason.
        if (!c.message.empty()) {
            EXPECT_EQ(withoutReason(answer.body), c.message);
            EXPECT_EQ(reasonOf(answer.body), c.reason);
        }
    }
}

TEST_F(DeviceHttpTest, WifiOverHttp)
{
    startAll();
    startServer();
    // The body is wifiRequest's serialized message even though the path is the JSON one. The test
    // expects it to succeed and default_radio1 to carry the new ssid.
    const HttpResponse set = httpRequestWithDigest(port, "POST", "/deviceapi/v0/SetWifiParameters/json",
                                                   wifiRequest("http net", "http-key-1"), "admin", "device-pass");
    EXPECT_EQ(set.status, 200);
    EXPECT_EQ(set.body, "{\"result\":\"SUCCESS\"}\n");
    EXPECT_EQ(readState()["uci"]["wireless"]["default_radio1"]["ssid"], "http net");
}

} // namespace
