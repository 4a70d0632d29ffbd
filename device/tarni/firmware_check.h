#pragma once
// The firmware update check as a state machine on the event loop: ask the firmware-update agent for a deployment;
// if there is none, force a poll and ask again once per interval, up to the configured rounds. Between the calls
// the loop serves everything else.
//
// Checks are shared: a request that arrives while no check runs starts one; requests that arrive while a check
// runs wait for the next check, which starts as soon as the running one ends and answers all of them with the same
// message. So every answer comes from a check, and a forced poll, that began after its request arrived, and any
// number of waiting clients cost at most two checks.

#include "device/loop/event_loop.h"
#include "device/tarni/tarni_layer.h"

#include <functional>
#include <string>
#include <vector>

class FirmwareCheck {
public:
    // ok with the version found, noUpdate when the polls found none, or the failure.
    using Answer = std::function<void(const PlatformOutcome& outcome, const std::string& version)>;

    FirmwareCheck(ubusAsyncInterface& bus, EventLoop& loop, FirmwarePolling polling);
    ~FirmwareCheck();
    FirmwareCheck(const FirmwareCheck&) = delete;
    FirmwareCheck& operator=(const FirmwareCheck&) = delete;

    void request(Answer answer);
    // Ends the running check: every waiting request is answered `stopping`, later bus answers are ignored.
    void abandon();

private:
    // ok with the version, noUpdate when the agent has none, or the failure of the call.
    using DeploymentDone = std::function<void(const PlatformOutcome& outcome, const std::string& version)>;

    void start();
    void getDeployment(DeploymentDone done);
    void afterForcePoll(const PlatformOutcome& polled);
    void pollRound();
    void finish(const PlatformOutcome& outcome, const std::string& version = std::string());
    bool stillRunning(unsigned checkNumber) const { return running && checkNumber == currentCheck; }

    ubusAsyncInterface& bus;
    EventLoop& loop;
    FirmwarePolling polling;
    std::vector<Answer> answered; // requests the running check answers
    std::vector<Answer> waiting;  // requests that arrived while it ran
    bool running = false;
    unsigned currentCheck = 0; // numbers the checks, so that answers of an abandoned one are recognised
    int round = 0;
    EventLoop::Clock::time_point roundStart;
    EventLoop::TimerId roundTimer = 0;
};
