/*
 * Tests the text helpers used around bus traffic. maskWifiKeys rewrites raw text so that every
 * "key" member's value reads ***. stringToJson turns deep nesting into a logged failure, and
 * jsonToString prints compact, key-sorted JSON ending in a newline.
 */
#include "device/tarni/json_answer.h"
#include "device/tarni/log_safety.h"
#include "tarni_fake_ubus.h"

#include <gtest/gtest.h>

namespace {

TEST(LogSafety, MaskWifiKeysTable)
{
    // Masking works on the text, not on parsed JSON. An escaped quote stays inside the masked
    // value, and a number or an unclosed string is masked too. A "key" inside a string value or a
    // longer name such as monkey is left alone, and under an object-valued key only the inner
    // string is masked.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"key":"secret","ssid":"home"})", R"({"key":"***","ssid":"home"})"},
        {"{\n\t\"key\": \"se\\\"cr,et\",\n\t\"ssid\": \"key\"\n}", "{\n\t\"key\": \"***\",\n\t\"ssid\": \"key\"\n}"},
        {R"({"a":{"key":"x"},"b":{"key":"y"}})", R"({"a":{"key":"***"},"b":{"key":"***"}})"},
        {R"({"key":12345678})", R"({"key":***})"},
        {R"({"key":"never closed)", R"({"key":"***")"},
        {R"({"ssid":"\"key\":\"x"})", R"({"ssid":"\"key\":\"x"})"},
        {R"({"monkey":"banana","key" : "k"})", R"({"monkey":"banana","key" : "***"})"},
        {R"({"key":{"key":"inner"}})", R"({"key":{"key":"***"}})"},
        {"no json at all", "no json at all"},
    };
    for (const auto& test : cases)
        EXPECT_EQ(maskWifiKeys(test.first), test.second) << test.first;
}

TEST(JsonAnswer, DeepNestingIsAParseFailureNotAnException)
{
    CapturedLog log;
    Json::Value value;
    // 5000 nested brackets must come back as false with a log line, not as an exception.
    EXPECT_FALSE(stringToJson(std::string(5000, '[') + std::string(5000, ']'), value));
    EXPECT_TRUE(log.contains("event=Converting string to json"));
}

TEST(JsonAnswer, ParameterTextIsCompactInKeyOrderWithNewline)
{
    Json::Value parameters;
    parameters["values"]["ssid"] = "n";
    parameters["values"]["key"] = "k";
    parameters["config"] = "wireless";
    parameters["section"] = "s";
    EXPECT_EQ(jsonToString(parameters),
              "{\"config\":\"wireless\",\"section\":\"s\",\"values\":{\"key\":\"k\",\"ssid\":\"n\"}}\n");
}

TEST(JsonAnswer, ReadersRefuseTypesJsoncppWouldThrowOn)
{
    Json::Value array(Json::arrayValue);
    Json::Value object(Json::objectValue);
    std::string text;
    bool flag = true;
    EXPECT_FALSE(readString(array, text));
    EXPECT_FALSE(readString(object, text));
    EXPECT_TRUE(readString(Json::Value(), text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(readString(Json::Value(7), text));
    EXPECT_EQ(text, "7");
    EXPECT_FALSE(readBool(Json::Value("true"), flag));
    EXPECT_FALSE(readBool(array, flag));
    EXPECT_TRUE(readBool(Json::Value(), flag));
    EXPECT_FALSE(flag);
    EXPECT_TRUE(memberOf(array, "x").isNull());
    EXPECT_TRUE(memberOf(Json::Value("s"), "x").isNull());
}

} // namespace
