/*
 * Tests the notch list in three steps: parse_get_user_notches reading the service's list text into
 * ranges, validate_notch_ranges checking requested ranges and producing that text, and SyncLayer's
 * setNotches and getNotches over a FakeUbus. The helpers convert between plain start/end pairs,
 * Notch values and the protobuf messages, so each table can be written as pairs.
 */
#include "device/tarni/notch_list.h"
#include "device/tarni/tarni_layer.h"
#include "tarni_fake_ubus.h"

#include <gtest/gtest.h>

#include <optional>

using namespace device::api;

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// A failed parse stays nullopt, so it compares unequal to an empty but valid list.
std::optional<Ranges> rangesOf(const std::optional<std::vector<Notch>>& notches)
{
    if (!notches)
        return std::nullopt;
    Ranges ranges;
    for (const Notch& notch : *notches)
        ranges.emplace_back(notch.startKhz, notch.endKhz);
    return ranges;
}

Ranges rangesOf(const NotchesGet& notches)
{
    Ranges ranges;
    for (const NotchesGet::Notch& notch : notches.notch_list())
        ranges.emplace_back(notch.start_freq_khz(), notch.end_freq_khz());
    return ranges;
}

std::vector<Notch> notchesOf(const Ranges& ranges)
{
    std::vector<Notch> notches;
    for (const auto& range : ranges)
        notches.push_back(Notch{range.first, range.second});
    return notches;
}

NotchesSet requestOf(const Ranges& ranges)
{
    NotchesSet request;
    for (const auto& range : ranges) {
        NotchesSet::Notch* notch = request.add_notch_list();
        notch->set_start_freq_khz(range.first);
        notch->set_end_freq_khz(range.second);
    }
    return request;
}

TEST(NotchList, ParseTable)
{
    // Per these cases, an item without a dash is a one-point range, empty items are skipped, and a
    // missing bound reads as 0. Text after a second dash is ignored, and a bound must fit in 32
    // bits: 4294967295 is kept, 4294967296 fails. A semicolon or a space fails the whole list.
    const std::vector<std::pair<std::string, std::optional<Ranges>>> cases = {
        {"100-200,300", Ranges{{100, 200}, {300, 300}}},
        {"100-200,,300-", Ranges{{100, 200}, {300, 0}}},
        {"", Ranges{}},
        {",,,", Ranges{}},
        {"-5", Ranges{{0, 5}}},
        {"1-2-3", Ranges{{1, 2}}},
        {"4294967295", Ranges{{4294967295u, 4294967295u}}},
        {"100;200", std::nullopt},
        {"1 - 2", std::nullopt},
        {"4294967296", std::nullopt},
        {"1-99999999999999999999999", std::nullopt},
    };
    for (const auto& test : cases)
        EXPECT_EQ(rangesOf(parse_get_user_notches(test.first)), test.second) << test.first;
}

TEST(NotchList, InvalidCharacterIsLoggedWithItsPosition)
{
    CapturedLog log;
    EXPECT_FALSE(parse_get_user_notches("100;200"));
    // Positions count from zero, so the semicolon in 100;200 is at 3; a newline is logged escaped
    // as \n.
    EXPECT_TRUE(log.contains("event=invalid_character_found position=3 invalid_character=;"));
    EXPECT_FALSE(parse_get_user_notches(std::string("1\n2")));
    EXPECT_TRUE(log.contains("position=1 invalid_character=\\n"));
}

TEST(NotchList, ValidationTable)
{
    struct Case {
        Ranges ranges;
        PlatformError expected;
        std::string listText; // on success; else the reason given to the client
        std::string logged;
    };
    // Each range's start must lie strictly above the previous end, so touching ranges such as 0-5
    // and 5-10 fail. An end below its start, or equal to 0, fails on its own. The list text writes
    // a one-point range as one number and full 32-bit values unchanged.
    const std::vector<Case> cases = {
        {{{100, 200}, {300, 300}}, PlatformError::none, "100-200,300", ""},
        {{}, PlatformError::none, "", ""},
        {{{100, 200}, {200, 300}},
         PlatformError::notchesNotAscending,
         "notchList[1] (startFreqKhz 200, endFreqKhz 300): startFreqKhz is not above the previous endFreqKhz 200",
         "what=not_stricly_monotonously_ascending last_end_freq=200 start_freq_khz=200"},
        {{{100, 0}},
         PlatformError::notchEndBeforeStart,
         "notchList[0] (startFreqKhz 100, endFreqKhz 0): endFreqKhz is smaller than startFreqKhz",
         "what=end_freq_smaller_than_start_freq start_freq_khz=100 end_freq_khz=0"},
        {{{0, 0}},
         PlatformError::notchEndZero,
         "notchList[0] (startFreqKhz 0, endFreqKhz 0): endFreqKhz is 0",
         "what=end_freq_zero end_freq_khz=0"},
        {{{0, 5}, {5, 10}}, PlatformError::notchesNotAscending, "", ""},
        {{{10, 20}, {30, 40}, {35, 50}}, PlatformError::notchesNotAscending, "", ""},
        {{{4000000000u, 4294967295u}}, PlatformError::none, "4000000000-4294967295", ""},
    };
    for (const Case& test : cases) {
        CapturedLog log;
        std::string listText;
        const PlatformOutcome outcome = validate_notch_ranges(notchesOf(test.ranges), listText);
        EXPECT_EQ(outcome.error, test.expected);
        if (test.expected == PlatformError::none) {
            EXPECT_EQ(listText, test.listText);
        } else if (!test.listText.empty()) {
            EXPECT_EQ(outcome.reason, test.listText);
        }
        // An empty logged string is found in any log, so those cases assert nothing about the log.
        EXPECT_TRUE(log.contains(test.logged)) << log.lines();
    }
}

