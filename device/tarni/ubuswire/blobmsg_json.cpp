/*
 * Converts between JSON and blobmsg members. The writing side recurses through putJsonValue and
 * putJsonChildren into a BlobWriter. The reading side has three walkers over ChildCursor:
 * containerToJson builds a Json::Value, checkContainer only validates, and formatContainer writes
 * indented text. All three share the same depth limit, and each checks for malformed bytes after
 * its loop. Every public entry treats the top level as a table at depth 0, and none leaves a
 * partial result in the caller's output.
 */
#include "device/tarni/ubuswire/blobmsg_json.h"

#include <json/reader.h>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>

#include "device/tarni/ubuswire/blob.h"
#include "device/tarni/ubuswire/blobmsg.h"
#include "device/tarni/ubuswire/ubus_protocol.h"

namespace ubuswire {
namespace {

// Embedded NULs would end the text early for any blobmsg reader, so the text is cut at the first
// one here as well.
std::string_view cutAtNul(const std::string& text)
{
    return std::string_view(text.data(), ::strnlen(text.data(), text.size()));
}

std::uint8_t typeCode(BlobmsgType type)
{
    return static_cast<std::uint8_t>(type);
}

// Example: 5 and -1 become 4-byte INT32, with -1 written as its two's complement. 3000000000 does
// not fit, so it becomes 8-byte INT64.
void putInteger(BlobWriter& writer, std::string_view name, std::int64_t value)
{
    if (value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max()) {
        const std::size_t offset = writer.openBlobmsg(typeCode(BlobmsgType::int32), name);
        writer.appendBigEndian32(static_cast<std::uint32_t>(value));
        writer.closeBlobmsg(offset);
    } else {
        const std::size_t offset = writer.openBlobmsg(typeCode(BlobmsgType::int64), name);
        writer.appendBigEndian64(static_cast<std::uint64_t>(value));
        writer.closeBlobmsg(offset);
    }
}

// Declared ahead because values and children recurse into each other.
bool putJsonValue(BlobWriter& writer, std::string_view name, const Json::Value& value, int depth);

bool putJsonChildren(BlobWriter& writer, const Json::Value& container, int depth)
{
    const bool table = container.isObject();
    for (auto member = container.begin(); member != container.end(); ++member) {
        // Array elements get an empty name. The string is kept in a local because cutAtNul returns
        // a view into it.
        const std::string memberName = table ? member.name() : std::string();
        if (!putJsonValue(writer, cutAtNul(memberName), *member, depth)) {
            return false;
        }
    }
    return true;
}

bool putJsonValue(BlobWriter& writer, std::string_view name, const Json::Value& value, int depth)
{
    switch (value.type()) {
    case Json::nullValue:
        writer.putBlobmsg(typeCode(BlobmsgType::unspec), name, nullptr, 0);
        return true;
    case Json::intValue:
        putInteger(writer, name, value.asInt64());
        return true;
    case Json::uintValue: {
        const Json::UInt64 number = value.asUInt64();
        // Example: 18446744073709551615 is clamped to 9223372036854775807.
        const auto largest = static_cast<Json::UInt64>(std::numeric_limits<std::int64_t>::max());
        putInteger(writer, name, static_cast<std::int64_t>(number > largest ? largest : number));
        return true;
    }
    case Json::realValue: {
        const double number = value.asDouble();
        std::uint64_t bits = 0;
        // The double's bits are copied out so they can be written big-endian like the integers.
        std::memcpy(&bits, &number, sizeof bits);
        const std::size_t offset = writer.openBlobmsg(typeCode(BlobmsgType::dbl), name);
        writer.appendBigEndian64(bits);
        writer.closeBlobmsg(offset);
        return true;
    }
    case Json::stringValue: {
        const std::string text = value.asString();
        const std::string terminated(cutAtNul(text));
        // The size + 1 includes the NUL from c_str. For example, "a\0b" is written as "a" plus
        // NUL, 2 bytes.
        writer.putBlobmsg(typeCode(BlobmsgType::string), name, terminated.c_str(), terminated.size() + 1);
        return true;
    }
    case Json::booleanValue: {
        const std::uint8_t flag = value.asBool() ? 1 : 0;
        writer.putBlobmsg(typeCode(BlobmsgType::int8), name, &flag, 1);
        return true;
    }
    case Json::arrayValue:
    case Json::objectValue: {
        // Top-level members sit at depth 0, so a container nested d deep goes to depth d + 1. On
        // failure, the container is left open, and jsonToBlobmsg drops the partial bytes.
        if (depth + 1 > maxNestingDepth) {
            return false;
        }
        const auto type = value.isObject() ? BlobmsgType::table : BlobmsgType::array;
        const std::size_t offset = writer.openBlobmsg(typeCode(type), name);
        if (!putJsonChildren(writer, value, depth + 1)) {
            return false;
        }
        writer.closeBlobmsg(offset);
        return true;
    }
    }
    return false;
}

// Walks the children of a container one at a time, checking each as it comes; table members must carry a name.
class ChildCursor {
public:
    ChildCursor(ByteView members, bool isTable) : attributes(members), table(isTable) {}

