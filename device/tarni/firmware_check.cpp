#include "device/tarni/firmware_check.h"

#include "device/tarni/json_answer.h"

using device::api::UpdateFirmwareCheck;

namespace {

const char* const firmwareAgent = "fwuagent";

// The version of the first chunk of type "os" in a successful get_deployment answer.
bool deploymentVersion(const Json::Value& answer, std::string& version)
{
    bool success = false;
    const Json::Value* chunks = nullptr;
    if (!readBool(memberOf(answer, "success"), success) || !success || !readArray(answer, "chunks", chunks))
        return false;
    for (const Json::Value& chunk : *chunks) {
        if (!chunk.isObject())
            return false;
        if (memberOf(chunk, "type") == Json::Value("os"))
            return readString(memberOf(chunk, "version"), version);
    }
    return false;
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
    const unsigned checkNumber = ++currentCheck;
    getDeployment([this, checkNumber](bool found, const std::string& version) {
        if (!stillRunning(checkNumber))
            return;
        if (found) {
            finish(UpdateFirmwareCheck::UPDATE_AVAILABLE, version);
            return;
        }
        bus.call(firmwareAgent, "force_poll", Json::Value(Json::objectValue), tarniLayer::callTimeoutMs,
                 [this, checkNumber](ubuswire::Status status, const Json::Value&) {
                     if (stillRunning(checkNumber))
                         afterForcePoll(tarniLayer::succeeded(status));
                 });
    });
}

void FirmwareCheck::getDeployment(DeploymentDone done)
{
    bus.call(firmwareAgent, "get_deployment", Json::Value(Json::objectValue), tarniLayer::callTimeoutMs,
             [done = std::move(done)](ubuswire::Status status, const Json::Value& answer) {
                 std::string version;
                 const bool found = tarniLayer::succeeded(status) && deploymentVersion(answer, version);
                 done(found, found ? version : std::string());
             });
}

void FirmwareCheck::afterForcePoll(bool polled)
{
    if (!polled) {
        finish(UpdateFirmwareCheck::UNKNOWN_ERROR);
        return;
    }
    round = 0;
    pollRound();
}

void FirmwareCheck::pollRound()
{
    roundTimer = 0;
    if (round >= polling.rounds) {
        finish(UpdateFirmwareCheck::UPDATE_NOT_AVAILABLE);
        return;
    }
    ++round;
    roundStart = EventLoop::Clock::now();
    const unsigned checkNumber = currentCheck;
    getDeployment([this, checkNumber](bool found, const std::string& version) {
        if (!stillRunning(checkNumber))
            return;
        if (found)
            finish(UpdateFirmwareCheck::UPDATE_AVAILABLE, version);
        else if (round >= polling.rounds)
            finish(UpdateFirmwareCheck::UPDATE_NOT_AVAILABLE);
        else
            roundTimer = loop.at(roundStart + polling.interval, [this] { pollRound(); });
    });
}

void FirmwareCheck::finish(UpdateFirmwareCheck::Result result, const std::string& version)
{
    UpdateFirmwareCheck check;
    check.set_result(result);
    check.set_new_firmware_version(version);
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
        answer(check);
}

void FirmwareCheck::abandon()
{
    loop.cancel(roundTimer);
    roundTimer = 0;
    std::vector<Answer> finished;
    finished.swap(answered);
    finished.insert(finished.end(), waiting.begin(), waiting.end());
    waiting.clear();
    running = false;
    UpdateFirmwareCheck check;
    check.set_result(UpdateFirmwareCheck::UNKNOWN_ERROR);
    for (const Answer& answer : finished)
        answer(check);
}
