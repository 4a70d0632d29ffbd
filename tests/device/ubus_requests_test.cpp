// The event-driven client: several calls outstanding on one connection, kept object ids that go stale when a
// service publishes its object again, and a host's own "not found" told apart from the bus's.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "device/loop/event_loop.h"
#include "device/tarni/ubus.h"
#include "device/tarni/ubus_async.h"
#include "support/wait_until.h"
#include "tests/device/ubus_test_support.h"

using namespace ubustest;

namespace {

using namespace std::chrono_literals;

using Objects = std::map<std::string, std::map<std::string, UbusMethod>>;

// Builds one object, "test". Its echo method counts the call and answers status 0 with the
// arguments unchanged. Its missing method counts the call and answers status 4 with no data, which
// NotFoundFromTheServiceItselfIsNotRepeated expects the client to report as notFound. The lambdas
// keep references to the two counters, so the counters must outlive every host built from these
// objects; the tests declare them before the hosts for that reason.
Objects countingObjects(std::atomic<int>& calls, std::atomic<int>& misses)
{
    return {{"test",
             {{"echo",
               [&calls](const Json::Value& arguments) {
                   ++calls;
                   return UbusReply{0, arguments};
               }},
              {"missing", [&misses](const Json::Value&) {
                   ++misses;
                   return UbusReply{4, std::nullopt};
               }}}}};
}

// The bus notices a host's closed connection on its own thread: publishing the path again may need a few rounds.
std::unique_ptr<RunningHost> publishAgain(const std::string& socketPath, const Objects& objects)
{
    // The first host is tried at once. Only a host that is not ready is destroyed, which closes
    // its connection, and a new one is made 10 ms later, up to 50 more times. The host returned
    // may still not be ready, so callers assert it.
    auto host = std::make_unique<RunningHost>(socketPath, objects);
    for (int attempt = 0; attempt < 50 && !host->ready; ++attempt) {
        host.reset();
        std::this_thread::sleep_for(10ms);
        host = std::make_unique<RunningHost>(socketPath, objects);
    }
    return host;
}

bool goneFromTheBus(ubus& client, const std::string& path)
{
    // Polls up to 50 times, 10 ms apart, and returns true as soon as exists reports the path
    // absent. False means the path was still listed after about half a second.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (!client.exists(path, "any"))
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(UbusRequests, KeptIdOfAnObjectPublishedAgainIsLookedUpAgain)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("ubus.sock");
    RunningBus bus(socketPath);
    std::atomic<int> calls{0};
    std::atomic<int> misses{0};
    // Held by pointer so the test can destroy the host and put a new one in its place while the
    // client keeps its own connection.
    auto host = std::make_unique<RunningHost>(socketPath, countingObjects(calls, misses));
    ASSERT_TRUE(host->ready);
    ubus client(socketPath);
    std::string response;
    // This first call makes the client keep the id of "test", and the restart below makes that id
    // stale.
    ASSERT_EQ(client.call("test", "echo", R"({"round":1})", response, 2000), 0);

    // The service restarts on the same bus: its object gets a new id, the kept one is stale.
    host.reset();
    // Both hosts share the same counters, so the count checked below adds up echo calls across the
    // restart.
    host = publishAgain(socketPath, countingObjects(calls, misses));
    ASSERT_TRUE(host->ready);
    ASSERT_EQ(client.call("test", "echo", R"({"round":2})", response, 2000), 0);
    EXPECT_NE(response.find("\"round\": 2"), std::string::npos) << response;
    // One echo per round across both hosts: round 1 on the old host plus round 2 on the new one.
    EXPECT_EQ(calls.load(), 2);

    // Gone for good: the call fails with the look-up's status.
    host.reset();
    // Waits for the bus to drop the object first, so the call below fails at its look-up instead
    // of racing the bus's cleanup of the closed host.
    ASSERT_TRUE(goneFromTheBus(client, "test"));
    CapturedLog errors(logError);
    EXPECT_EQ(client.call("test", "echo", "{}", response, 2000), code(ubuswire::Status::notFound));
    // The logged event names the look-up, which shows where the notFound came from.
    EXPECT_NE(errors.str().find("event=\"Ubus looking up id\" path=test"), std::string::npos);
}

TEST(UbusRequests, NotFoundFromTheServiceItselfIsNotRepeated)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("ubus.sock");
    RunningBus bus(socketPath);
    std::atomic<int> calls{0};
    std::atomic<int> misses{0};
    RunningHost host(socketPath, countingObjects(calls, misses));
    ASSERT_TRUE(host.ready);
    ubus client(socketPath);
    CapturedLog errors(logError);
    std::string response;
    // The echo call first makes the client keep the object's id, so the next call goes out on a
    // kept id, the case where a notFound could be taken for a stale id.
    ASSERT_EQ(client.call("test", "echo", "{}", response, 2000), 0);
    EXPECT_EQ(client.call("test", "missing", "{}", response, 2000), code(ubuswire::Status::notFound));
    // Exactly one invocation: the host's own notFound must not set off a new look-up and a second
    // call.
    EXPECT_EQ(misses.load(), 1);
}

