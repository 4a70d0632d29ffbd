// The monitor roads each network type switches on, and the other family asked for the hint.

#include "engine/monitor/monitor_mask.h"
#include "plcnet/protoglue/network_choice.h"

#include <gtest/gtest.h>

namespace {

TEST(NetworkChoiceTest, RoadsOfEachChoice)
{
    using namespace MonitorMask;
    // The five bits that --older-families adds to whatever road the type chooses.
    const std::uint32_t older = int51 | turbo | verev | gigle | sigma;
    const struct {
        const char* word;
        bool olderFamilies;
        std::uint32_t roads;
        std::uint32_t other;
    } cases[] = {
        {"ghn", false, spirit, thunder},         {"hpav", false, thunder, spirit},
        {"auto", false, thunder | spirit, 0},    {"ghn", true, spirit | older, thunder},
        {"hpav", true, thunder | older, spirit}, {"auto", true, thunder | spirit | older, 0},
    };
    // Each word must map to a family and back to itself. The discovery mask is that family's road,
    // both roads for auto, plus the older bits when asked. The other-family mask is the road not
    // chosen, and 0 for auto.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + (c.olderFamilies ? " with older families" : ""));
        const NetworkFamily family = networkFamilyNamed(c.word);
        EXPECT_STREQ(networkTypeWord(family), c.word);
        EXPECT_EQ(discoveryMask(NetworkChoice{family, c.olderFamilies}), c.roads);
        EXPECT_EQ(otherFamilyMask(family), c.other);
    }
}

} // namespace
