#include "device/tarni/json_answer.h"

#include "common/logging.h"
#include "device/tarni/log_safety.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

bool stringToJson(const std::string& text, Json::Value& value)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    bool parsed = false;
    try {
        parsed = reader->parse(text.data(), text.data() + text.size(), &value, &errors);
    } catch (const Json::Exception& error) {
        // Raised for nesting beyond the reader's stack limit.
        errors = error.what();
    }
    if (!parsed) {
        const std::string input = maskWifiKeys(text);
        LOG_ERROR({"event", "Converting string to json"}, {"input", input}, {"errors", errors});
        value = Json::Value();
    }
    return parsed;
}

std::string jsonToString(const Json::Value& value)
{
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value) + "\n";
}

const Json::Value& memberOf(const Json::Value& object, const char* name)
{
    static const Json::Value null;
    if (!object.isObject())
        return null;
    const Json::Value* member = object.find(name, name + std::char_traits<char>::length(name));
    return member ? *member : null;
}

bool readString(const Json::Value& value, std::string& text)
{
    if (!value.isConvertibleTo(Json::stringValue))
        return false;
    text = value.asString();
    return true;
}

bool readBool(const Json::Value& value, bool& flag)
{
    if (value.isString() || !value.isConvertibleTo(Json::booleanValue))
        return false;
    flag = value.asBool();
    return true;
}

bool readArray(const Json::Value& object, const char* name, const Json::Value*& array)
{
    const Json::Value& member = memberOf(object, name);
    if (!member.isNull() && !member.isArray())
        return false;
    array = &member;
    return true;
}

bool readUciSections(const Json::Value& answer, const Json::Value*& sections)
{
    if (!answer.isObject())
        return false;
    const Json::Value& values = memberOf(answer, "values");
    if (!values.isNull() && !values.isObject())
        return false;
    for (const Json::Value& section : values) {
        if (!section.isObject())
            return false;
    }
    sections = &values;
    return true;
}
