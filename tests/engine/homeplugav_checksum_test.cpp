// The word checksum of module data.

#include "engine/messages/checksum32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(Checksum32, ComplementOfTheXorOfAllWholeWords)
{
    EXPECT_EQ(checksum32(nullptr, 0), 0xFFFFFFFFu);
    const std::vector<std::uint8_t> data{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    // Stored bytes FB FB FB F3: byte k is the complement of the xor of the bytes at k mod 4.
    EXPECT_EQ(checksum32(data.data(), data.size()), 0xF3FBFBFBu);
}

TEST(Checksum32, TrailingPartialWordIsIgnored)
{
    const std::vector<std::uint8_t> data{0x01, 0x02, 0x03, 0x04, 0xAA, 0xBB, 0xCC};
    EXPECT_EQ(checksum32(data.data(), data.size()), checksum32(data.data(), 4));
}

TEST(Checksum32, BlockWithItsOwnChecksumChecksOutToZero)
{
    std::vector<std::uint8_t> block{0x10, 0x20, 0x30, 0x40, 0x00, 0x00, 0x00, 0x00, 0x55, 0x66, 0x77, 0x88};
    const std::uint32_t sum = checksum32(block.data(), block.size());
    for (int i = 0; i < 4; ++i)
        block[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sum >> (8 * i));
    EXPECT_EQ(checksum32(block.data(), block.size()), 0u);
}

} // namespace
