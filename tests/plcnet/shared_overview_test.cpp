// Overview requests over HTTP against the simulator's adapters behind a veth pair, with the glue's queued work
// run by a thread of the test as the main thread runs it: concurrent requests share discoveries, a request that
// arrives during a discovery is answered by a later one, actions still take their turn, and requests that need
// no network never wait for it. Needs root (skipped otherwise).

#include "plcnet/actions_simulator_bed.h"
#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/httpserver.h"
#include "common/logging.h"
#include "engine/packet/mac_text.h"
#include "support/http_client.h"
#include "support/raw_http_client.h"
#include "support/wait_until.h"

#include "getnetworkoverview.pb.h"
#include "identifydevice.pb.h"
#include "setuserdevicename.pb.h"

#include <gtest/gtest.h>
#include <google/protobuf/util/json_util.h>

#include <atomic>
#include <chrono>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace {

// One local panther and two remote thunder adapters share network Home. Their names are the set
// adapterNames should return for a full overview.
const std::string homePlugAvScenario = R"({"segments": [{"adapters": [
  {"mac": "00:B0:52:60:00:01", "family": "panther", "deviceName": "Hall", "networkName": "Home"},
  {"mac": "00:B0:52:60:00:02", "family": "thunder", "role": "remote", "deviceName": "Desk", "networkName": "Home"},
  {"mac": "00:B0:52:60:00:03", "family": "thunder", "role": "remote", "deviceName": "Attic", "networkName": "Home"}]}]})";
// A single G.hn adapter. Its test passes ghn=true and this same password to the glue.
const std::string ghnScenario = R"({"segments": [{"adapters": [
  {"mac": "00:0B:3B:60:00:07", "family": "ghn", "deviceName": "Study", "lcmpPassword": "bed-password"}]}]})";

const std::string overviewPath = "/plcnetapi/v0/GetNetworkOverview";

// A set, so answer order does not matter and repeated names collapse. A parse failure is recorded
// as a test failure, and whatever names were read are still returned.
std::set<std::string> adapterNames(const std::string& binaryOverview)
{
    plcnet::api::GetNetworkOverview overview;
    EXPECT_TRUE(overview.ParseFromString(binaryOverview));
    std::set<std::string> names;
    for (const auto& device : overview.network().devices())
        names.insert(device.user_device_name());
    return names;
}

