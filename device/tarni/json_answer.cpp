/*
 * Type-checked reads of jsoncpp values: each helper tests the type before converting, so an answer
 * of the wrong form gives a false return instead of an exception, and a missing member is handled
 * as null.
 */
#include "device/tarni/json_answer.h"

#include <string>

const Json::Value& memberOf(const Json::Value& object, const char* name)
{
    // One static null, so the returned reference stays valid after the call.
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
    // A missing member leaves `array` at the shared null, which iterates as no elements.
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
