// Text from adapters made fit for protobuf string fields.

#include "plcnet/protoglue/utf8_repair.h"

#include <gtest/gtest.h>

namespace {

const std::string fffd = "\xEF\xBF\xBD";

struct RepairCase {
    std::string input;
    std::string output;
};

TEST(Utf8RepairTest, ValidTextPassesAndEachIllFormedPartBecomesOneReplacement)
{
    const RepairCase cases[] = {
        {"plain", "plain"},
        {std::string("nul\0inside", 10), std::string("nul\0inside", 10)},
        {"K\xC3\xBC"
         "che \xE2\x82\xAC \xF0\x9F\x98\x80",
         "K\xC3\xBC"
         "che \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xFF", fffd},
        {"a\x80"
         "b",
         "a" + fffd + "b"},
        {"\xC0\xAF", fffd + fffd},                       // overlong: C0 never starts a sequence
        {"\xE0\x80\x80", fffd + fffd + fffd},            // overlong three-byte form
        {"\xED\xA0\x80", fffd + fffd + fffd},            // surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // above U+10FFFF
        {"\xE2\x82", fffd},                              // truncated at the end: one replacement
        {"\xE2\x82x", fffd + "x"},
        {"\xF0\x9F\x98", fffd},
    };
    for (const RepairCase& c : cases)
        EXPECT_EQ(repairUtf8(c.input), c.output);
}

} // namespace
