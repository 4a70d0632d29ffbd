// The firmware check on the event loop, against the stand-in bus and services: other endpoints are answered while
// it waits for a slow agent, and checks that are asked for at once share one forced poll.

#include "common/logging.h"
#include "running_glue.h"
#include "tarni_fake_ubus.h"
#include "support/wait_until.h"
#include "tarni_services_fixture.h"

#include "ledsettings.pb.h"
#include "updatefirmware.pb.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

using namespace device::api;
using namespace std::chrono_literals;

namespace {

class FirmwareCheckTest : public ServicesFixture {
protected:
    // A glue over the stand-in bus whose checks poll `rounds` times, 200 ms apart.
    void startGlue(int rounds)
    {
        FirmwarePolling polling;
        polling.rounds = rounds;
        polling.interval = 200ms;
        running = std::make_unique<RunningGlue>([this, polling](EventLoop& loop) {
            return std::make_unique<tarniLayer>(loop, std::make_unique<ubusAsync>(loop, socketPath), polling);
        });
    }

    void ask(const std::string& endpoint, PendingAnswer& answer)
    {
        routeDeferred(running->glue, "/deviceapi/v0/" + endpoint, "", answer);
    }

    int forcePolls() const { return readState()["fwuagent"]["forcePolls"].asInt(); }
    int deploymentQueries() const { return readState()["calls"]["fwuagent.get_deployment"].asInt(); }

    CapturedLog quiet;
    std::unique_ptr<RunningGlue> running;
};

TEST_F(FirmwareCheckTest, LedSettingsAreAnsweredWhileTheCheckWaitsForASlowAgent)
{
    // Every call of the agent answers after the callers' time-out.
    startAll({"fwuagent=slow"});
    startGlue(3);
    PendingAnswer check;
    ask("UpdateFirmwareCheck", check);
    ASSERT_TRUE(waitUntil([this] { return deploymentQueries() >= 1; })) << "the check never asked the agent";

    PendingAnswer led;
    ask("LedSettingsGet/json", led);
    const auto [ledStatus, ledBody] = led.wait(10s);
    EXPECT_EQ(ledStatus, 200);
    EXPECT_EQ(ledBody, "{\"state\":\"LED_ON\"}\n");
    EXPECT_FALSE(check.ready()) << "the LED answer waited for the firmware check";

    const auto [checkStatus, checkBody] = check.wait();
    ASSERT_EQ(checkStatus, 200);
    UpdateFirmwareCheck answer;
    ASSERT_TRUE(answer.ParseFromString(checkBody));
    EXPECT_EQ(answer.result(), UpdateFirmwareCheck::UNKNOWN_ERROR);
}

TEST_F(FirmwareCheckTest, ChecksAskedForDuringACheckShareTheNextOne)
{
    Json::Value state;
    state["fwuagent"]["appearsAfterPolls"] = -1; // no deployment ever: every check polls all its rounds
    writeState(state);
    startAll();
    startGlue(5); // about a second of polling: time enough to ask while it runs
    PendingAnswer first;
    ask("UpdateFirmwareCheck/json", first);
    ASSERT_TRUE(waitUntil([this] { return forcePolls() == 1; }));

    std::array<PendingAnswer, 4> later;
    for (PendingAnswer& answer : later)
        ask("UpdateFirmwareCheck/json", answer);
    EXPECT_EQ(first.wait().second, "{\"result\":\"UPDATE_NOT_AVAILABLE\",\"newFirmwareVersion\":\"\"}\n");
    std::vector<std::pair<int, std::string>> answers;
    for (PendingAnswer& answer : later)
        answers.push_back(answer.wait());
    for (const auto& answer : answers)
        EXPECT_EQ(answer, answers.front());
    EXPECT_EQ(answers.front().first, 200);
    // The first check and one more for the four that came while it ran.
    EXPECT_EQ(forcePolls(), 2);
}

TEST_F(FirmwareCheckTest, DeploymentFoundAtOnceNeedsNoForcedPoll)
{
    Json::Value state;
    state["fwuagent"]["available"] = true;
    writeState(state);
    startAll();
    startGlue(3);
    PendingAnswer check;
    ask("UpdateFirmwareCheck/json", check);
    EXPECT_EQ(check.wait().second, "{\"result\":\"UPDATE_AVAILABLE\",\"newFirmwareVersion\":\"2.0.0\"}\n");
    EXPECT_EQ(forcePolls(), 0);
}

TEST_F(FirmwareCheckTest, ShutdownAnswersEveryWaitingCheck)
{
    startAll({"fwuagent:get_deployment=hang"});
    startGlue(20);
    std::array<PendingAnswer, 3> checks;
    for (PendingAnswer& check : checks)
        ask("UpdateFirmwareCheck/json", check);
    ASSERT_TRUE(waitUntil([this] { return deploymentQueries() >= 1; })) << "no check asked the agent";
    running->shutdown();
    for (PendingAnswer& check : checks)
        EXPECT_EQ(check.wait(5s).second,
                  "{\"result\":\"UNKNOWN_ERROR\",\"newFirmwareVersion\":\"\",\"reason\":\"the daemon is stopping\"}\n");
    // Requests after the stop are answered at once as a failure.
    PendingAnswer late;
    ask("LedSettingsGet", late);
    EXPECT_EQ(late.wait(1s).first, 500);
}

} // namespace
