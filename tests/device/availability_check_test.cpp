// Endpoints whose availability depends on the bus are tested on the event loop: routing returns at once, the other
// endpoints are answered while a slow service decides, and an endpoint found unavailable answers 404 afterwards.

#include "common/logging.h"
#include "running_glue.h"
#include "tarni_fake_ubus.h"
#include "tarni_services_fixture.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

class AvailabilityCheckTest : public ServicesFixture {
protected:
    void ask(const std::string& endpoint, PendingAnswer& answer)
    {
        routeDeferred(running->glue, "/deviceapi/v0/" + endpoint, "", answer);
    }

    CapturedLog log;
    std::unique_ptr<RunningGlue> running;
};

TEST_F(AvailabilityCheckTest, OtherEndpointsAreAnsweredWhileASlowServiceDecidesAvailability)
{
    // The compatibility mode answers only after the callers' time-out, so interference mitigation is unsupported.
    startAll({"network.powerline:get_compat_mode=slow"});
    running = std::make_unique<RunningGlue>(socketPath);
    PendingAnswer profile;
    ask("InterferenceMitigationProfileGet/json", profile);

    PendingAnswer led;
    ask("LedSettingsGet/json", led);
    const auto [ledStatus, ledBody] = led.wait(10s);
    EXPECT_EQ(ledStatus, 200);
    EXPECT_EQ(ledBody, "{\"state\":\"LED_ON\"}\n");
    EXPECT_FALSE(profile.ready()) << "the LED answer waited for the availability test";

    const auto [profileStatus, profileBody] = profile.wait(20s);
    EXPECT_EQ(profileStatus, 404);
    EXPECT_EQ(profileBody, "");
    EXPECT_TRUE(log.contains("endpoint=InterferenceMitigationProfileGet Error=\"Not available\""));
}

} // namespace