// The HTTP server routes every request into the glue. Queued work runs only after runMainThread,
// so tests can hold overviews waiting for as long as they need.
class SharedOverviewTest : public VethNamespaceTest {
protected:
    void start(const std::string& scenario, bool ghn, const std::string& password)
    {
        // TearDown turns logging back on through applyLogLevel.
        logInfo.enabled = false;
        logError.enabled = false;
        bed = std::make_unique<SimulatorBed>(net(), scenario);
        glue = std::make_unique<plcnetProtoGlue>(net().outerName(), ghn, "", "", password);
        server = std::make_unique<HttpServer>(
            HttpServerSettings{},
            [this](const HttpRequest& request, std::string* response, const HttpCompletion& complete) {
                return routeRequest(*glue, "plcnetapi", request, response, complete);
            },
            [](const char*) { return false; });
        // Port 0 lets the system choose a free port; boundPort reads the choice back for the
        // clients.
        ASSERT_TRUE(server->start(0));
        port = server->boundPort();
    }
    // The main thread's part: runs the queued work until the test ends.
    void runMainThread()
    {
        // Polls once a millisecond until stopping is set. It is the only thread that calls
        // runQueuedWork.
        executor = std::thread([this] {
            while (!stopping) {
                glue->runQueuedWork();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    void TearDown() override
    {
        // The order matters. The server goes first so no new request reaches the glue. The
        // executor is then joined before the glue it calls is destroyed, and the simulator goes
        // last.
        server.reset();
        stopping = true;
        if (executor.joinable())
            executor.join();
        glue.reset();
        bed.reset();
        applyLogLevel("INFO");
        VethNamespaceTest::TearDown();
    }

    std::future<HttpResponse> ask(const std::string& path, const std::string& body = "")
    {
        // Path and body are captured by value because the request runs on its own thread after ask
        // returns. Each request getting a thread lets several wait at once.
        return std::async(std::launch::async, [this, path, body] { return httpRequest(port, "POST", path, body); });
    }
    unsigned currentConnections() const { return server->currentConnections(); }

    std::unique_ptr<SimulatorBed> bed;
    std::unique_ptr<plcnetProtoGlue> glue;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
    std::atomic<bool> stopping{false};
    std::thread executor;
};

TEST_F(SharedOverviewTest, ConcurrentRequestsShareOneDiscoveryAndGetIdenticalCompleteAnswers)
{
    start(homePlugAvScenario, false, "");
    // Four binary and four JSON clients ask at the same time.
    constexpr unsigned clients = 8;
    std::vector<std::future<HttpResponse>> binary, json;
    for (unsigned i = 0; i < clients / 2; ++i) {
        binary.push_back(ask(overviewPath));
        json.push_back(ask(overviewPath + "/json"));
    }
    // All of them wait before the main thread starts: one discovery answers them all.
    ASSERT_TRUE(waitUntil([&] { return glue->waitingOverviews() == clients; }));
    runMainThread();
    std::set<std::string> binaryAnswers, jsonAnswers;
    for (auto& answer : binary) {
        const HttpResponse response = answer.get();
        EXPECT_EQ(response.status, 200);
        binaryAnswers.insert(response.body);
    }
    for (auto& answer : json) {
        const HttpResponse response = answer.get();
        EXPECT_EQ(response.status, 200);
        jsonAnswers.insert(response.body);
    }
    EXPECT_EQ(glue->discoveriesRun(), 1U);
    // Each set has one element only if every answer in its format was byte-identical.
    ASSERT_EQ(binaryAnswers.size(), 1U);
    ASSERT_EQ(jsonAnswers.size(), 1U);
    EXPECT_EQ(adapterNames(*binaryAnswers.begin()), (std::set<std::string>{"Hall", "Desk", "Attic"}));
    plcnet::api::GetNetworkOverview fromJson;
    // The JSON answer, read back and serialized, must equal the binary one, so both formats carry
    // the same overview.
    ASSERT_TRUE(google::protobuf::util::JsonStringToMessage(*jsonAnswers.begin(), &fromJson).ok());
    EXPECT_EQ(fromJson.SerializeAsString(), *binaryAnswers.begin());
}

// A failed action says why over HTTP: in the X-Failure-Reason header of the binary answer, and in the JSON answer
// also as its member "reason"; a success carries no reason.
TEST_F(SharedOverviewTest, FailuresSayWhyInTheHeaderAndTheJsonAnswer)
{
    start(homePlugAvScenario, false, "");
    runMainThread();
    struct Case {
        std::string path;
        std::string body;
        int status;
        std::string answer; // the JSON answer; empty for a binary path
        std::string reason;
    };
    // A well-formed MAC that no adapter in the scenario has.
    const std::string silent = "adapter 00:B0:52:60:00:99 did not answer the version request";
    // The binary request below carries "kitchen" as its macAddress, and the reason quotes that
    // field and value.
    const std::string malformed =
        "adapter 00:00:00:00:00:00 (field macAddress \"kitchen\" is not a MAC address) did not answer the version "
        "request";
    // The cases cover an action that fails against an absent adapter, a malformed binary request,
    // a success, an unknown JSON field, a misspelled endpoint and a foreign API. Empty answers
    // leave the body unchecked.
    const std::vector<Case> cases = {
        {"/plcnetapi/v0/PairDeviceStart/json", R"({"macAddress":"00:B0:52:60:00:99"})", 200,
         "{\"result\":\"UNKNOWN_ERROR\",\"reason\":\"" + silent + "\"}\n", silent},
        {"/plcnetapi/v0/IdentifyDeviceStart", std::string("\x0a\x07kitchen", 9), 200, "", malformed},
        {"/plcnetapi/v0/IdentifyDeviceStart/json", R"({"macAddress":"00:B0:52:60:00:02"})", 200,
         "{\"result\":\"SUCCESS\"}\n", ""},
        {"/plcnetapi/v0/SetUserDeviceName/json", R"({"mac":"00:B0:52:60:00:02"})", 200,
         "{\"result\":\"UNKNOWN_ERROR\",\"reason\":\"JSON request not read: mac: Cannot find field.\"}\n",
         "JSON request not read: mac: Cannot find field."},
        {"/plcnetapi/v0/GetNetworkOverveiw/json", "", 404, "", "no endpoint GetNetworkOverveiw on this device"},
        {"/deviceapi/v0/GetNetworkOverview", "", 404, "", "no API deviceapi here: this daemon serves plcnetapi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const HttpResponse answer = ask(c.path, c.body).get();
        EXPECT_EQ(answer.status, c.status);
        const auto header = answer.headers.find("x-failure-reason");
        // A missing header compares as an empty string, so the success case asserts that no header
        // is sent.
        EXPECT_EQ(header != answer.headers.end() ? header->second : "", c.reason);
        if (!c.answer.empty()) {
            EXPECT_EQ(answer.body, c.answer);
        }
    }
    // The binary answer is the message alone: UNKNOWN_ERROR, 08 ff 01.
    EXPECT_EQ(ask("/plcnetapi/v0/PairDeviceStart", std::string("\x0a\x02zz", 4)).get().body, "\x08\xff\x01");
}

TEST_F(SharedOverviewTest, ARequestArrivingDuringADiscoveryIsAnsweredByTheNextOne)
{
    start(ghnScenario, true, "bed-password");
    runMainThread();
    auto early = ask(overviewPath);
    // After the first discovery is counted, the adapter is renamed directly in the simulator and a
    // second request follows. Seeing "Library" and a count of two shows the late request was not
    // answered from the first discovery.
    ASSERT_TRUE(waitUntil([&] { return glue->discoveriesRun() == 1; }));
    bed->withAdapter("00:0B:3B:60:00:07", [](plcsim::SimAdapter& adapter) { adapter.setDeviceName("Library"); });
    auto late = ask(overviewPath);
    const HttpResponse earlyAnswer = early.get();
    const HttpResponse lateAnswer = late.get();
    EXPECT_EQ(earlyAnswer.status, 200);
    ASSERT_EQ(lateAnswer.status, 200);
    EXPECT_EQ(adapterNames(lateAnswer.body), std::set<std::string>{"Library"});
    EXPECT_EQ(glue->discoveriesRun(), 2U);
}

TEST_F(SharedOverviewTest, ARenameDuringADiscoveryTakesItsTurnAndSucceeds)
{
    start(homePlugAvScenario, false, "");
    runMainThread();
    auto overview = ask(overviewPath);
    ASSERT_TRUE(waitUntil([&] { return glue->discoveriesRun() == 1; }));
    plcnet::api::SetUserDeviceName rename;
    rename.set_mac_address("00:B0:52:60:00:02");
    rename.set_user_device_name("Cellar");
    // get blocks until the rename is answered while the overview's discovery may still be under
    // way.
    const HttpResponse renamed = ask("/plcnetapi/v0/SetUserDeviceName", rename.SerializeAsString()).get();
    ASSERT_EQ(renamed.status, 200);
    plcnet::api::SetUserDeviceNameResponse result;
    ASSERT_TRUE(result.ParseFromString(renamed.body));
    EXPECT_EQ(result.result(), plcnet::api::SetUserDeviceNameResponse::SUCCESS);
    EXPECT_EQ(overview.get().status, 200);
    const HttpResponse after = ask(overviewPath).get();
    // A fresh overview must already show the stored new name.
    EXPECT_EQ(adapterNames(after.body).count("Cellar"), 1U);
}

// The rename waits seconds for its adapter's restart; the overview asked meanwhile runs beside it and is
// answered while the rename still waits, with every adapter that is not restarting.
TEST_F(SharedOverviewTest, AnOverviewAskedDuringARenameIsAnsweredBeforeTheRenameEnds)
{
    // Desk takes 6000 ms to restart, which keeps the rename pending for seconds.
    start(R"({"segments": [{"adapters": [
      {"mac": "00:B0:52:60:00:01", "family": "panther", "deviceName": "Hall", "networkName": "Home"},
      {"mac": "00:B0:52:60:00:02", "family": "thunder", "role": "remote", "deviceName": "Desk", "networkName": "Home",
       "restartMs": 6000},
      {"mac": "00:B0:52:60:00:03", "family": "thunder", "role": "remote", "deviceName": "Attic",
       "networkName": "Home"}]}]})",
          false, "");
    runMainThread();
    plcnet::api::SetUserDeviceName rename;
    rename.set_mac_address("00:B0:52:60:00:02");
    rename.set_user_device_name("Cellar");
    auto renamed = ask("/plcnetapi/v0/SetUserDeviceName", rename.SerializeAsString());
    // One commit on Desk means the rename has reached its wait for the restart.
    ASSERT_TRUE(waitUntil([&] {
        return bed->withAdapter("00:B0:52:60:00:02",
                                [](plcsim::SimAdapter& adapter) { return adapter.counters.commits == 1; });
    }));
    // Two overviews in a row must be answered. Desk is not checked, since it may be restarting.
    for (int overview = 0; overview < 2; ++overview) {
        const HttpResponse answer = ask(overviewPath).get();
        ASSERT_EQ(answer.status, 200);
        const std::set<std::string> names = adapterNames(answer.body);
        EXPECT_EQ(names.count("Hall"), 1U);
        EXPECT_EQ(names.count("Attic"), 1U);
        // A zero-length wait reports timeout only while the rename is still unanswered.
        EXPECT_EQ(renamed.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
            << "the overview waited for the rename";
    }
    const HttpResponse renameAnswer = renamed.get();
    ASSERT_EQ(renameAnswer.status, 200);
    plcnet::api::SetUserDeviceNameResponse result;
    ASSERT_TRUE(result.ParseFromString(renameAnswer.body));
    EXPECT_EQ(result.result(), plcnet::api::SetUserDeviceNameResponse::SUCCESS);
    EXPECT_EQ(adapterNames(ask(overviewPath).get().body).count("Cellar"), 1U);
}

TEST_F(SharedOverviewTest, RequestsThatNeedNoNetworkAreAnsweredWhileOverviewsWait)
{
    start(homePlugAvScenario, false, "");
    // Without the main thread this overview stays waiting through every request below.
    auto waiting = ask(overviewPath);
    ASSERT_TRUE(waitUntil([&] { return glue->waitingOverviews() == 1; }));
    plcnet::api::IdentifyDeviceStop stop;
    stop.set_mac_address("00:B0:52:60:00:02");
    struct Case {
        std::string path;
        int status;
    };
    // Each call is synchronous and reuses the IdentifyDeviceStop body. The unknown endpoint and
    // the unknown version both give 404 without touching the network.
    for (const Case& c : {Case{"/plcnetapi/v0/IdentifyDeviceStop", 200}, Case{"/plcnetapi/v0/NoSuchThing", 404},
                          Case{"/plcnetapi/v9/GetNetworkOverview", 404}})
        EXPECT_EQ(httpRequest(port, "POST", c.path, stop.SerializeAsString()).status, c.status) << c.path;
    // Zero discoveries show that none of these answers needed the network.
    EXPECT_EQ(glue->discoveriesRun(), 0U);
    // Only now can the held overview be answered.
    runMainThread();
    EXPECT_EQ(waiting.get().status, 200);
}

TEST_F(SharedOverviewTest, AClientThatLeavesWhileWaitingFreesItsSlotAndTheOthersAreAnswered)
{
    start(homePlugAvScenario, false, "");
    // A raw client that sends its request and can later drop the connection without reading the
    // answer.
    RawHttpClient leaving(port, overviewPath);
    ASSERT_TRUE(leaving.sent);
    auto staying = ask(overviewPath);
    ASSERT_TRUE(waitUntil([&] { return glue->waitingOverviews() == 2; }));
    // The disconnect comes before the queued work runs, so one live client remains for the
    // discovery.
    leaving.disconnect();
    runMainThread();
    const HttpResponse answer = staying.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(adapterNames(answer.body).size(), 3U);
    // The left client's connection and the answered one must both be closed, leaving no slot held.
    EXPECT_TRUE(waitUntil([&] { return currentConnections() == 0; }));
    // The departed client causes no extra discovery.
    EXPECT_EQ(glue->discoveriesRun(), 1U);
}

} // namespace
