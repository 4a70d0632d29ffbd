/*
 * Checks maskSecrets against pairs of input and expected log text. Any member named exactly "key"
 * has its value replaced by "***" at any depth, even a number or an object, while names that
 * merely contain "key" are left alone.
 */
#include <gtest/gtest.h>

#include "device/tarni/ubuswire/mask_secrets.h"

namespace {

TEST(UbusMaskSecrets, KeyMembersAreMaskedAtAnyDepth)
{
    struct MaskCase {
        const char* text;
        const char* logged;
    };
    // Masked output is compact, with members in name order, which is why ssid follows key. Text
    // with nothing to mask comes back as is. Of the two unparsable inputs, the one with a key
    // member becomes "***" and the other is returned unchanged.
    const MaskCase cases[] = {
        {R"({"config":"wireless","section":"default_radio0","values":{"ssid":"home","key":"pass word"}})",
         R"({"config":"wireless","section":"default_radio0","values":{"key":"***","ssid":"home"}})"},
        {R"({"key":"top"})", R"({"key":"***"})"},
        {R"({"list":[{"key":1},{"other":{"key":{"deep":"x"}}}]})",
         R"({"list":[{"key":"***"},{"other":{"key":"***"}}]})"},
        {R"({"keys":"k","monkey":"m"})", R"({"keys":"k","monkey":"m"})"},
        {R"({"config":"wireless"})", R"({"config":"wireless"})"}, // nothing to mask: unchanged
        {"{ \"a\" : 1 }", "{ \"a\" : 1 }"},                       // layout kept when unchanged
        {R"({"key":"x"} {"key":"leak"})", R"({"key":"***"})"},    // text after the value dropped
        {R"({"key":"unterminated)", "***"},                       // unparsable with a key
        {"not json", "not json"},
    };
    for (const MaskCase& example : cases) {
        SCOPED_TRACE(example.text);
        EXPECT_EQ(ubuswire::maskSecrets(example.text), example.logged);
    }
}

} // namespace
