// Request fields outside their bounds are refused with the endpoint's error result before anything reaches
// the bus: enum values outside the enumeration, varints too wide for their field (never cut), lists longer
// than the bound. Checked on raw wire bodies and against the stand-in bus and device services.

#include "device/protoglue/device_protoglue.h"
#include "device/protoglue/request_bounds.h"
#include "running_glue.h"
#include "tarni_fake_ubus.h"
#include "tarni_services_fixture.h"

#include "ledsettings.pb.h"
#include "notches.pb.h"

#include <cstdint>

using namespace device::api;

namespace {

// Encodes value as a protobuf base-128 varint, low 7 bits first, with the top bit set on every
// byte but the last. For example, 300 gives 0xAC then 0x02, and a value with all 64 bits set takes
// ten bytes.
std::string varint(std::uint64_t value)
{
    std::string bytes;
    while (value >= 0x80) {
        bytes += static_cast<char>((value & 0x7f) | 0x80);
        value >>= 7;
    }
    bytes += static_cast<char>(value);
    return bytes;
}

// Key 0x08 (field 1, varint) followed by the state, so states beyond the enumeration or beyond 32
// bits can be written as they would arrive on the wire.
std::string ledBody(std::uint64_t state)
{
    return "\x08" + varint(state);
}

// One notch as a length-delimited field 1 holding start (field 1) and end (field 2) as varints.
// notchEntry(1000, 1010) is 8 bytes: key, length 6, then two 3-byte fields.
std::string notchEntry(std::uint64_t start, std::uint64_t end)
{
    const std::string inner = "\x08" + varint(start) + "\x10" + varint(end);
    return "\x0a" + varint(inner.size()) + inner;
}

// `count` valid ascending notches of 10 kHz each.
std::string ascendingNotches(std::size_t count)
{
    std::string body;
    // Notch i spans 1000+100i to 1010+100i kHz, so even 60000 notches stay far below 2^32 and only
    // the count can cause a refusal.
    for (std::size_t index = 0; index < count; ++index)
        body += notchEntry(1000 + 100 * index, 1010 + 100 * index);
    return body;
}

struct BoundCase {
    const char* label;
    std::string body;
    bool refused;
};

// Read as an int32 this is -1; as a varint it is the ten-byte maximum.
const std::uint64_t all64 = ~std::uint64_t{0};

std::vector<BoundCase> ledCases()
{
    return {
        {"LED_ON", ledBody(0), false},
        {"LED_OFF", ledBody(1), false},
        {"state 2", ledBody(2), true},
        {"state 255", ledBody(255), true},
        {"state 2^64-1 (-1 as int32)", ledBody(all64), true},
        {"state 2^32 (would be cut to LED_ON)", ledBody(std::uint64_t{1} << 32), true},
        {"state -2^31 sign-extended", ledBody(static_cast<std::uint64_t>(std::int64_t{INT32_MIN})), true},
        {"unknown field beside a valid state", ledBody(1) + "\x10" + varint(all64), false},
    };
}

std::vector<BoundCase> notchCases()
{
    // The length bound lies between 64 and 65 entries, and an end is accepted up to 2^32-1 and
    // refused from 2^32. The last case shows that every notch is checked, not only the first.
    return {
        {"64 notches", ascendingNotches(64), false},
        {"65 notches", ascendingNotches(65), true},
        {"60000 notches", ascendingNotches(60000), true},
        {"end 2^32-1", notchEntry(100, 0xFFFFFFFFu), false},
        {"end 2^32", notchEntry(100, std::uint64_t{1} << 32), true},
        {"start 2^33 (would be cut to 0)", notchEntry(std::uint64_t{1} << 33, std::uint64_t{1} << 33), true},
        {"end 2^64-1 in the second notch", notchEntry(100, 200) + notchEntry(300, all64), true},
    };
}

template <typename Request>
void expectBounds(const std::vector<BoundCase>& cases)
{
    for (const BoundCase& c : cases) {
        Request request;
        // The body must parse as Request, so a refusal in the next check comes from the bounds,
        // not from a malformed body.
        ASSERT_TRUE(request.ParseFromString(c.body)) << c.label;
        CapturedLog log;
        // A returned value means refused, and the handler-prefixed log line must appear exactly in
        // those cases.
        EXPECT_EQ(requestWithinBounds(c.body, request, "handler").has_value(), c.refused) << c.label;
        EXPECT_EQ(log.contains("handler: event=\"Request out of bounds\" reason="), c.refused) << c.label;
    }
}

TEST(RequestBoundsTest, LedStateMustBeInItsEnumeration)
{
    expectBounds<LedSettingsSet>(ledCases());
}

TEST(RequestBoundsTest, NotchListLengthAndFrequencyWidth)
{
    expectBounds<NotchesSet>(notchCases());
}

class RequestBoundsEndpointTest : public ServicesFixture {
protected:
    template <typename Answer>
    Answer answerOf(const std::string& endpoint, const std::string& body)
    {
        // The glue is built on first use, after the test has started the services, and is then
        // reused, so each call sees the state left by the ones before.
        if (!glue)
            glue = std::make_unique<RunningGlue>(socketPath);
        std::string response;
        // Refusals still come back with status 200; the error is carried in the parsed result.
        EXPECT_EQ(routeAndWait(glue->glue, "/deviceapi/v0/" + endpoint, body, response), 200);
        Answer answer;
        EXPECT_TRUE(answer.ParseFromString(response)) << endpoint;
        return answer;
    }

    // Every refused case answers UNKNOWN_ERROR and leaves the device services' state as it was.
    template <typename Response>
    void expectRefusedCasesChangeNothing(const std::string& endpoint, const std::vector<BoundCase>& cases)
    {
        for (const BoundCase& c : cases) {
            if (!c.refused)
                continue;
            // The whole state is compared, so a refused request that changed any stored value
            // fails, not only the field under test.
            const Json::Value before = readState();
            EXPECT_EQ(answerOf<Response>(endpoint, c.body).result(), Response::UNKNOWN_ERROR) << c.label;
            EXPECT_EQ(readState(), before) << c.label;
        }
    }

    CapturedLog log;
    std::unique_ptr<RunningGlue> glue;
};

TEST_F(RequestBoundsEndpointTest, LedSettingsSetOutsideTheEnumerationChangesNothing)
{
    startAll();
    expectRefusedCasesChangeNothing<LedSettingsSetResponse>("LedSettingsSet", ledCases());
    // After the refused cases, a valid LED_OFF still succeeds, so the refusals left the glue
    // usable.
    EXPECT_EQ(answerOf<LedSettingsSetResponse>("LedSettingsSet", ledBody(1)).result(), LedSettingsSetResponse::SUCCESS);
    EXPECT_EQ(readState()["uci"]["system"]["led_power"]["disabled"], "1");
}

TEST_F(RequestBoundsEndpointTest, NotchesSetOutOfBoundsChangesNothing)
{
    startAll();
    expectRefusedCasesChangeNothing<NotchesSetResponse>("NotchesSet", notchCases());
    // Exactly 64 notches are stored and read back in full by NotchesGet with an empty body.
    EXPECT_EQ(answerOf<NotchesSetResponse>("NotchesSet", ascendingNotches(64)).result(), NotchesSetResponse::SUCCESS);
    EXPECT_EQ(answerOf<NotchesGet>("NotchesGet", "").notch_list_size(), 64);
}

} // namespace
