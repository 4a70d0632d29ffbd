#pragma once
// JSON text for the stand-in ubus clients of the tests and fuzzers: answers scripted as text, parameters
// recorded as text.

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

#include <memory>
#include <string>

// Reads an answer the way the client hands one on: only a JSON object counts. Nesting beyond jsoncpp's stack
// limit, which it reports by throwing, is no object either.
inline bool parseJsonObject(const std::string& text, Json::Value& object)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    try {
        return reader->parse(text.data(), text.data() + text.size(), &object, &errors) && object.isObject();
    } catch (const Json::Exception&) {
        return false;
    }
}

// Compact text of a parameter object: no whitespace, members in key order, one "\n" at the end.
inline std::string compactJson(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value) + "\n";
}
