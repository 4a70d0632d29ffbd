/*
 * Checks that readString, readBool and memberOf report failure or hand back null for values of the
 * wrong type instead of letting jsoncpp throw. A null value reads as success, giving an empty
 * string or false.
 */
#include "device/tarni/json_answer.h"

#include <gtest/gtest.h>

namespace {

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