TEST(UbusRequests, CallsToDifferentServicesWaitSideBySide)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("ubus.sock");
    RunningBus bus(socketPath);
    // Two services, each with a connection and thread of its own; "slow" answers after its caller gave up.
    std::atomic<bool> slowAnswering{false};
    // Sleeps 800 ms, longer than the 500 ms time-out of the call below, and flags that it is
    // answering only after the sleep.
    RunningHost slowService(socketPath, Objects{{"slow", {{"get", [&slowAnswering](const Json::Value&) {
                                                               std::this_thread::sleep_for(800ms);
                                                               slowAnswering = true;
                                                               return UbusReply{0, Json::Value(Json::objectValue)};
                                                           }}}}});
    std::atomic<int> calls{0};
    std::atomic<int> misses{0};
    RunningHost quickService(socketPath, countingObjects(calls, misses));
    ASSERT_TRUE(slowService.ready && quickService.ready);

    // Callbacks run inside loop.runOnce on this thread, so the vector below needs no lock.
    EventLoop loop;
    ubusAsync client(loop, socketPath);
    CapturedLog errors(logError);
    std::vector<std::string> finished;
    // Sent first, so if the echo calls waited behind it they would finish after it and the
    // expected order would fail.
    client.call("slow", "get", Json::Value(Json::objectValue), 500,
                [&finished](ubuswire::Status status, const Json::Value&) {
                    finished.push_back("slow " + std::to_string(code(status)));
                });
    for (int round = 0; round < 3; ++round) {
        Json::Value parameters;
        parameters["round"] = round;
        // Each callback pairs the round in the answer with the round it was sent with. An answer
        // handed to the wrong call would show as, for example, "echo 0 1 of 0".
        client.call("test", "echo", parameters, 2000,
                    [&finished, round](ubuswire::Status status, const Json::Value& answer) {
                        finished.push_back("echo " + std::to_string(code(status)) + " " + answer["round"].asString() +
                                           " of " + std::to_string(round));
                    });
    }
    // Runs the loop until all four callbacks ran or five seconds passed. The comparison then shows
    // which callbacks were missing.
    const auto deadline = EventLoop::Clock::now() + 5s;
    while (finished.size() < 4 && EventLoop::Clock::now() < deadline)
        loop.runOnce(deadline);
    // The quick answers come first, each to its own call; the slow call ends by its time-out.
    EXPECT_EQ(finished, (std::vector<std::string>{"echo 0 0 of 0", "echo 0 1 of 1", "echo 0 2 of 2", "slow 7"}));

    // Its late answer is dropped, and the connection serves on.
    ASSERT_TRUE(waitUntil([&slowAnswering] { return slowAnswering.load(); }));
    bool again = false;
    client.call("test", "echo", Json::Value(Json::objectValue), 2000,
                [&again](ubuswire::Status status, const Json::Value&) { again = status == ubuswire::Status::ok; });
    // Given two seconds beyond the first deadline.
    while (!again && EventLoop::Clock::now() < deadline + 2s)
        loop.runOnce(deadline + 2s);
    EXPECT_TRUE(again);
}

TEST(UbusRequests, ShutdownEndsWaitingCallsAndRefusesNewOnes)
{
    TemporaryDirectory directory;
    const std::string socketPath = directory.path("ubus.sock");
    RunningBus bus(socketPath);
    // The handler answers with ubusHostNoAnswer, and the test then sees no callback within 200 ms,
    // so the call stays outstanding until shutdown.
    RunningHost hung(socketPath, Objects{{"hung", {{"get", [](const Json::Value&) {
                                                        return UbusReply{ubusHostNoAnswer, std::nullopt};
                                                    }}}}});
    ASSERT_TRUE(hung.ready);
    EventLoop loop;
    ubusAsync client(loop, socketPath);
    CapturedLog errors(logError);
    std::vector<ubuswire::Status> statuses;
    client.call("hung", "get", Json::Value(Json::objectValue), 2000,
                [&statuses](ubuswire::Status status, const Json::Value&) { statuses.push_back(status); });
    // Runs the loop for 200 ms so the call is sent and left waiting.
    const auto deadline = EventLoop::Clock::now() + 200ms;
    while (EventLoop::Clock::now() < deadline)
        loop.runOnce(deadline);
    ASSERT_TRUE(statuses.empty());
    client.shutdown();
    client.call("hung", "get", Json::Value(Json::objectValue), 2000,
                [&statuses](ubuswire::Status status, const Json::Value&) { statuses.push_back(status); });
    // The loop is not run after shutdown, so both callbacks ran inside shutdown and the refused
    // call itself. The waiting call ended by shutdown comes first, then the new one.
    EXPECT_EQ(statuses,
              (std::vector<ubuswire::Status>{ubuswire::Status::connectionFailed, ubuswire::Status::connectionFailed}));
}

} // namespace
