// MAC addresses as the API and the traces write them, and as users may give them.

#include "engine/packet/mac_text.h"

#include <gtest/gtest.h>

namespace {

// The last byte, AA, shows whether letters come out in upper case.
const MacAddress sample{{0x00, 0x11, 0x22, 0x33, 0x44, 0xAA}};

TEST(MacTextTest, WritesUpperCaseHexWithTheSeparator)
{
    EXPECT_EQ(macToString(sample, ""), "0011223344AA");
    EXPECT_EQ(macToString(sample, ":"), "00:11:22:33:44:AA");
    EXPECT_EQ(macToString(MacAddress{}, "-"), "00-00-00-00-00-00");
    EXPECT_EQ(macText(sample), "0011223344AA");
}

// Separators are optional and may be mixed within one text, and letters may be either case.
TEST(MacTextTest, ReadsPairsWithOptionalSeparators)
{
    const MacAddress expected{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
    for (const char* text : {"00:11:22:33:44:55", "00-11-22-33-44-55", "001122334455", "00-11:22:33-44:55"})
        EXPECT_EQ(parseMacText(text), expected) << text;
    EXPECT_EQ(parseMacText("aa:BB:cc:DD:ee:FF"), MacAddress({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF}));
    EXPECT_EQ(parseMacText("00:00:00:00:00:00"), MacAddress{}) << "a literal zero address is an address";
}

TEST(MacTextTest, AnythingElseIsRefused)
{
    // Each text breaks one rule: a one-digit group, five or seven groups, a doubled, trailing or
    // dot separator, a non-hex digit, an empty text, or a leading space or trailing newline.
    for (const char* text :
         {"0:11:22:33:44:55", "00:11:22:33:44", "00:11:22:33:44:55:66", "00::11:22:33:44:55", "00:11:22:33:44:5G", "",
          "00:11:22:33:44:55:", " 00:11:22:33:44:55", "00:11:22:33:44:55\n", "00.11.22.33.44.55"}) {
        EXPECT_FALSE(parseMacText(text)) << text;
        EXPECT_TRUE(parseMac(text).isZero()) << text << ": the API reads it as the zero address";
    }
}

} // namespace
