#pragma once
// Reading ubus answers. jsoncpp throws when a value is converted to an incompatible type (an array
// read as a string, a string read as a boolean) or when a member is read from an array, so answers are only read
// through these helpers, which check the type first and report a mismatch as a failure.

#include <json/value.h>

#include <string>

// The named member of an object; null when `object` is no object or lacks the member.
const Json::Value& memberOf(const Json::Value& object, const char* name);

// The string form jsoncpp gives a scalar (null reads as ""); false for arrays and objects.
bool readString(const Json::Value& value, std::string& text);

// The truth value jsoncpp gives a boolean, a number or null (false); false for strings, arrays and objects.
bool readBool(const Json::Value& value, bool& flag);

// A member that must hold an array: a missing member counts as an empty one. False for any other type.
bool readArray(const Json::Value& object, const char* name, const Json::Value*& array);

// "values" of a uci get answer: an object whose members are sections, each an object of options. A missing
// "values" counts as no sections. False when the answer or any part of it has another type.
bool readUciSections(const Json::Value& answer, const Json::Value*& sections);
