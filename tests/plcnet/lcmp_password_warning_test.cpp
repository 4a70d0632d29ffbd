// A G.hn adapter that answers discovery but refuses every parameter read (a wrong LCMP password) is named in one
// WARNING line per hour; the password never shows. Against the simulator behind a veth pair (needs root), and
// the hourly limit on its own.

#include "plcnet/actions_simulator_bed.h"
#include "plcnet/protoglue/parameter_read_warnings.h"
#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/logging.h"
#include "engine/packet/mac_text.h"
#include "engine/packet_test_helpers.h"

#include <gtest/gtest.h>

namespace {

// The event text every check below looks for; matching is by substring.
constexpr const char* warningEvent = "event=\"answers discovery but not parameter reads; check the LCMP password\"";

// How many times `piece` occurs in the captured lines.
std::size_t count(const packettest::CapturedLog& log, const std::string& piece)
{
    // Counts lines that contain piece, so a line holding it twice still adds one.
    std::size_t found = 0;
    for (const std::string& line : log.lines())
        found += line.find(piece) != std::string::npos ? 1 : 0;
    return found;
}

// All captured lines, newline-separated, for failure messages.
std::string joined(const packettest::CapturedLog& log)
{
    std::string text;
    for (const std::string& line : log.lines())
        text += line + "\n";
    return text;
}

const std::string ghnScenario = R"({"segments": [{"adapters": [
  {"mac": "00:0B:3B:60:00:07", "family": "ghn", "deviceName": "Study", "lcmpPassword": "bed-password"}]}]})";

class LcmpPasswordWarningTest : public VethNamespaceTest {};

TEST_F(LcmpPasswordWarningTest, WrongPasswordGivesAnEmptyOverviewAndOneWarningNamingTheAdapter)
{
    SimulatorBed bed(net(), ghnScenario);
    // Given a password the adapter does not accept, so every parameter read is refused.
    plcnetProtoGlue glue(net().outerName(), true, "", "", "not-the-password");
    const packettest::CapturedLog warnings(logWarning);
    // Three overviews in a row each answer "{}", yet only one warning follows, since the limit is
    // per adapter per hour.
    for (int overview = 0; overview < 3; ++overview) {
        std::string response;
        glue.getNetworkOverview("", response, true);
        EXPECT_EQ(response, "{}\n");
    }
    EXPECT_EQ(count(warnings, warningEvent), 1u) << joined(warnings);
    EXPECT_EQ(count(warnings, std::string(warningEvent) + " adapter=00:0B:3B:60:00:07"), 1u) << joined(warnings);
    EXPECT_EQ(joined(warnings).find("not-the-password"), std::string::npos);
    // At least three refusals show that every overview tried the reads again; only the warning was
    // held back.
    bed.withAdapter("00:0B:3B:60:00:07",
                    [](plcsim::SimAdapter& adapter) { EXPECT_GE(adapter.counters.lcmpRefused, 3u); });
}

TEST_F(LcmpPasswordWarningTest, RightPasswordWarnsNothing)
{
    SimulatorBed bed(net(), ghnScenario);
    plcnetProtoGlue glue(net().outerName(), true, "", "", "bed-password");
    const packettest::CapturedLog warnings(logWarning);
    std::string response;
    glue.getNetworkOverview("", response, true);
    EXPECT_NE(response.find("\"userDeviceName\":\"Study\""), std::string::npos) << response;
    EXPECT_EQ(count(warnings, warningEvent), 0u) << joined(warnings);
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
    // Per adapter, a new line needs 60 minutes since its last one. first warns at 0 and second at
    // 30. At 60 first warns again, so exactly one hour is enough, while second at 89 does not and
    // only warns at 90. An empty set at 200 logs nothing, and at 201 both are due, giving 2 lines.
    const std::vector<Step> steps = {
        {minutes(0), {first}, 1},          {minutes(1), {first}, 0},  {minutes(30), {first, second}, 1},
        {minutes(59), {first, second}, 0}, {minutes(60), {first}, 1}, {minutes(89), {second}, 0},
        {minutes(90), {second}, 1},        {minutes(200), {}, 0},     {minutes(201), {first, second}, 2},
    };
    ParameterReadWarnings warnings;
    const packettest::CapturedLog captured(logWarning);
    // A fixed origin makes the times exact and independent of the real clock, since report takes
    // the time as an argument.
    const ParameterReadWarnings::Clock::time_point origin{hours(1000)};
    std::size_t linesSoFar = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at.count());
        warnings.report(step.devices, origin + step.at);
        const std::size_t lines = count(captured, warningEvent);
        // Compares only the lines this step added.
        EXPECT_EQ(lines - linesSoFar, step.newLines) << joined(captured);
        linesSoFar = lines;
    }
}

} // namespace
