// The LED state read straight from a uci get answer's blobmsg members: the cases the answer's JSON form cannot
// show (members in any order, names given twice, integer widths, doubles, null) read as the JSON form reads them.

#include "device/tarni/uci_led_state.h"
#include "device/tarni/ubuswire/blob.h"
#include "device/tarni/ubuswire/ubus_protocol.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using ubuswire::BlobmsgType;
using ubuswire::BlobWriter;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns a blobmsg type into the raw type byte that BlobWriter's put and open calls take.
std::uint8_t code(BlobmsgType type)
{
    return static_cast<std::uint8_t>(type);
}

Bytes text(const std::string& name, const std::string& value)
{
    Bytes out;
    // The length is value.size() + 1 so the terminating NUL from c_str() is written as well; "1"
    // becomes a 2-byte payload.
    BlobWriter(out).putBlobmsg(code(BlobmsgType::string), name, value.c_str(), value.size() + 1);
    return out;
}

Bytes number(const std::string& name, BlobmsgType type, std::uint64_t value)
{
    Bytes out;
    BlobWriter writer(out);
    // The member is opened first and closed once its payload is written. closeBlobmsg must get the
    // offset that openBlobmsg returned.
    const std::size_t offset = writer.openBlobmsg(code(type), name);
    // int8 writes one raw byte and int16 and int32 write big-endian 2 and 4 bytes. Every other
    // type, int64 and dbl included, writes all 64 bits, so a double is given as its bit pattern.
    if (type == BlobmsgType::int8)
        out.push_back(static_cast<std::uint8_t>(value));
    else if (type == BlobmsgType::int16)
        writer.appendBigEndian16(static_cast<std::uint16_t>(value));
    else if (type == BlobmsgType::int32)
        writer.appendBigEndian32(static_cast<std::uint32_t>(value));
    else
        writer.appendBigEndian64(value);
    writer.closeBlobmsg(offset);
    return out;
}

Bytes null(const std::string& name)
{
    Bytes out;
    // An unspec member with no payload, which stands for a null.
    BlobWriter(out).putBlobmsg(code(BlobmsgType::unspec), name, nullptr, 0);
    return out;
}

Bytes container(BlobmsgType type, const std::string& name, const std::vector<Bytes>& children)
{
    Bytes out;
    BlobWriter writer(out);
    // Children are copied between open and close so the container's closed length covers all of
    // them; an empty list gives an empty table or array.
    const std::size_t offset = writer.openBlobmsg(code(type), name);
    for (const Bytes& child : children)
        out.insert(out.end(), child.begin(), child.end());
    writer.closeBlobmsg(offset);
    return out;
}

Bytes section(const std::string& name, const std::vector<Bytes>& options)
{
    // A UCI section is a table named after the section, and its options are its children.
    return container(BlobmsgType::table, name, options);
}

// The answer's members: "values" holding the sections.
Bytes answer(const std::vector<Bytes>& sections)
{
    return container(BlobmsgType::table, "values", sections);
}

// Joins two member lists back to back, so "values given twice" yields two "values" tables one
// after the other.
Bytes operator+(Bytes first, const Bytes& second)
{
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

const std::uint64_t doubleZero = 0; // the bits of 0.0

// One table row: the members handed to readLedState, whether it must report them readable, and the
// LED state expected when it does.
struct Case {
    const char* name;
    Bytes members;
    bool readable;
    bool ledOn; // when readable
};

TEST(UciLedState, ReadsAsTheJsonFormOfTheAnswer)
{
    const Case cases[] = {
        {"no values at all", text("other", "x"), true, false},
        {"values null", null("values"), true, false},
        {"values a text", text("values", "led"), false, {}},
        {"values an array", container(BlobmsgType::array, "values", {}), false, {}},
        {"a section without the option", answer({section("a", {text("disabled", "1")}), section("b", {})}), true, true},
        {"every section disabled", answer({section("a", {text("disabled", "1")})}), true, false},
        {"integer 0 of every width",
         answer({section("a", {number("disabled", BlobmsgType::int16, 0)}),
                 section("b", {number("disabled", BlobmsgType::int32, 1)})}),
         true, true},
        {"64-bit 0", answer({section("a", {number("disabled", BlobmsgType::int64, 0)})}), true, true},
        {"false reads as \"false\"", answer({section("a", {number("disabled", BlobmsgType::int8, 0)})}), true, false},
        {"0.0 reads as \"0.0\"", answer({section("a", {number("disabled", BlobmsgType::dbl, doubleZero)})}), true,
         false},
        {"null reads as \"\"", answer({section("a", {null("disabled")})}), true, false},
        {"a section that is no table", answer({section("a", {}), text("b", "x")}), false, {}},
        // Sections are read in the order of their names: "a" comes first however the bus sent them.
        {"first by name on, a later one unreadable",
         answer({section("b", {container(BlobmsgType::array, "disabled", {})}), section("a", {})}), true, true},
        {"first by name unreadable",
         answer({section("b", {}), section("a", {container(BlobmsgType::table, "disabled", {})})}),
         false,
         {}},
        // A later member of the same name replaces an earlier one, for sections, options and "values" alike.
        {"section given twice", answer({section("a", {}), section("a", {text("disabled", "1")})}), true, false},
        {"option given twice", answer({section("a", {text("disabled", "1"), text("disabled", "0")})}), true, true},
        {"values given twice", answer({section("a", {})}) + answer({}), true, false},
        {"a member without a name", answer({section("", {})}), false, {}},
        {"cut short", Bytes{0x82, 0x00, 0x00, 0x40}, false, {}},
    };
    for (const Case& example : cases) {
        SCOPED_TRACE(example.name);
        // ledOn starts true, so each case that expects false shows that readLedState wrote the
        // value itself.
        bool ledOn = true;
        // ASSERT stops the loop at the first case whose readability differs, and SCOPED_TRACE
        // names that case in the failure.
        ASSERT_EQ(readLedState(example.members.data(), example.members.size(), ledOn), example.readable);
        // A case that is not readable carries {} for ledOn, and the test never looks at that
        // value.
        if (example.readable) {
            EXPECT_EQ(ledOn, example.ledOn);
        }
    }
}

} // namespace
