// Faults on the bus side of deviceEndpoint: the bus daemon killed and restarted while requests arrive, and
// services that answer late, with wrongly typed members or with garbage, on the calls the endpoint tests do
// not cover yet. Every case must end in a clear error result or a correct degraded answer, never in a false
// success, a hang or a lost setting.

#include "common/logging.h"
#include "device/protoglue/device_protoglue.h"
#include "running_glue.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "tarni_fake_ubus.h"
#include "tarni_services_fixture.h"

#include "factoryreset.pb.h"
#include "interferencemitigation.pb.h"
#include "ledsettings.pb.h"
#include "notches.pb.h"
#include "setwifiparameters.pb.h"
#include "updatefirmware.pb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

using namespace device::api;

namespace {

// Builds the binary protobuf body that the LedSettingsSet endpoint expects.
std::string ledRequest(LedSettingsSet::Ledstate state)
{
    LedSettingsSet request;
    request.set_state(state);
    return request.SerializeAsString();
}

// One notch with the given kHz bounds: the tests store 100-200 first and later try 300-400 as the
// new value.
std::string notchRequest(std::uint32_t start, std::uint32_t end)
{
    NotchesSet request;
    NotchesSet::Notch* notch = request.add_notch_list();
    notch->set_start_freq_khz(start);
    notch->set_end_freq_khz(end);
    return request.SerializeAsString();
}

// Builds a SetWifiParameters body from the given SSID and key.
std::string wifiRequest(const std::string& ssid, const std::string& key)
{
    SetWifiParameters request;
    request.set_ssid(ssid);
    request.set_key(key);
    return request.SerializeAsString();
}

// Builds the binary body that selects the named interference mitigation profile.
std::string profileRequest(const std::string& profile)
{
    InterferenceMitigationProfileSet request;
    request.set_selected_profile(profile);
    return request.SerializeAsString();
}

// Returns -1 for a non-200 status or a body that does not parse as Answer, so a transport failure
// cannot be read as a result.
template <typename Answer>
int resultOf(const HttpResponse& response)
{
    Answer answer;
    if (response.status != 200 || !answer.ParseFromString(response.body))
        return -1;
    return static_cast<int>(answer.result());
}

// The bus, the services and deviceEndpoint as separate processes, as on the device.
class BusRestartTest : public testing::Test {
protected:
    // Each test gets its own directory, holding the bus socket and, through startServices, the
    // state file and logs.
    void SetUp() override
    {
        build = testBuildDirectory();
        char pattern[] = "/tmp/bus-restart-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        socketPath = directory + "/ubus.sock";
    }
    // Stops the endpoint first, then the services and the bus it talks to. The error_code overload
    // keeps a failed removal from throwing during teardown.
    void TearDown() override
    {
        daemon.kill();
        services.kill();
        bus.kill();
        std::error_code ignored;
        std::filesystem::remove_all(directory, ignored);
    }