    // The next child; false at the end and at the first malformed child (see malformed).
    bool next(BlobmsgValue& child)
    {
        BlobAttribute attribute;
        if (bad || !attributes.next(attribute)) {
            return false;
        }
        // An empty name means either no name or one that starts with a NUL. Array children are not
        // checked for names.
        if (!readBlobmsg(attribute, child) || (table && child.name.empty())) {
            bad = true;
            return false;
        }
        return true;
    }
    // next returns false both at the end and on bytes that are cut short, so callers must ask this
    // after their loop.
    bool malformed() const { return bad || attributes.malformed(); }

private:
    BlobCursor attributes;
    bool table;
    bool bad = false;
};

std::int64_t signedValue(const BlobmsgValue& value)
{
    switch (value.type) {
    case BlobmsgType::int16:
        // The cast sign-extends: INT16 0xffff gives -1. Sizes were already checked by readBlobmsg,
        // so value_or only guards.
        return static_cast<std::int16_t>(value.value.u16be(0).value_or(0));
    case BlobmsgType::int32:
        return static_cast<std::int32_t>(value.value.u32be(0).value_or(0));
    default:
        return static_cast<std::int64_t>(value.value.u64be(0).value_or(0));
    }
}

double doubleValue(const BlobmsgValue& value)
{
    const std::uint64_t bits = value.value.u64be(0).value_or(0);
    double number = 0;
    std::memcpy(&number, &bits, sizeof number);
    return number;
}

bool containerToJson(ByteView members, bool table, int depth, Json::Value& out);

bool valueToJson(const BlobmsgValue& value, int depth, Json::Value& out)
{
    switch (value.type) {
    case BlobmsgType::unspec:
        out = Json::Value(Json::nullValue);
        return true;
    case BlobmsgType::array:
    case BlobmsgType::table:
        // Nested containers go one level deeper, so the depth check in containerToJson applies to
        // them.
        return containerToJson(value.value, value.type == BlobmsgType::table, depth + 1, out);
    case BlobmsgType::string: {
        const std::string_view text = blobmsgString(value);
        out = Json::Value(text.data(), text.data() + text.size());
        return true;
    }
    case BlobmsgType::int64:
        out = Json::Value(static_cast<Json::Int64>(signedValue(value)));
        return true;
    case BlobmsgType::int32:
    case BlobmsgType::int16:
        out = Json::Value(static_cast<Json::Int>(signedValue(value)));
        return true;
    case BlobmsgType::int8:
        // Any non-zero byte is true, so 2 reads back as true.
        out = Json::Value(value.value.u8(0).value_or(0) != 0);
        return true;
    case BlobmsgType::dbl:
        out = Json::Value(doubleValue(value));
        return true;
    }
    return false;
}

// Builds every value in its place in the tree: nothing is converted twice or copied.
bool containerToJson(ByteView members, bool table, int depth, Json::Value& out)
{
    if (depth > maxNestingDepth) {
        return false;
    }
    // out is replaced first and may hold a partial tree on failure. blobmsgToJson therefore
    // converts into a local.
    out = Json::Value(table ? Json::objectValue : Json::arrayValue);
    ChildCursor children(members, table);
    BlobmsgValue child;
    while (children.next(child)) {
        // A later member of the same name replaces an earlier one.
        Json::Value& slot =
            table ? *out.demand(child.name.data(), child.name.data() + child.name.size()) : out.append(Json::Value());
        if (!valueToJson(child, depth, slot)) {
            return false;
        }
    }
    return !children.malformed();
}

// Gives the same verdict as containerToJson. Leaf values are fully checked by readBlobmsg, so only
// containers are walked into.
bool checkContainer(ByteView members, bool table, int depth)
{
    if (depth > maxNestingDepth) {
        return false;
    }
    ChildCursor children(members, table);
    BlobmsgValue child;
    while (children.next(child)) {
        const bool nested = child.type == BlobmsgType::array || child.type == BlobmsgType::table;
        if (nested && !checkContainer(child.value, child.type == BlobmsgType::table, depth + 1)) {
            return false;
        }
    }
    return !children.malformed();
}

void appendEscaped(std::string_view text, std::string& out)
{
    out += '"';
    for (const char character : text) {
        // Comparisons use the unsigned byte, since a plain char may be negative for bytes of 0x80
        // and up. Those bytes are copied unchanged.
        const auto byte = static_cast<unsigned char>(character);
        switch (character) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            if (byte < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
                out += escaped;
            } else {
                out += character;
            }
        }
    }
    out += '"';
}

void appendIndent(int depth, std::string& out)
{
    out.append(static_cast<std::size_t>(depth), '\t');
}

bool formatContainer(ByteView members, bool table, int depth, std::string& out);

bool formatValue(const BlobmsgValue& value, int depth, std::string& out)
{
    switch (value.type) {
    case BlobmsgType::unspec:
        out += "null";
        return true;
    case BlobmsgType::array:
    case BlobmsgType::table:
        return formatContainer(value.value, value.type == BlobmsgType::table, depth + 1, out);
    case BlobmsgType::string:
        appendEscaped(blobmsgString(value), out);
        return true;
    case BlobmsgType::int64:
    case BlobmsgType::int32:
    case BlobmsgType::int16:
        out += std::to_string(signedValue(value));
        return true;
    case BlobmsgType::int8:
        out += value.value.u8(0).value_or(0) != 0 ? "true" : "false";
        return true;
    case BlobmsgType::dbl: {
        char number[400];
        // %f gives six decimals, so 1.5 becomes 1.500000. Even the largest double fits in 400
        // characters this way.
        std::snprintf(number, sizeof number, "%f", doubleValue(value));
        out += number;
        return true;
    }
    }
    return false;
}

bool formatContainer(ByteView members, bool table, int depth, std::string& out)
{
    if (depth > maxNestingDepth) {
        return false;
    }
    // The indent is written before the first child is known. Example: {"a":1} at depth 0 gives
    // "{\n\t\"a\": 1\n}", and an empty table gives "{\n\t\n}".
    out += table ? '{' : '[';
    out += '\n';
    appendIndent(depth + 1, out);
    bool first = true;
    ChildCursor children(members, table);
    BlobmsgValue child;
    while (children.next(child)) {
        if (!first) {
            out += ",\n";
            appendIndent(depth + 1, out);
        }
        first = false;
        if (table) {
            appendEscaped(child.name, out);
            out += ": ";
        }
        // Depth is passed unchanged; formatValue adds one for nested containers.
        if (!formatValue(child, depth, out)) {
            return false;
        }
    }
    // On failure, out holds partial text, so formatBlobmsgJson formats into a local.
    if (children.malformed()) {
        return false;
    }
    out += '\n';
    appendIndent(depth, out);
    out += table ? '}' : ']';
    return true;
}

} // namespace

