/*
 * Checks ByteView's bounded reads. A table of widths, byte orders and offsets goes through one
 * helper that widens each result to an optional 64-bit value. Empty views and sub-views are then
 * checked at their edges.
 */
#include "common/byte_view.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

// Ten bytes, 01 to 0A, so a read's expected value shows which offsets it covered.
const std::array<std::uint8_t, 10> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};

enum class Field { u8, u16be, u16le, u32be, u32le, u64be, u64le };

std::optional<std::uint64_t> read(const ByteView& view, Field field, std::size_t offset)
{
    // Turns the optional of any narrower read into the table's optional uint64, keeping an empty
    // result empty.
    auto widen = [](auto value) -> std::optional<std::uint64_t> {
        if (!value)
            return std::nullopt;
        return *value;
    };
    switch (field) {
    case Field::u8:
        return widen(view.u8(offset));
    case Field::u16be:
        return widen(view.u16be(offset));
    case Field::u16le:
        return widen(view.u16le(offset));
    case Field::u32be:
        return widen(view.u32be(offset));
    case Field::u32le:
        return widen(view.u32le(offset));
    case Field::u64be:
        // The 64-bit reads already have the table's type and need no widening.
        return view.u64be(offset);
    case Field::u64le:
        return view.u64le(offset);
    }
    return std::nullopt;
}

struct ReadCase {
    Field field;
    std::size_t offset;
    std::optional<std::uint64_t> expected;
};

TEST(ByteView, ReadsFieldsInsideAndRefusesFieldsReachingPastTheEnd)
{
    // Each width is read inside, ending exactly at the tenth byte, and one byte past it. In the
    // last case offset plus width overflows size_t, and it must be refused rather than wrap to a
    // small in-range offset.
    const ReadCase cases[] = {
        {Field::u8, 0, 0x01},
        {Field::u8, 9, 0x0A},          // last byte
        {Field::u8, 10, std::nullopt}, // one past the end
        {Field::u16be, 1, 0x0203},
        {Field::u16le, 1, 0x0302},
        {Field::u16be, 8, 0x090A},       // ends at the edge
        {Field::u16le, 9, std::nullopt}, // one byte inside, one outside
        {Field::u32be, 2, 0x03040506},
        {Field::u32le, 2, 0x06050403},
        {Field::u32le, 6, 0x0A090807}, // ends at the edge
        {Field::u32be, 7, std::nullopt},
        {Field::u64be, 0, 0x0102030405060708},
        {Field::u64le, 2, 0x0A09080706050403}, // ends at the edge
        {Field::u64be, 3, std::nullopt},
        {Field::u32le, SIZE_MAX - 1, std::nullopt}, // offset + width wraps around
    };
    const ByteView view(bytes);
    for (const ReadCase& c : cases)
        EXPECT_EQ(read(view, c.field, c.offset), c.expected)
            << "field " << static_cast<int>(c.field) << " at " << c.offset;
}

TEST(ByteView, EmptyViewsReadNothing)
{
    const std::vector<std::uint8_t> none;
    // A default view, a view of an empty vector and a null pointer with length 5 must all report
    // size 0.
    for (const ByteView& view : {ByteView(), ByteView(none), ByteView(nullptr, 5)}) {
        EXPECT_EQ(view.size(), 0u);
        EXPECT_FALSE(view.u8(0));
        EXPECT_TRUE(view.holds(0, 0));
        EXPECT_FALSE(view.holds(0, 1));
    }
}

TEST(ByteView, SubViewsAreBoundedByTheirOwnEnd)
{
    const ByteView view(bytes);
    const std::optional<ByteView> middle = view.sub(4, 3);
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->size(), 3u);
    EXPECT_EQ(middle->u16be(1), 0x0607);
    EXPECT_FALSE(middle->u16be(2)); // byte 7 of the whole exists, but not in the sub-view

    // An empty sub-view at the very end is allowed; one starting past the end, or whose length
    // overflows, is not.
    EXPECT_TRUE(view.sub(10, 0));
    EXPECT_FALSE(view.sub(8, 3));
    EXPECT_FALSE(view.sub(11, 0));
    EXPECT_FALSE(view.sub(1, SIZE_MAX));

    // Unlike sub, tail clamps to an empty view when it drops more bytes than there are.
    EXPECT_EQ(view.tail(7).size(), 3u);
    EXPECT_EQ(view.tail(7).u8(0), 0x08);
    EXPECT_TRUE(view.tail(10).empty());
    EXPECT_TRUE(view.tail(50).empty());
}

} // namespace
