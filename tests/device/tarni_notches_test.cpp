#include "device/tarni/notch_list.h"
#include "device/tarni/tarni_layer.h"
#include "tarni_fake_ubus.h"

#include <gtest/gtest.h>

using namespace device::api;

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

Ranges rangesOf(const NotchesGet& notches)
{
    Ranges ranges;
    for (const NotchesGet::Notch& notch : notches.notch_list())
        ranges.emplace_back(notch.start_freq_khz(), notch.end_freq_khz());
    return ranges;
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
    const std::vector<std::pair<std::string, Ranges>> cases = {
        {"100-200,300", {{100, 200}, {300, 300}}},
        {"100-200,,300-", {{100, 200}, {300, 0}}},
        {"", {}},
        {",,,", {}},
        {"-5", {{0, 5}}},
        {"1-2-3", {{1, 2}}},
        {"4294967295", {{4294967295u, 4294967295u}}},
        {"100;200", {}},
        {"1 - 2", {}},
        {"4294967296", {}},
        {"1-99999999999999999999999", {}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(rangesOf(parse_get_user_notches(test.first)), test.second) << test.first;
}

TEST(NotchList, InvalidCharacterIsLoggedWithItsPosition)
{
    CapturedLog log;
    EXPECT_EQ(parse_get_user_notches("100;200").notch_list_size(), 0);
    EXPECT_TRUE(log.contains("event=invalid_character_found position=3 invalid_character=;"));
    EXPECT_EQ(parse_get_user_notches(std::string("1\n2")).notch_list_size(), 0);
    EXPECT_TRUE(log.contains("position=1 invalid_character=\\n"));
}

TEST(NotchList, ValidationTable)
{
    struct Case {
        Ranges ranges;
        NotchesSetResponse::Result expected;
        std::string listText;
        std::string logged;
    };
    const std::vector<Case> cases = {
        {{{100, 200}, {300, 300}}, NotchesSetResponse::SUCCESS, "100-200,300", ""},
        {{}, NotchesSetResponse::SUCCESS, "", ""},
        {{{100, 200}, {200, 300}},
         NotchesSetResponse::FREQUENCIES_NOT_STRICTLY_MONOTONOUSLY_ASCENDING,
         "",
         "what=not_stricly_monotonously_ascending last_end_freq=200 start_freq_khz=200"},
        {{{100, 0}},
         NotchesSetResponse::END_FREQUENCY_IS_SMALLER_THAN_START_FREQUENCY,
         "",
         "what=end_freq_smaller_than_start_freq start_freq_khz=100 end_freq_khz=0"},
        {{{0, 0}}, NotchesSetResponse::END_FREQUENCY_CANNOT_BE_ZERO, "", "what=end_freq_zero end_freq_khz=0"},
        {{{0, 5}, {5, 10}}, NotchesSetResponse::FREQUENCIES_NOT_STRICTLY_MONOTONOUSLY_ASCENDING, "", ""},
        {{{10, 20}, {30, 40}, {35, 50}}, NotchesSetResponse::FREQUENCIES_NOT_STRICTLY_MONOTONOUSLY_ASCENDING, "", ""},
        {{{4000000000u, 4294967295u}}, NotchesSetResponse::SUCCESS, "4000000000-4294967295", ""},
    };
    for (const Case& test : cases) {
        CapturedLog log;
        std::string listText;
        EXPECT_EQ(validate_notch_ranges(requestOf(test.ranges), listText), test.expected);
        if (test.expected == NotchesSetResponse::SUCCESS) {
            EXPECT_EQ(listText, test.listText);
        }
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
    EXPECT_EQ(bus->calls[0].parameters, "{\"notches\":\"100-200,300\"}\n");
    EXPECT_EQ(bus->calls[0].timeoutMs, 2000);

    EXPECT_EQ(layer.setNotches(NotchesSet()).result(), NotchesSetResponse::SUCCESS);
    EXPECT_EQ(bus->calls[1].parameters, "{\"notches\":\"\"}\n");
}

TEST_F(NotchesTest, InvalidRequestSendsNothing)
{
    EXPECT_EQ(layer.setNotches(requestOf({{0, 0}})).result(), NotchesSetResponse::END_FREQUENCY_CANNOT_BE_ZERO);
    EXPECT_TRUE(bus->calls.empty());
}

TEST_F(NotchesTest, SetAnswersOtherThanOkAreUnknownError)
{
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
    const std::vector<std::pair<std::string, Ranges>> cases = {
        {R"({"notches":"100-200,300"})", {{100, 200}, {300, 300}}},
        {R"({"notches":""})", {}},
        {R"({})", {}},
        {R"({"notches":["100-200"]})", {}},
        {R"({"notches":{"a":1}})", {}},
        {R"(["100-200"])", {}},
        {"100-200", {}},
    };
    for (const auto& test : cases) {
        auto* fake = new FakeUbus;
        SyncLayer fresh{std::unique_ptr<ubusAsyncInterface>(fake)};
        fake->answer("network.powerline", "get_user_notches", test.first);
        EXPECT_EQ(rangesOf(fresh.getNotches()), test.second) << test.first;
        EXPECT_EQ(fake->calls.at(0).parameters, "{}\n");
    }
    bus->fail("network.powerline", "get_user_notches");
    EXPECT_TRUE(rangesOf(layer.getNotches()).empty());
}

} // namespace
