#pragma once
// deviceProtoGlue as deviceEndpoint runs it: its event loop on a thread of its own, requests routed from the
// test's thread the way the HTTP server routes them, deferred answers awaited with a bound.

#include "common/httpserver.h"
#include "device/loop/event_loop.h"
#include "device/protoglue/device_protoglue.h"
#include "device/tarni/tarni_layer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>

// Runs a loop on its own thread until destroyed.
class LoopRunner {
public:
    explicit LoopRunner(EventLoop& eventLoop) : loop(eventLoop), thread([this] { loop.run(); }) {}
    ~LoopRunner() { stop(); }
    LoopRunner(const LoopRunner&) = delete;
    LoopRunner& operator=(const LoopRunner&) = delete;

    // Stops the loop and waits for its thread; the caller's thread then owns the loop.
    void stop()
    {
        if (!thread.joinable())
            return;
        loop.post([this] { loop.stop(); });
        thread.join();
    }

private:
    EventLoop& loop;
    std::thread thread;
};

// A glue whose loop runs; the glue is built before the loop thread starts, as in deviceEndpoint.
class RunningGlue {
public:
    explicit RunningGlue(const std::string& socketPath) : glue(loop, socketPath), runner(loop) {}
    explicit RunningGlue(const std::function<std::unique_ptr<tarniLayer>(EventLoop&)>& makeLayer)
        : glue(loop, makeLayer(loop)), runner(loop)
    {}
    ~RunningGlue() { shutdown(); }
    RunningGlue(const RunningGlue&) = delete;
    RunningGlue& operator=(const RunningGlue&) = delete;

    // What deviceEndpoint does on a stop signal: the loop ends, then every waiting request is answered.
    void shutdown()
    {
        runner.stop();
        if (!shutDown)
            glue.shutdown();
        shutDown = true;
    }

    EventLoop loop;
    deviceProtoGlue glue;

private:
    LoopRunner runner;
    bool shutDown = false;
};

// A deferred answer that may still come.
class PendingAnswer {
public:
    PendingAnswer() : future(promise->get_future()) {}

    HttpCompletion completion() const
    {
        return [answer = promise](int status, AnswerText body) { answer->set_value({status, std::move(body)}); };
    }
    // Waits up to `limit`; status -1 when no answer came.
    std::pair<int, std::string> wait(std::chrono::milliseconds limit = std::chrono::seconds(60))
    {
        if (future.wait_for(limit) != std::future_status::ready)
            return {-1, ""};
        const std::pair<int, AnswerText> answer = future.get();
        reason = answer.second.failureReason();
        return {answer.first, answer.second.str()};
    }
    // After wait: the answer's X-Failure-Reason, empty when it reports no failure.
    const std::string& failureReason() const { return reason; }
    bool ready() const { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

private:
    std::shared_ptr<std::promise<std::pair<int, AnswerText>>> promise =
        std::make_shared<std::promise<std::pair<int, AnswerText>>>();
    std::future<std::pair<int, AnswerText>> future;
    std::string reason;
};

// Routes a request as the HTTP server does; `answer` receives a deferred answer, an immediate one is returned
// into it at once.
inline void routeDeferred(const ProtoGlue& glue, const HttpRequest& request, PendingAnswer& answer)
{
    std::string response;
    const HttpCompletion complete = answer.completion();
    const int status = routeRequest(glue, "deviceapi", request, &response, complete);
    if (status != httpDeferred)
        complete(status, response);
}

inline HttpRequest postRequest(const std::string& url, const std::string& body)
{
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.body = body;
    return request;
}

inline void routeDeferred(const ProtoGlue& glue, const std::string& url, const std::string& body, PendingAnswer& answer)
{
    routeDeferred(glue, postRequest(url, body), answer);
}

// Routes a request and waits for its answer; returns the status (-1 when none came). `reason`, when given, gets
// the answer's X-Failure-Reason.
inline int routeAndWait(const ProtoGlue& glue, const HttpRequest& request, std::string& response,
                        std::string* reason = nullptr)
{
    PendingAnswer answer;
    routeDeferred(glue, request, answer);
    const auto [status, text] = answer.wait();
    EXPECT_NE(status, -1) << request.url << " was never answered";
    response = text;
    if (reason != nullptr)
        *reason = answer.failureReason();
    return status;
}

inline int routeAndWait(const ProtoGlue& glue, const std::string& url, const std::string& body, std::string& response,
                        std::string* reason = nullptr)
{
    return routeAndWait(glue, postRequest(url, body), response, reason);
}