    // Removing a stale socket first ensures the existence check below sees only the new bus's
    // socket. Polling up to 100 times at 50 ms allows about 5 s.
    void startBus()
    {
        std::filesystem::remove(socketPath);
        bus = ChildProcess({build + "/tools/ubusbus/ubus-standin-bus", "-s", socketPath}, directory + "/bus.log");
        for (int attempt = 0; attempt < 100 && !std::filesystem::exists(socketPath); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(std::filesystem::exists(socketPath)) << "the bus did not start";
    }

    // The ready file is removed first so the wait below sees only this run's. Knobs become
    // repeated --knob options. The same state.json is used on every start, so a restart after the
    // outage finds what was stored before it.
    void startServices(const std::vector<std::string>& knobs = {})
    {
        const std::string ready = directory + "/ready";
        std::filesystem::remove(ready);
        std::vector<std::string> command = {build + "/tools/deviceservices/device-services",
                                            "-s",
                                            socketPath,
                                            "-f",
                                            directory + "/state.json",
                                            "--ready-file",
                                            ready};
        for (const std::string& knob : knobs) {
            command.push_back("--knob");
            command.push_back(knob);
        }
        services = ChildProcess(command, directory + "/services.log");
        for (int attempt = 0; attempt < 100 && !std::filesystem::exists(ready); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(std::filesystem::exists(ready)) << "the services did not start";
    }

    // Without a /json suffix the endpoint answers in binary.
    HttpResponse post(const std::string& endpoint, const std::string& body = "")
    {
        return httpRequest(port, "POST", "/deviceapi/v0/" + endpoint, body);
    }

    std::string build;
    std::string directory;
    std::string socketPath;
    // Zero until a test picks a free loopback port for the daemon.
    std::uint16_t port = 0;
    ChildProcess bus;
    ChildProcess services;
    ChildProcess daemon;
};

// The endpoint runs against a live bus. The bus is then killed, so the services lose it while a
// client keeps polling. Both are restarted afterwards, and the same endpoint process must serve
// again with the stored notch intact.
TEST_F(BusRestartTest, RequestsDuringAndAfterABusRestartEndCleanlyAndNothingIsLost)
{
    startBus();
    startServices();
    port = freeLoopbackPort();
    daemon = ChildProcess(
        {build + "/device/deviceEndpoint", "-p", std::to_string(port), "--ubus-socket", socketPath, "-l", "ERROR"},
        directory + "/endpoint.log");
    ASSERT_TRUE(waitForHttp(port));
    // Stores the 100-200 notch that must survive the outage.
    ASSERT_EQ(resultOf<NotchesSetResponse>(post("NotchesSet", notchRequest(100, 200))), NotchesSetResponse::SUCCESS);
    // Confirms the profile endpoints are available before the outage, so the later SUCCESS after
    // the restart is a recovery.
    ASSERT_EQ(post("InterferenceMitigationProfileGet").status, 200);

    // A client keeps asking through the whole outage; every request must get an answer.
    std::atomic<bool> stopping{false};
    // Counts LED reads answered neither with 200 nor with a 503 that carries the x-failure-reason
    // header.
    std::atomic<int> unanswered{0};
    std::atomic<int> asked{0};
    std::thread client([&] {
        // The 2000-round cap ends the thread even if stopping is never set, since each round
        // sleeps at least 5 ms.
        for (int round = 0; round < 2000 && !stopping; ++round) {
            // Without its bus the state cannot be read: 503 with the reason, never a made-up state.
            const HttpResponse led = httpRequest(port, "GET", "/deviceapi/v0/LedSettingsGet/json");
            if (led.status != 200 && (led.status != 503 || led.headers.count("x-failure-reason") == 0))
                ++unanswered;
            ++asked;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });

    // SIGKILL gives the bus no chance to close down in order, so the services and the endpoint see
    // an abrupt loss.
    bus.stop(SIGKILL);
    // The services lose their bus and end by themselves; they are restarted with it below.
    for (int attempt = 0; attempt < 100 && services.running(); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(services.running()) << "device-services outlived its bus";

    // Without a bus, changes fail and nothing claims success.
    EXPECT_EQ(resultOf<LedSettingsSetResponse>(post("LedSettingsSet", ledRequest(LedSettingsSet::LED_OFF))),
              LedSettingsSetResponse::UNKNOWN_ERROR);
    EXPECT_EQ(resultOf<SetWifiParametersResponse>(post("SetWifiParameters", wifiRequest("outage", "outage-key"))),
              SetWifiParametersResponse::UNKNOWN_ERROR);
    // These two messages serve as their own answers, so resultOf reads the result from them
    // directly.
    EXPECT_EQ(resultOf<FactoryResetStart>(post("FactoryResetStart")), FactoryResetStart::UNKNOWN_ERROR);
    EXPECT_EQ(resultOf<UpdateFirmwareStart>(post("UpdateFirmwareStart")), UpdateFirmwareStart::UNKNOWN_ERROR);
    EXPECT_EQ(resultOf<InterferenceMitigationProfileSetResponse>(
                  post("InterferenceMitigationProfileSet", profileRequest("compat"))),
              InterferenceMitigationProfileSetResponse::UNKNOWN_ERROR);
    // The notch endpoints need the powerline object: without a bus they are unavailable.
    EXPECT_EQ(post("NotchesSet", notchRequest(300, 400)).status, 404);

    // Back again: the same deviceEndpoint serves without a restart of its own.
    startBus();
    // The bus comes first because the services connect to its socket.
    startServices();
    EXPECT_EQ(resultOf<LedSettingsSetResponse>(post("LedSettingsSet", ledRequest(LedSettingsSet::LED_OFF))),
              LedSettingsSetResponse::SUCCESS);
    LedSettingsGet led;
    ASSERT_TRUE(led.ParseFromString(post("LedSettingsGet").body));
    EXPECT_EQ(led.state(), LedSettingsGet::LED_OFF);
    NotchesGet notches;
    ASSERT_TRUE(notches.ParseFromString(post("NotchesGet").body));
    // The count and end frequency show that the 100-200 notch stored before the outage is still
    // there.
    ASSERT_EQ(notches.notch_list_size(), 1) << "the notches stored before the outage are lost";
    EXPECT_EQ(notches.notch_list(0).end_freq_khz(), 200u);
    EXPECT_EQ(resultOf<InterferenceMitigationProfileSetResponse>(
                  post("InterferenceMitigationProfileSet", profileRequest("compat"))),
              InterferenceMitigationProfileSetResponse::SUCCESS);

    // The client stops only after the recovery checks, so its polling covered the whole outage and
    // the restart.
    stopping = true;
    client.join();
    EXPECT_GT(asked.load(), 0);
    EXPECT_EQ(unanswered.load(), 0);
    EXPECT_TRUE(daemon.running());
    // The endpoint must still be running and must exit with status 0 on SIGTERM.
    const int status = daemon.stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// get_deployment hangs, so every firmware check stays outstanding until SIGTERM arrives. The
// daemon must then answer or close each one and still exit with status 0.
TEST_F(BusRestartTest, StopSignalDuringAFirmwareCheckAnswersEveryWaitingClientAndExitsCleanly)
{
    startBus();
    startServices({"fwuagent:get_deployment=hang"});
    port = freeLoopbackPort();
    daemon = ChildProcess(
        {build + "/device/deviceEndpoint", "-p", std::to_string(port), "--ubus-socket", socketPath, "-l", "ERROR"},
        directory + "/endpoint.log");
    ASSERT_TRUE(waitForHttp(port));

    // Three concurrent checks, each written by its own thread into its own slot.
    std::vector<HttpResponse> checks(3);
    std::vector<std::thread> clients;
    for (HttpResponse& check : checks)
        clients.emplace_back([this, &check] { check = post("UpdateFirmwareCheck"); });
    // Gives the checks time to reach the hanging service before the LED read and the stop signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Over HTTP too, the checks hold nobody else up.
    LedSettingsGet led;
    // The LED read must be answered while the checks hang, with the LED_ON state the services
    // start with.
    ASSERT_TRUE(led.ParseFromString(post("LedSettingsGet").body));
    EXPECT_EQ(led.state(), LedSettingsGet::LED_ON);

    // stop returns the wait status that WIFEXITED and WEXITSTATUS inspect below.
    const int status = daemon.stop(SIGTERM);
    for (std::thread& client : clients)
        client.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const HttpResponse& check : checks) {
        // An answer, or a connection the daemon closed; never a success it did not get.
        if (check.status == 200)
            EXPECT_EQ(resultOf<UpdateFirmwareCheck>(check), UpdateFirmwareCheck::UNKNOWN_ERROR);
        else
            EXPECT_TRUE(check.status == 0 || check.status == 503) << check.status;
    }
}

// One misbehaving service method, one request, and the answer it must give: an HTTP status and a field of the
// binary answer (its result, or for a "Get" what it reports).
struct AnswerFault {
    // name becomes the test instance name; knob selects the service fault; field reads one number
    // from a 200 body, compared with expected.
    const char* name;
    const char* knob;
    const char* endpoint;
    std::string body;
    int status;
    std::function<int(const std::string&)> field;
    int expected;
};

// Lets googletest print a parameter as its knob and endpoint instead of raw bytes.
void PrintTo(const AnswerFault& fault, std::ostream* out)
{
    *out << fault.knob << " on " << fault.endpoint;
}

// Reads the result of an answer of type Answer, or -1 for a body that does not parse.
template <typename Answer>
std::function<int(const std::string&)> resultField()
{
    return [](const std::string& body) {
        Answer answer;
        return answer.ParseFromString(body) ? static_cast<int>(answer.result()) : -1;
    };
}

// Reads how many notches a NotchesGet answer reports, or -1 for a body that does not parse.
std::function<int(const std::string&)> notchCount()
{
    return [](const std::string& body) {
        NotchesGet answer;
        return answer.ParseFromString(body) ? answer.notch_list_size() : -1;
    };
}

// For rows expected to give a non-200 status; the field is read only when the status is 200.
std::function<int(const std::string&)> nothing()
{
    return [](const std::string&) { return 0; };
}

class AnswerFaultTest : public ServicesFixture, public testing::WithParamInterface<AnswerFault> {
protected:
    CapturedLog quiet;
};

TEST_P(AnswerFaultTest, EndsInAClearResultAndKeepsTheSettings)
{
    // Each row seeds the state with the 100-200 notch and an available firmware agent, injects one
    // fault, sends one request and waits for its answer.
    const AnswerFault& fault = GetParam();
    Json::Value state;
    state["powerline"]["notches"] = "100-200";
    state["fwuagent"]["available"] = true;
    writeState(state);
    startAll({fault.knob});
    RunningGlue running(socketPath);
    std::string response;
    std::string reason;
    const int status =
        routeAndWait(running.glue, "/deviceapi/v0/" + std::string(fault.endpoint), fault.body, response, &reason);
    EXPECT_EQ(status, fault.status);
    // Every outcome, a 200 included, must come with a reason.
    EXPECT_FALSE(reason.empty()) << "a failure without its reason";
    if (status == 200) {
        EXPECT_EQ(fault.field(response), fault.expected);
    }

    // Whatever the service did, the settings it held before are all still there and readable.
    stopServices();
    const Json::Value after = readState();
    // The failing SetWifiParameters rows must leave the wireless SSID and key as they were.
    EXPECT_EQ(after["uci"]["wireless"]["default_radio0"]["ssid"], "home");
    EXPECT_EQ(after["uci"]["wireless"]["default_radio0"]["key"], "homekey123");
    const std::string notches = after["powerline"]["notches"].asString();
    // Either notch is accepted, since a slow set may still be applied by the service after the
    // endpoint has reported failure.
    EXPECT_TRUE(notches == "100-200" || notches == "300-400") << notches;
    // A prefix test: only the knob beginning with "system." hits the factory reset, whose late
    // start still counts one reset. For example, "system.management.factorydefault:start=slow"
    // expects 1 and "uci:get=slow" expects 0.
    EXPECT_EQ(after["factoryResets"].asInt(), std::string(fault.knob).rfind("system.", 0) == 0 ? 1 : 0);
}

// The request bodies are built once at namespace scope so the parameter list below can share them.
const std::string ledOff = ledRequest(LedSettingsSet::LED_OFF);
const std::string newNotch = notchRequest(300, 400);
const std::string newWifi = wifiRequest("other", "other-key-1");
const std::string compat = profileRequest("compat");
// The result value each failing row answered with 200 must report.
constexpr int unknownError = 255;

// Failed sets answer 200 with the error result; failed notch reads give 503 rather than an empty
// list; an unreadable compatibility mode makes the profile endpoints answer 404. The last lambda
// names each instance after its name field, so names must be unique and valid test-name
// characters.
INSTANTIATE_TEST_SUITE_P(
    BusAnswers, AnswerFaultTest,
    testing::Values(
        AnswerFault{"LedSectionsWrongType", "uci:get=wrongType", "LedSettingsSet", ledOff, 200,
                    resultField<LedSettingsSetResponse>(), unknownError},
        AnswerFault{"LedSectionsLate", "uci:get=slow", "LedSettingsSet", ledOff, 200,
                    resultField<LedSettingsSetResponse>(), unknownError},
        AnswerFault{"LedSetHangs", "uci:set=hang", "LedSettingsSet", ledOff, 200, resultField<LedSettingsSetResponse>(),
                    unknownError},
        AnswerFault{"LedCommitLate", "uci:commit=slow", "LedSettingsSet", ledOff, 200,
                    resultField<LedSettingsSetResponse>(), unknownError},
        AnswerFault{"WifiSectionsGarbage", "uci:get=garbage", "SetWifiParameters", newWifi, 200,
                    resultField<SetWifiParametersResponse>(), unknownError},
        AnswerFault{"WifiSectionsWrongType", "uci:get=wrongType", "SetWifiParameters", newWifi, 200,
                    resultField<SetWifiParametersResponse>(), unknownError},
        AnswerFault{"NotchSetWrongType", "network.powerline:set_user_notches=wrongType", "NotchesSet", newNotch, 200,
                    resultField<NotchesSetResponse>(), unknownError},
        AnswerFault{"NotchSetGarbage", "network.powerline:set_user_notches=garbage", "NotchesSet", newNotch, 200,
                    resultField<NotchesSetResponse>(), unknownError},
        AnswerFault{"NotchSetLate", "network.powerline:set_user_notches=slow", "NotchesSet", newNotch, 200,
                    resultField<NotchesSetResponse>(), unknownError},
        AnswerFault{"NotchGetGarbage", "network.powerline:get_user_notches=garbage", "NotchesGet", "", 503,
                    notchCount(), 0},
        AnswerFault{"NotchGetLate", "network.powerline:get_user_notches=slow", "NotchesGet", "", 503, notchCount(), 0},
        AnswerFault{"ProfileSetWrongType", "network.powerline:set_compat_mode=wrongType",
                    "InterferenceMitigationProfileSet", compat, 200,
                    resultField<InterferenceMitigationProfileSetResponse>(), unknownError},
        AnswerFault{"ProfileSetGarbage", "network.powerline:set_compat_mode=garbage",
                    "InterferenceMitigationProfileSet", compat, 200,
                    resultField<InterferenceMitigationProfileSetResponse>(), unknownError},
        AnswerFault{"ProfileSetLate", "network.powerline:set_compat_mode=slow", "InterferenceMitigationProfileSet",
                    compat, 200, resultField<InterferenceMitigationProfileSetResponse>(), unknownError},
        // Without a readable mode answer the device cannot be shown to support profiles: the endpoints are absent.
        AnswerFault{"ProfileModesWrongType", "network.powerline:get_compat_mode=wrongType",
                    "InterferenceMitigationProfileGet", "", 404, nothing(), 0},
        AnswerFault{"ProfileModesGarbage", "network.powerline:get_compat_mode=garbage",
                    "InterferenceMitigationProfileSet", compat, 404, nothing(), 0},
        AnswerFault{"AcceptHangs", "fwuagent:accept_deployment=hang", "UpdateFirmwareStart", "", 200,
                    resultField<UpdateFirmwareStart>(), unknownError},
        AnswerFault{"AcceptLate", "fwuagent:accept_deployment=slow", "UpdateFirmwareStart", "", 200,
                    resultField<UpdateFirmwareStart>(), unknownError},
        AnswerFault{"FactoryResetLate", "system.management.factorydefault:start=slow", "FactoryResetStart", "", 200,
                    resultField<FactoryResetStart>(), unknownError}),
    [](const testing::TestParamInfo<AnswerFault>& param) { return std::string(param.param.name); });

} // namespace