bool parseJsonLeniently(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    builder["allowTrailingCommas"] = true;
    builder["allowSingleQuotes"] = true;
    builder["allowSpecialFloats"] = true;
    // Text after the first value is ignored rather than rejected.
    builder["failIfExtra"] = false;
    builder["collectComments"] = false;
    // The parser's stack limit is set one level above the nesting limit used by the conversions.
    builder["stackLimit"] = maxNestingDepth + 1;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const std::exception&) {
        // jsoncpp reports nesting beyond its stack limit by throwing.
        return false;
    }
}

bool jsonToBlobmsg(const Json::Value& object, std::vector<std::uint8_t>& members)
{
    if (!object.isObject()) {
        return false;
    }
    // Only the bytes this call appended are removed on failure; earlier contents of members are
    // kept.
    const std::size_t start = members.size();
    BlobWriter writer(members);
    // Overflow is checked once, after the whole object has been written.
    if (!putJsonChildren(writer, object, 0) || writer.overflowed()) {
        members.resize(start);
        return false;
    }
    return true;
}

bool jsonTextToBlobmsg(const std::string& text, std::vector<std::uint8_t>& members)
{
    // Cleared first, so members hold only this text's members and stay empty on failure.
    members.clear();
    Json::Value value;
    return parseJsonLeniently(text, value) && jsonToBlobmsg(value, members);
}

bool blobmsgToJson(const std::uint8_t* members, std::size_t size, Json::Value& object)
{
    Json::Value converted;
    // The bytes are read as table members at depth 0, into a local, so object is untouched on
    // failure.
    if (!containerToJson({members, size}, true, 0, converted)) {
        return false;
    }
    object = std::move(converted);
    return true;
}

bool blobmsgWellFormed(const std::uint8_t* members, std::size_t size)
{
    return checkContainer({members, size}, true, 0);
}

bool formatBlobmsgJson(const std::uint8_t* members, std::size_t size, std::string& text)
{
    std::string formatted;
    if (!formatContainer({members, size}, true, 0, formatted)) {
        return false;
    }
    text = std::move(formatted);
    return true;
}

} // namespace ubuswire
