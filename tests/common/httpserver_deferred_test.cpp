// Deferred answers: a request whose endpoint answers later keeps its connection suspended while the server
// serves the others; the answer may come from any thread, even after the client or the server has gone.

#include "common/httpserver.h"

#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "support/http_client.h"
#include "support/raw_http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Three endpoints share one server. "Open" answers at once; "Later" parks every request in
// `waiting` so that the test decides when, and from which thread, it is answered; "Now" answers
// through its completion before its handler returns.
class HttpServerDeferredTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glue.endpoints["Open"] = {[](const std::string&, std::string& response, bool) {
                                      response = "open";
                                      return true;
                                  },
                                  false,
                                  {}};
        EndpointEntry later;
        // The handler only stores the request and its completion and returns without answering, so
        // the connection stays suspended until a test calls `done`. The lock matches the one in
        // waitForWaiting and takeWaiting, since this runs on a server thread.
        later.deferredHandler = [this](const std::string& request, bool, EndpointCompletion done) {
            std::lock_guard<std::mutex> lock(mutex);
            waiting.push_back({request, std::move(done)});
            // Wakes waitForWaiting, which then rechecks the count of parked requests.
            arrived.notify_all();
        };
        glue.endpoints["Later"] = later;
        EndpointEntry now;
        // Body "ok" completes with success and anything else with failure; the test expects these
        // as 200 and 500, each with the body "now:" plus the request.
        now.deferredHandler = [](const std::string& request, bool, const EndpointCompletion& done) {
            done(request == "ok", "now:" + request);
        };
        glue.endpoints["Now"] = now;
        logInfo.enabled = false;
        logError.enabled = false;
        logDebug.enabled = false;
        // Every request goes to routeRequest under the "testapi" prefix, and the completion is
        // passed along so that a deferred endpoint can answer after the router returns.
        server = std::make_unique<HttpServer>(
            HttpServerSettings{},
            [this](const HttpRequest& request, std::string* response, const HttpCompletion& complete) {
                return routeRequest(glue, "testapi", request, response, complete);
            },
            [](const char*) { return false; });
        // Port 0 lets the system pick a free port; boundPort reports which one it chose.
        ASSERT_TRUE(server->start(0));
        port = server->boundPort();
    }
    void TearDown() override
    {
        // The server is destroyed before the log level is restored.
        server.reset();
        applyLogLevel("INFO");
    }

    // One parked request: the body it carried and the completion that answers it.
    struct Waiting {
        std::string request;
        EndpointCompletion done;
    };

    // Waits (at most five seconds) until `count` deferred requests have reached the endpoint.
    bool waitForWaiting(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate form rechecks the size under the lock, so requests that arrived before the
        // wait began still count; the result is false once five seconds pass without `count`
        // arrivals.
        return arrived.wait_for(lock, std::chrono::seconds(5), [&] { return waiting.size() >= count; });
    }
    Waiting takeWaiting(std::size_t index)
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Returns a copy, so the completion can be called after the lock is released while the
        // entry stays in `waiting`; `at` throws if fewer requests have arrived than the index
        // needs.
        return waiting.at(index);
    }
    unsigned currentConnections() const { return server->currentConnections(); }

    ProtoGlue glue;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Waiting> waiting;
};

TEST_F(HttpServerDeferredTest, OthersAreServedWhileARequestWaitsAndTheAnswerComesFromAnotherThread)
{
    // The request for Later runs on a thread of its own, because httpRequest blocks until the
    // answer comes.
    auto late =
        std::async(std::launch::async, [this] { return httpRequest(port, "POST", "/testapi/v0/Later", "abc"); });
    // Later must be parked before Open is sent; only then does Open's 200 show that other requests
    // are served while one waits.
    ASSERT_TRUE(waitForWaiting(1));
    const HttpResponse open = httpRequest(port, "POST", "/testapi/v0/Open");
    EXPECT_EQ(open.status, 200);
    EXPECT_EQ(open.body, "open");
    const Waiting request = takeWaiting(0);
    EXPECT_EQ(request.request, "abc");
    // The completion is called from a fresh thread rather than a server thread; join makes sure it
    // has run before late.get() waits for the answer.
    std::thread([done = request.done] { done(true, "late answer"); }).join();
    const HttpResponse answer = late.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "late answer");
}

