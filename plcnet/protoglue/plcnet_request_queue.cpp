// The road of a request that needs the network: the HTTP thread queues it and returns to its other clients;
// the main thread runs the queued work in order (the actions one by one, each taking the glue mutex as before)
// and answers through the request's completion. Overview requests join the next discovery that has not begun:
// one discovery answers every request that arrived before it began, so each answer comes from a discovery that
// began after its request arrived, and concurrent requests share it. While an action runs, that discovery runs
// beside it (ActionRunner) instead of waiting for its end.

#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/logging.h"
#include "common/protoglue/failure_answer.h"
#include "common/stop_signal.h"

#include "getnetworkoverview.pb.h"

#include <malloc.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

namespace {

constexpr std::chrono::milliseconds pulsePeriod(1000);
// Without the stop-signal or the work descriptor the loop looks for both this often.
constexpr std::chrono::milliseconds stopCheckPeriod(100);

using Clock = std::chrono::steady_clock;

// How long the loop may sleep: until the next pulse, or without end (-1) while nothing blinks; when it polls, at
// most the stop-check period.
int pollTimeoutMs(const std::optional<Clock::time_point>& nextPulse, bool polling)
{
    long long timeout = -1;
    if (nextPulse)
        timeout = std::max<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(*nextPulse - Clock::now()).count(), 0);
    if (polling && (timeout < 0 || timeout > stopCheckPeriod.count()))
        timeout = stopCheckPeriod.count();
    return static_cast<int>(timeout);
}

} // namespace

DeferredEndpointHandler plcnetProtoGlue::queued(DeferredEndpointHandler handler)
{
    return [this, handler = std::move(handler)](const std::string& request, bool json, EndpointCompletion done) {
        queue.post([handler, request, json, done = std::move(done)] { handler(request, json, done); });
    };
}

void plcnetProtoGlue::requestOverview(bool json, EndpointCompletion done)
{
    bool startsDiscovery = false;
    {
        std::lock_guard<std::mutex> lock(overviewMutex);
        overviewWaiters.push_back(OverviewWaiter{json, std::move(done)});
        startsDiscovery = !overviewQueued;
        overviewQueued = true;
    }
    if (startsDiscovery) {
        queue.post([this] { runSharedOverview(); });
        // An action running on the main thread lets the discovery in beside it instead of making it wait.
        actionRunner.wake();
    }
}

void plcnetProtoGlue::runSharedOverview()
{
    std::vector<OverviewWaiter> waiters;
    {
        std::lock_guard<std::mutex> lock(overviewMutex);
        waiters.swap(overviewWaiters);
        overviewQueued = false;
    }
    // A discovery that ran beside an action has answered them already.
    if (waiters.empty())
        return;
    answerOverview(waiters);
    releaseConversionMemory();
}

void plcnetProtoGlue::answerOverview(std::vector<OverviewWaiter>& waiters)
{
    plcnet::api::GetNetworkOverview overview;
    const std::string failure = discoverNetwork(overview);
    // Every waiter gets the bytes a lone request would have got, serialised once per format and shared by all the
    // waiters of that format: the text (some 400 kB at 64 adapters) is never copied.
    std::array<std::optional<AnswerText>, 2> answers;
    for (OverviewWaiter& waiter : waiters) {
        std::optional<AnswerText>& answer = answers[waiter.json ? 1 : 0];
        if (!answer && !failure.empty())
            answer.emplace(reasonedAnswer(overview, failure, waiter.json));
        if (!answer) {
            std::string text;
            serializeOverview(overview, text, waiter.json);
            answer.emplace(std::move(text));
        }
        waiter.done(true, *answer);
    }
}

void plcnetProtoGlue::releaseConversionMemory()
{
    // A discovery of a large network allocates and frees many small blocks (the monitor's records, the overview
    // message with a data rate per adapter pair, the converter's tree of each piece of its JSON text); the
    // allocator would keep those pages resident for good (some 3 MB more at 64 adapters). Hand the free pages back,
    // once per discovery, when the message and its texts are gone.
    malloc_trim(0);
}

std::size_t plcnetProtoGlue::waitingOverviews()
{
    std::lock_guard<std::mutex> lock(overviewMutex);
    return overviewWaiters.size();
}

void plcnetProtoGlue::runQueuedWork()
{
    queue.runPosted();
}

void plcnetProtoGlue::mainLoop()
{
    const int stopFd = openStopSignalDescriptor();
    const bool polling = stopFd < 0 || queue.descriptor() < 0;
    if (polling)
        LOG_WARNING({"event", "No event descriptors"}, {"fallback", "checked every 100 ms"});
    // Armed only while an adapter blinks: an idle daemon sleeps until a request or a stop signal comes. An
    // identification starts in queued work, so the loop is awake to arm it.
    std::optional<Clock::time_point> nextPulse;
    for (;;) {
        std::array<pollfd, 2> watched{pollfd{stopFd, POLLIN, 0}, pollfd{queue.descriptor(), POLLIN, 0}};
        (void)poll(watched.data(), watched.size(), pollTimeoutMs(nextPulse, polling));
        if ((watched[0].revents & POLLIN) != 0 || (stopFd < 0 && waitForStopSignal(0)))
            break;
        if ((watched[1].revents & POLLIN) != 0 || polling)
            runQueuedWork();
        if (nextPulse && Clock::now() >= *nextPulse) {
            pulseBlinkingDevices();
            nextPulse.reset();
        }
        if (!nextPulse && blinkingDevices.anyBlinking())
            nextPulse = Clock::now() + pulsePeriod;
    }
    if (stopFd >= 0)
        close(stopFd);
}
