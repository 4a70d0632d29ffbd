// Reading interface names from the text of /proc/net/dev.

#include "engine/packet/interface_list.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

std::set<std::string> parse(const std::string& lines)
{
    // Prefixes two lines shaped like the header of /proc/net/dev, which the parser skips.
    std::istringstream text("Inter-|   Receive ...\n face |bytes    packets ...\n" + lines);
    return parseInterfaceList(text);
}

TEST(PacketInterfaceList, TakesTheNamesBeforeTheColonInNameOrder)
{
    // Names come back as a sorted set; leading blanks are skipped, and eth1:0 still names eth1.
    EXPECT_EQ(parse("    lo: 1 2 3\n  eth1:0 0\nbr-lan: 5\n  eth0: 7\n"),
              (std::set<std::string>{"br-lan", "eth0", "eth1", "lo"}));
}

TEST(PacketInterfaceList, SkipsLinesThatNameNoInterface)
{
    // A name must end at ':' and be 1 to 15 characters long.
    struct Case {
        const char* line;
        bool named;
    } cases[] = {
        {"\t\v eth0: 1 2", true},
        {"eth0:", true},     // nothing after the colon is needed
        {"eth0 : 1", false}, // ended by a blank, not ':'
        {": 1 2", false},    // empty name
        {"   ", false},
        {"abcdefghijklmno: 1", true},   // 15 characters
        {"abcdefghijklmnop: 1", false}, // 16 characters
        {"eth0", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(std::string(c.line) + "\n").size(), c.named ? 1u : 0u) << c.line;
}

TEST(PacketInterfaceList, HeaderLinesAreNeverNames)
{
    // The first two lines look like entries but are still skipped as the header.
    std::istringstream text("eth9: header one\neth8: header two\neth0: 1\n");
    EXPECT_EQ(parseInterfaceList(text), std::set<std::string>{"eth0"});
}

TEST(PacketInterfaceList, RepeatedNamesCountOnce)
{
    EXPECT_EQ(parse("eth0: 1\neth0: 2\n"), std::set<std::string>{"eth0"});
}

TEST(PacketInterfaceList, UnreadableFileGivesNoNames)
{
    // A file that cannot be opened yields an empty set rather than an error.
    EXPECT_TRUE(readInterfaceList("/nonexistent/net/dev").empty());
}

} // namespace
