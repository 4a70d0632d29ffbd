// A G.hn adapter that answers discovery but refuses every parameter read (a wrong LCMP password) is named in one
// WARNING line per hour; the password never shows. Against the simulator behind a veth pair (needs root), and
// the hourly limit on its own.

#include "plcnet/actions_simulator_bed.h"
#include "plcnet/protoglue/parameter_read_warnings.h"
#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/logging.h"
#include "engine/monitor/mac_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

constexpr const char* warningEvent = "event=answers discovery but not parameter reads; check the LCMP password";

// Collects the WARNING lines written while it lives.
class CapturedWarnings {
public:
    CapturedWarnings() : saved(logWarning.stream), wasEnabled(logWarning.enabled)
    {
        logWarning.stream = &text;
        logWarning.enabled = true;
    }
    ~CapturedWarnings()
    {
        logWarning.stream = saved;
        logWarning.enabled = wasEnabled;
    }
    CapturedWarnings(const CapturedWarnings&) = delete;
    CapturedWarnings& operator=(const CapturedWarnings&) = delete;

    std::string lines() const { return text.str(); }
    std::size_t count(const std::string& piece) const
    {
        std::size_t found = 0;
        const std::string all = lines();
        for (std::size_t at = all.find(piece); at != std::string::npos; at = all.find(piece, at + 1))
            ++found;
        return found;
    }

private:
    std::ostringstream text;
    std::ostream* saved;
    bool wasEnabled;
};

class LcmpPasswordWarningTest : public VethNamespaceTest {};

TEST_F(LcmpPasswordWarningTest, WrongPasswordGivesAnEmptyOverviewAndOneWarningNamingTheAdapter)
{
    const std::string scenario = R"({"segments": [{"adapters": [
      {"mac": "00:0B:3B:60:00:07", "family": "ghn", "deviceName": "Study", "lcmpPassword": "bed-password"}]}]})";
    SimulatorBed bed(net(), scenario);
    plcnetProtoGlue glue(net().outerName(), true, "", "", "not-the-password");
    CapturedWarnings warnings;
    for (int overview = 0; overview < 3; ++overview) {
        std::string response;
        ASSERT_TRUE(glue.getNetworkOverview("", response, true));
        EXPECT_EQ(response, "{}\n");
    }
    EXPECT_EQ(warnings.count(warningEvent), 1u) << warnings.lines();
    EXPECT_EQ(warnings.count(std::string(warningEvent) + " adapter=00:0B:3B:60:00:07\n"), 1u) << warnings.lines();
    EXPECT_EQ(warnings.lines().find("not-the-password"), std::string::npos);
    bed.withAdapter("00:0B:3B:60:00:07",
                    [](plcsim::SimAdapter& adapter) { EXPECT_GE(adapter.counters.lcmpRefused, 3u); });
}

TEST_F(LcmpPasswordWarningTest, RightPasswordWarnsNothing)
{
    const std::string scenario = R"({"segments": [{"adapters": [
      {"mac": "00:0B:3B:60:00:07", "family": "ghn", "deviceName": "Study", "lcmpPassword": "bed-password"}]}]})";
    SimulatorBed bed(net(), scenario);
    plcnetProtoGlue glue(net().outerName(), true, "", "", "bed-password");
    CapturedWarnings warnings;
    std::string response;
    ASSERT_TRUE(glue.getNetworkOverview("", response, true));
    EXPECT_NE(response.find("\"userDeviceName\":\"Study\""), std::string::npos) << response;
    EXPECT_EQ(warnings.count(warningEvent), 0u) << warnings.lines();
}

TEST(ParameterReadWarningsTest, EachAdapterAtMostOncePerHour)
{
    using namespace std::chrono;
    const MacAddress first = parseMac("00:0B:3B:60:00:01");
    const MacAddress second = parseMac("00:0B:3B:60:00:02");
    struct Step {
        minutes at;
        std::set<MacAddress> devices;
        std::size_t newLines;
    };
    const std::vector<Step> steps = {
        {minutes(0), {first}, 1},          {minutes(1), {first}, 0},  {minutes(30), {first, second}, 1},
        {minutes(59), {first, second}, 0}, {minutes(60), {first}, 1}, {minutes(89), {second}, 0},
        {minutes(90), {second}, 1},        {minutes(200), {}, 0},     {minutes(201), {first, second}, 2},
    };
    ParameterReadWarnings warnings;
    CapturedWarnings captured;
    const ParameterReadWarnings::Clock::time_point origin{hours(1000)};
    std::size_t linesSoFar = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        warnings.report(step.devices, origin + step.at);
        const std::size_t lines = captured.count(warningEvent);
        EXPECT_EQ(lines - linesSoFar, step.newLines) << captured.lines();
        linesSoFar = lines;
    }
}

} // namespace
