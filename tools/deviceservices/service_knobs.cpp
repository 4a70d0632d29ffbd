/*
 * Turns knob settings, from the "knobs" member of a JSON state document or from command-line
 * strings, into behaviour modes per object or per object and method, and answers which mode
 * applies to a call. Both read and add pass every setting through set, which checks the mode name
 * and files it in the object map when the method is empty, otherwise in the method map. A later
 * setting for the same key replaces an earlier one, so settings added after read win. Lookup falls
 * back from method to object to normal.
 */
#include "tools/deviceservices/service_knobs.h"

namespace {

bool knobNamed(const std::string& mode, Knob& knob)
{
    static const std::map<std::string, Knob> names = {
        {"normal", Knob::normal},   {"slow", Knob::slow},           {"hang", Knob::hang},       {"fail", Knob::fail},
        {"missing", Knob::missing}, {"wrongType", Knob::wrongType}, {"garbage", Knob::garbage},
    };
    const auto found = names.find(mode);
    // An unknown mode name leaves `knob` untouched.
    if (found == names.end())
        return false;
    knob = found->second;
    return true;
}

} // namespace

bool ServiceKnobs::set(const std::string& object, const std::string& method, const std::string& mode,
                       std::string& error)
{
    Knob knob = Knob::normal;
    if (!knobNamed(mode, knob)) {
        error = "unknown knob mode \"" + mode + "\"";
        return false;
    }
    // An empty method makes the mode apply to every method of the object that has no entry of its
    // own.
    if (method.empty())
        objectKnobs[object] = knob;
    else
        methodKnobs[{object, method}] = knob;
    return true;
}

bool ServiceKnobs::read(const Json::Value& document, std::string& error)
{
    const Json::Value& knobs = document["knobs"];
    if (knobs.isNull())
        return true;
    if (!knobs.isObject()) {
        error = "\"knobs\" must be an object";
        return false;
    }
    for (const std::string& name : knobs.getMemberNames()) {
        const Json::Value& value = knobs[name];
        // These two names are taken as settings only with numeric values; a string under "slowMs",
        // for example, becomes an object knob named "slowMs", and a negative number is rejected as
        // unusable.
        if (name == "slowMs" && value.isUInt()) {
            slowDelay = std::chrono::milliseconds(value.asUInt());
        } else if (name == "failStatus" && value.isInt()) {
            failStatus = value.asInt();
        } else if (value.isString()) {
            if (!set(name, "", value.asString(), error))
                return false;
        } else if (value.isObject()) {
            for (const std::string& method : value.getMemberNames()) {
                // When the value is not a string, set is never called and `error` may still be
                // empty, so the message is added here; a failure inside set has already filled
                // `error` and keeps it.
                if (!value[method].isString() || !set(name, method, value[method].asString(), error)) {
                    if (error.empty())
                        error.append("knob of ").append(name).append(":").append(method).append(" must be a string");
                    return false;
                }
            }
        } else {
            error = "knob \"" + name + "\" has an unusable value";
            return false;
        }
    }
    return true;
}

bool ServiceKnobs::add(const std::string& setting, std::string& error)
{
    // The last '=' splits the mode off, so "a=b=slow" gives target "a=b" and mode "slow"; a
    // leading '=' leaves no object and is rejected.
    const size_t equals = setting.rfind('=');
    if (equals == std::string::npos || equals == 0) {
        error = "a knob reads OBJECT=MODE or OBJECT:METHOD=MODE, not \"" + setting + "\"";
        return false;
    }
    const std::string target = setting.substr(0, equals);
    // Only the first colon splits, so "o:m:x" gives object "o" and method "m:x", and "o:" gives an
    // object-level knob.
    const size_t colon = target.find(':');
    const std::string object = target.substr(0, colon);
    const std::string method = colon == std::string::npos ? "" : target.substr(colon + 1);
    return set(object, method, setting.substr(equals + 1), error);
}

Knob ServiceKnobs::of(const std::string& object, const std::string& method) const
{
    // A method entry takes precedence over its object's entry.
    const auto methodKnob = methodKnobs.find({object, method});
    if (methodKnob != methodKnobs.end())
        return methodKnob->second;
    const auto objectKnob = objectKnobs.find(object);
    return objectKnob == objectKnobs.end() ? Knob::normal : objectKnob->second;
}

bool ServiceKnobs::isObjectMissing(const std::string& object) const
{
    // Only an object-level "missing" counts here; a method-level one does not.
    const auto objectKnob = objectKnobs.find(object);
    return objectKnob != objectKnobs.end() && objectKnob->second == Knob::missing;
}
