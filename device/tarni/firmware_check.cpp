/*
 * Runs one firmware-update check at a time against the firmware agent on the bus, and answers
 * every request that joined that check. A check asks get_deployment; if nothing is deployed, it
 * sends force_poll and then asks get_deployment again in up to polling.rounds rounds, paced by
 * polling.interval, reporting noUpdate if no round brings a version. Requests made while a check
 * runs wait for the next check. Each callback carries its check's number and returns early when
 * stillRunning refuses that number.
 */
#include "device/tarni/firmware_check.h"

#include "device/tarni/json_answer.h"

namespace {

const char* const firmwareAgent = "fwuagent";

PlatformOutcome noDeployment()
{
    return {PlatformError::noUpdate, "the firmware-update agent has no update"};
}

// The version of the first chunk of type "os" in a get_deployment answer; noUpdate when the agent has none.
PlatformOutcome deploymentVersion(const Json::Value& answer, std::string& version)
{
    // Both success and a chunks array must be present even when success is false, so an answer
    // without chunks is unreadable rather than noUpdate. A chunk that is no object makes the whole
    // answer unreadable.
    bool success = false;
    const Json::Value* chunks = nullptr;
    if (!readBool(memberOf(answer, "success"), success) || !readArray(answer, "chunks", chunks))
        return unreadableAnswer("fwuagent get_deployment");
    if (!success)
        return noDeployment();
    for (const Json::Value& chunk : *chunks) {
        if (!chunk.isObject())
            return unreadableAnswer("fwuagent get_deployment", "a chunk is no object");
        if (memberOf(chunk, "type") == Json::Value("os"))
            return readString(memberOf(chunk, "version"), version)
                       ? PlatformOutcome()
                       : unreadableAnswer("fwuagent get_deployment", "version not text");
    }
    return noDeployment();
}

} // namespace

FirmwareCheck::FirmwareCheck(ubusAsyncInterface& client, EventLoop& eventLoop, FirmwarePolling pace)
    : bus(client), loop(eventLoop), polling(pace)
{}

FirmwareCheck::~FirmwareCheck()
{
    loop.cancel(roundTimer);
}

void FirmwareCheck::request(Answer answer)
{
    // A request made during a running check waits for the next check instead of joining this one,
    // since this one may already have read the agent.
    if (running) {
        waiting.push_back(std::move(answer));
        return;
    }
    answered.push_back(std::move(answer));
    start();
}

void FirmwareCheck::start()
{
    running = true;
    // Each start takes a new number, and every callback of this check captures it.
    const unsigned checkNumber = ++currentCheck;
    getDeployment([this, checkNumber](const PlatformOutcome& found, const std::string& version) {
        if (!stillRunning(checkNumber))
            return;
        if (found.ok()) {
            finish(found, version);
            return;
        }
        bus.call(firmwareAgent, "force_poll", Json::Value(Json::objectValue), tarniLayer::callTimeoutMs,
                 [this, checkNumber](ubuswire::Status status, const Json::Value&) {
                     if (stillRunning(checkNumber))
                         afterForcePoll(callOutcome(status, "fwuagent force_poll"));
                 });
    });
}

void FirmwareCheck::getDeployment(DeploymentDone done)
{
    bus.call(firmwareAgent, "get_deployment", Json::Value(Json::objectValue), tarniLayer::callTimeoutMs,
             [done = std::move(done)](ubuswire::Status status, const Json::Value& answer) {
                 std::string version;
                 PlatformOutcome outcome = callOutcome(status, "fwuagent get_deployment");
                 if (outcome.ok())
                     outcome = deploymentVersion(answer, version);
                 // The version is passed only with an ok outcome; otherwise it is empty.
                 done(outcome, outcome.ok() ? version : std::string());
             });
}

void FirmwareCheck::afterForcePoll(const PlatformOutcome& polled)
{
    if (!polled.ok()) {
        finish(polled);
        return;
    }
    // Only a successful force_poll starts the rounds; a failed one finishes the check with its own
    // outcome.
    round = 0;
    pollRound();
}

void FirmwareCheck::pollRound()
{
    roundTimer = 0;
    // The bound is checked before each call, so with 0 rounds the check finishes at once after
    // force_poll. With 3 rounds, three get_deployment calls are made, and an empty third one
    // finishes without setting a timer.
    if (round >= polling.rounds) {
        finish(noDeployment());
        return;
    }
    ++round;
    roundStart = EventLoop::Clock::now();
    const unsigned checkNumber = currentCheck;
    getDeployment([this, checkNumber](const PlatformOutcome& found, const std::string& version) {
        if (!stillRunning(checkNumber))
            return;
        // The next round is timed from this round's start, not from its answer. With a 5 s
        // interval and a 2 s answer, it starts 3 s after the answer.
        if (found.ok())
            finish(found, version);
        else if (round >= polling.rounds)
            finish(noDeployment());
        else
            roundTimer = loop.at(roundStart + polling.interval, [this] { pollRound(); });
    });
}

void FirmwareCheck::finish(const PlatformOutcome& outcome, const std::string& version)
{
    std::vector<Answer> finished;
    finished.swap(answered);
    running = false;
    // The next check starts before the answers go out, so that a request made from an answer waits for the one
    // after it.
    if (!waiting.empty()) {
        answered.swap(waiting);
        start();
    }
    for (const Answer& answer : finished)
        answer(outcome, version);
}

void FirmwareCheck::abandon()
{
    loop.cancel(roundTimer);
    roundTimer = 0;
    std::vector<Answer> finished;
    finished.swap(answered);
    // Waiting requests, which no check has taken up yet, are answered too, all with stopping and
    // an empty version.
    finished.insert(finished.end(), waiting.begin(), waiting.end());
    waiting.clear();
    running = false;
    const PlatformOutcome stopping{PlatformError::stopping, "the daemon is stopping"};
    for (const Answer& answer : finished)
        answer(stopping, std::string());
}
