// The adapter actions behind digest authentication, as --protect-actions asks: the four actions answer 405 to
// anything but POST and 401 without valid credentials, and reach the adapters only with them; without the option
// every endpoint is served as before. A page reached through DNS rebinding (foreign Host, matching Origin) is
// refused before anything runs, protected or not. Runs the glue on the in-memory interface behind the real HTTP
// front; whether anything reached the adapters shows in the frames sent.

#include "plcnet/protoglue/action_protection.h"
#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/logging.h"
#include "engine/packet/mac_text.h"
#include "support/http_client.h"
#include "support/memory_packet_interface.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

namespace {

const MacAddress local = parseMac("02:00:00:00:00:BB");
const char* const actions[] = {"SetUserDeviceName", "IdentifyDeviceStart", "IdentifyDeviceStop", "PairDeviceStart"};
const std::string macBody = R"({"macAddress":"00:B0:52:20:00:04"})";
const std::string nameBody = R"({"macAddress":"00:B0:52:20:00:04","userDeviceName":"x"})";

const std::string& bodyFor(const std::string& action)
{
    return action == "SetUserDeviceName" ? nameBody : macBody;
}

// plcnetEndpoint's HTTP front on a loopback port, over a HomePlug AV glue whose adapters never answer.
class ProtectedActionsTest : public ::testing::Test {
protected:
    void SetUp() override { applyLogLevel("off"); }
    void TearDown() override { applyLogLevel("INFO"); }

    void serve(bool protect)
    {
        if (protect)
            protectActionEndpoints(glue);
        HttpServerSettings settings;
        settings.digest = {"admin", "secret", "plcnet", ""};
        server = std::make_unique<HttpServer>(
            settings,
            [this](const HttpRequest& request, std::string* response, const HttpCompletion& complete) {
                return routeRequest(glue, "plcnetapi", request, response, complete);
            },
            [this](const char* url) { return isProtectedPath(glue, url); });
        ASSERT_TRUE(server->start(0));
        port = server->boundPort();
    }

    // Sends the request from another thread and runs the glue's queued work, as the main thread does, until the
    // answer is in (bounded).
    HttpResponse ask(const std::function<HttpResponse()>& request)
    {
        std::atomic<bool> done{false};
        HttpResponse response;
        std::thread client([&] {
            response = request();
            done = true;
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done && std::chrono::steady_clock::now() < giveUp) {
            glue.runQueuedWork();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        client.join();
        return response;
    }

    std::string path(const char* action) const { return std::string("/plcnetapi/v0/") + action + "/json"; }

    MemoryPacketInterface net{{local}, MemoryPacketInterface::ClockMode::realTime};
    plcnetProtoGlue glue{&net, false, "", "", ""};
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
};

TEST_F(ProtectedActionsTest, ProtectedActionsNeedPostAndCredentialsBeforeTheyReachAnAdapter)
{
    serve(true);
    for (const char* action : actions) {
        const std::string& body = bodyFor(action);
        EXPECT_EQ(httpRequest(port, "POST", path(action), body).status, 401) << action;
        EXPECT_EQ(httpRequest(port, "GET", path(action), body).status, 405) << action;
        EXPECT_EQ(httpRequestWithDigest(port, "POST", path(action), body, "admin", "wrong").status, 401) << action;
    }
    glue.runQueuedWork();
    EXPECT_TRUE(net.sentFrames().empty());

    // The overview stays open to everyone.
    EXPECT_EQ(ask([&] { return httpRequest(port, "GET", "/plcnetapi/v0/GetNetworkOverview/json"); }).status, 200);
    std::size_t sentBefore = net.sentFrames().size();
    for (const char* action : actions) {
        const HttpResponse answer =
            ask([&] { return httpRequestWithDigest(port, "POST", path(action), bodyFor(action), "admin", "secret"); });
        EXPECT_EQ(answer.status, 200) << action;
        EXPECT_NE(answer.body.find("\"result\""), std::string::npos) << action << ": " << answer.body;
        // Each action (but a HomePlug AV identification's end, which sends nothing) asks the adapter first.
        if (std::string(action) != "IdentifyDeviceStop") {
            EXPECT_GT(net.sentFrames().size(), sentBefore) << action;
        }
        sentBefore = net.sentFrames().size();
    }
}

TEST_F(ProtectedActionsTest, WithoutTheOptionTheActionsStayOpen)
{
    serve(false);
    const HttpResponse answer = ask([&] { return httpRequest(port, "POST", path("PairDeviceStart"), macBody); });
    EXPECT_EQ(answer.status, 200);
    EXPECT_FALSE(net.sentFrames().empty());
}

TEST_F(ProtectedActionsTest, ARebindingPageIsRefusedBeforeAnythingRuns)
{
    for (const bool protect : {false, true}) {
        SCOPED_TRACE(protect ? "protected" : "open");
        serve(protect);
        for (const char* action : {"PairDeviceStart", "SetUserDeviceName"}) {
            const std::string& body = bodyFor(action);
            const std::string request = "POST " + path(action) +
                                        " HTTP/1.1\r\nHost: evil.example:47912\r\nOrigin: http://evil.example:47912\r\n"
                                        "Connection: close\r\nContent-Length: " +
                                        std::to_string(body.size()) + "\r\n\r\n" + body;
            EXPECT_EQ(parseHttpResponse(rawExchange(port, request, "127.0.0.1", 5).bytes).status, 403) << action;
        }
        const std::string overview =
            "GET /plcnetapi/v0/GetNetworkOverview/json HTTP/1.1\r\nHost: evil\r\nConnection: close\r\n\r\n";
        EXPECT_EQ(parseHttpResponse(rawExchange(port, overview, "127.0.0.1", 5).bytes).status, 403);
        glue.runQueuedWork();
        EXPECT_TRUE(net.sentFrames().empty());
        server.reset();
    }
}

struct ProtectionSettingsCase {
    bool protect;
    bool credentials;
    std::optional<int> exitCode;
    bool warns;
};

TEST(ActionProtectionSettingsTest, StartRefusesProtectionWithoutCredentialsAndWarnsOfCredentialsWithoutProtection)
{
    const ProtectionSettingsCase cases[] = {
        {false, false, std::nullopt, false},
        {false, true, std::nullopt, true},
        {true, true, std::nullopt, false},
        {true, false, 1, false},
    };
    applyLogLevel("INFO");
    for (const ProtectionSettingsCase& c : cases) {
        std::ostringstream warnings;
        std::ostream* const saved = logWarning.stream;
        logWarning.stream = &warnings;
        testing::internal::CaptureStderr();
        const std::optional<int> exitCode = checkActionProtection(c.protect, c.credentials);
        const std::string err = testing::internal::GetCapturedStderr();
        logWarning.stream = saved;
        EXPECT_EQ(exitCode, c.exitCode) << c.protect << c.credentials;
        EXPECT_EQ(warnings.str().find("event=\"Credentials given but no endpoint is protected\"") != std::string::npos,
                  c.warns);
        EXPECT_EQ(err.find("--protect-actions needs --username") != std::string::npos, c.exitCode.has_value());
    }
}

} // namespace