class NotchesTest : public ::testing::Test {
protected:
    NotchesTest() : bus(new FakeUbus), layer(std::unique_ptr<ubusAsyncInterface>(bus)) {}

    CapturedLog quiet;
    FakeUbus* bus;
    SyncLayer layer;
};

TEST_F(NotchesTest, ValidRequestSendsListText)
{
    bus->answer("network.powerline", "set_user_notches", R"({"result":"ok"})");
    EXPECT_EQ(layer.setNotches(requestOf({{100, 200}, {300, 300}})).result(), NotchesSetResponse::SUCCESS);
    ASSERT_EQ(bus->calls.size(), 1u);
    // The validated list text goes to set_user_notches as its notches string. An empty request
    // sends an empty string and still succeeds.
    EXPECT_EQ(bus->calls[0].parameters, "{\"notches\":\"100-200,300\"}\n");
    EXPECT_EQ(bus->calls[0].timeoutMs, 2000);

    EXPECT_EQ(layer.setNotches(NotchesSet()).result(), NotchesSetResponse::SUCCESS);
    EXPECT_EQ(bus->calls[1].parameters, "{\"notches\":\"\"}\n");
}

TEST_F(NotchesTest, InvalidRequestSendsNothing)
{
    // A range that fails validation is reported with its own result and never reaches the bus.
    EXPECT_EQ(layer.setNotches(requestOf({{0, 0}})).result(), NotchesSetResponse::END_FREQUENCY_CANNOT_BE_ZERO);
    EXPECT_TRUE(bus->calls.empty());
}

TEST_F(NotchesTest, SetAnswersOtherThanOkAreUnknownError)
{
    // Anything but an object whose result is the string ok fails, including an empty answer and
    // truncated JSON.
    for (const char* text : {R"({"result":"error"})", R"({"result":["ok"]})", "[]", "", "{\"result\":"}) {
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake)};
        fake->answer("network.powerline", "set_user_notches", text);
        EXPECT_EQ(fresh.setNotches(requestOf({{1, 2}})).result(), NotchesSetResponse::UNKNOWN_ERROR) << text;
    }
    bus->fail("network.powerline", "set_user_notches");
    EXPECT_EQ(layer.setNotches(requestOf({{1, 2}})).result(), NotchesSetResponse::UNKNOWN_ERROR);
}

TEST_F(NotchesTest, GetTable)
{
    // Nothing: the answer does not read, and the list is not reported as empty.
    const std::vector<std::pair<std::string, std::optional<Ranges>>> cases = {
        {R"({"notches":"100-200,300"})", Ranges{{100, 200}, {300, 300}}},
        {R"({"notches":""})", Ranges{}},
        {R"({})", Ranges{}},
        {R"({"notches":"100;200"})", std::nullopt},
        {R"({"notches":["100-200"]})", std::nullopt},
        {R"({"notches":{"a":1}})", std::nullopt},
        {R"(["100-200"])", std::nullopt},
        {"100-200", std::nullopt},
    };
    for (const auto& test : cases) {
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake)};
        fake->answer("network.powerline", "get_user_notches", test.first);
        const NotchesGet read = fresh.getNotches();
        // outcome() tells a failed read from an empty list: {} with no notches reads as empty and
        // ok, while an array or object notches value fails.
        EXPECT_EQ(fresh.outcome().ok(), test.second.has_value()) << test.first;
        if (test.second) {
            EXPECT_EQ(rangesOf(read), *test.second) << test.first;
        }
        EXPECT_EQ(fake->calls.at(0).parameters, "{}\n");
    }
    bus->fail("network.powerline", "get_user_notches");
    // On timeout the message holds no ranges and the outcome carries serviceTimedOut.
    EXPECT_TRUE(rangesOf(layer.getNotches()).empty());
    EXPECT_EQ(layer.outcome().error, PlatformError::serviceTimedOut);
}

} // namespace
