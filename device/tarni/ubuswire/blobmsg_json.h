#pragma once
// Conversion between JSON and blobmsg table members (the payload of a ubus DATA attribute).
//
// JSON to blobmsg: object -> TABLE, array -> ARRAY, string -> STRING (cut at an embedded NUL),
// true/false -> INT8 1/0, integers within 32 bits -> INT32, other integers -> INT64 (clamped to
// its range), numbers with a fraction or exponent -> DOUBLE, null -> UNSPEC without a value.
// Object members are written in the order jsoncpp keeps them (sorted by name); receivers look
// members up by name.
//
// blobmsg to JSON: the reverse, INT16 as a number, INT8 as a boolean. Every value is checked
// (see readBlobmsg); table members must be named; nesting deeper than maxNestingDepth, a truncated
// attribute or any other malformed value makes the whole conversion fail.

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ubuswire {

// Parses JSON text leniently (trailing commas, single quotes and NaN accepted, text after the
// first value ignored) and replaces members with the members of its top-level object. Anything but
// an object, too deep nesting or a table beyond the length field leaves members empty and
// returns false.
bool jsonTextToBlobmsg(const std::string& text, std::vector<std::uint8_t>& members);

// Appends the members of a JSON object; false (members unchanged) if value is not an object or
// nests too deeply.
bool jsonToBlobmsg(const Json::Value& object, std::vector<std::uint8_t>& members);

// Reads table members into a JSON object; false if anything is malformed.
bool blobmsgToJson(const std::uint8_t* members, std::size_t size, Json::Value& object);

// True when blobmsgToJson would read the table members: the same checks, without building anything.
bool blobmsgWellFormed(const std::uint8_t* members, std::size_t size);

// Formats table members as JSON text the way the platform's tools indent it: a newline and one
// tab per depth after each opening bracket and between members, "key": value, doubles with six
// decimals, no newline at the end. False (text unchanged) if anything is malformed.
bool formatBlobmsgJson(const std::uint8_t* members, std::size_t size, std::string& text);

// The lenient reader used for parameters text.
bool parseJsonLeniently(const std::string& text, Json::Value& value);

} // namespace ubuswire