TEST_F(HttpServerDeferredTest, AnAnswerGivenBeforeTheHandlerReturnsIsServed)
{
    struct Case {
        const char* body;
        int status;
    };
    for (const Case& c : {Case{"ok", 200}, Case{"fail", 500}}) {
        const HttpResponse response = httpRequest(port, "POST", "/testapi/v0/Now", c.body);
        EXPECT_EQ(response.status, c.status) << c.body;
        EXPECT_EQ(response.body, std::string("now:") + c.body) << c.body;
    }
}

TEST_F(HttpServerDeferredTest, AClientThatLeavesWhileWaitingFreesItsSlotAndOthersAreAnswered)
{
    // The raw client sends its request and keeps the socket open, so it can drop the connection
    // while the request is parked.
    RawHttpClient leaving(port, "/testapi/v0/Later");
    ASSERT_TRUE(leaving.sent);
    ASSERT_TRUE(waitForWaiting(1));
    auto staying =
        std::async(std::launch::async, [this] { return httpRequest(port, "POST", "/testapi/v0/Later", "x"); });
    ASSERT_TRUE(waitForWaiting(2));
    // The client leaves before its answer is given, so completion 0 must be accepted with nowhere
    // to send its answer.
    leaving.disconnect();
    // Index 0 belongs to the leaving client, because `staying` starts only after the first request
    // has reached the endpoint.
    takeWaiting(0).done(true, "for nobody");
    takeWaiting(1).done(true, "for the one who stayed");
    const HttpResponse answer = staying.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "for the one who stayed");
    // Polls for up to 500 times 10 ms, five seconds, because the server may let go of the dropped
    // connection some time after the answers are given.
    for (int attempt = 0; attempt < 500 && currentConnections() != 0; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(currentConnections(), 0U);
}

TEST_F(HttpServerDeferredTest, StoppingTheServerAnswersOrClosesWaitingClientsAndLaterAnswersAreIgnored)
{
    RawHttpClient first(port, "/testapi/v0/Later");
    RawHttpClient second(port, "/testapi/v0/Later");
    ASSERT_TRUE(first.sent && second.sent);
    ASSERT_TRUE(waitForWaiting(2));
    // Both requests are parked when the server stops; each client then sees either a close with no
    // bytes or a 503.
    server->stop();
    for (RawHttpClient* client : {&first, &second}) {
        const std::string answer = client->answer();
        EXPECT_TRUE(answer.empty() || answer.rfind("HTTP/1.1 503", 0) == 0) << answer;
    }
    // Both completions are called after stop, one on the test thread and one with a failure on
    // another thread; the test needs only that these calls return.
    takeWaiting(0).done(true, "too late");
    std::thread([done = takeWaiting(1).done] { done(false, "too late"); }).join();
}

// Each server keeps its own waiting requests: stopping another server leaves them waiting for their answer.
TEST_F(HttpServerDeferredTest, StoppingAnotherServerLeavesThisServersWaitingRequestsAlone)
{
    auto late =
        std::async(std::launch::async, [this] { return httpRequest(port, "POST", "/testapi/v0/Later", "mine"); });
    ASSERT_TRUE(waitForWaiting(1));
    // A second server with empty callbacks, started and stopped while this fixture's request is
    // parked; the request must still be answered afterwards.
    HttpServer other(HttpServerSettings{}, {}, {});
    ASSERT_TRUE(other.start(0));
    other.stop();
    takeWaiting(0).done(true, "answered after the other server stopped");
    const HttpResponse answer = late.get();
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "answered after the other server stopped");
}

} // namespace
