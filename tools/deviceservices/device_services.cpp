/*
 * Serves a device's ubus services from a JSON state document. objects builds one method table per
 * object from methodsOfObject, and each entry calls knobbed. knobbed counts the call, applies that
 * method's knob, then runs invoke under stateMutex, and invoke dispatches on the object and method
 * to a handler. A uci set writes into staged, a get reads staged before the committed document,
 * and a commit copies staged into the document. Handlers that change persisted state return
 * through saved, which writes the state file and turns a failed write into an error status.
 */
#include "tools/deviceservices/device_services.h"

#include <iostream>
#include <mutex>
#include <thread>

namespace {

// The statuses these handlers put in a reply: bad arguments, an unknown configuration, section or
// method, and a failed save.
constexpr int statusInvalidArgument = 2;
constexpr int statusNotFound = 4;
constexpr int statusUnknownError = 9;

// The published objects and methods. Any pair listed here must also have a handler in invoke, or
// its calls answer statusNotFound.
const std::map<std::string, std::vector<std::string>> methodsOfObject = {
    {"uci", {"get", "set", "commit"}},
    {"fwuagent", {"get_deployment", "force_poll", "accept_deployment"}},
    {"network.powerline", {"get_compat_mode", "set_compat_mode", "get_user_notches", "set_user_notches"}},
    {"system.management.factorydefault", {"start"}},
};

// Status 0 with data is a successful reply carrying a payload.
UbusReply answer(const Json::Value& data)
{
    return {0, data};
}

// The default status 0 is a success with no payload, as set, commit and factory reset return.
UbusReply noAnswer(int status = 0)
{
    return {status, std::nullopt};
}

// A uci section: ".type" plus the options, all given as strings.
Json::Value section(const char* type, std::initializer_list<std::pair<const char*, const char*>> options)
{
    Json::Value result(Json::objectValue);
    result[".type"] = type;
    for (const auto& option : options)
        result[option.first] = option.second;
    return result;
}

Json::Value defaultState()
{
    Json::Value document(Json::objectValue);
    Json::Value& wireless = document["uci"]["wireless"];
    wireless["default_radio0"] = section(
        "wifi-iface",
        {{"device", "radio0"}, {"mode", "ap"}, {"ssid", "home"}, {"key", "homekey123"}, {"encryption", "psk2"}});
    wireless["default_radio1"] = section(
        "wifi-iface",
        {{"device", "radio1"}, {"mode", "ap"}, {"ssid", "home"}, {"key", "homekey123"}, {"encryption", "psk2"}});
    wireless["guest_radio0"] =
        section("wifi-iface",
                {{"device", "radio0"}, {"mode", "ap"}, {"ssid", "guest"}, {"key", "guestkey123"}, {"nvk_guest", "1"}});
    wireless["radio0"] = section("wifi-device", {{"channel", "auto"}});
    Json::Value& system = document["uci"]["system"];
    system["led_power"] = section("led", {{"sysfs", "power"}, {"disabled", "0"}});
    system["led_plc"] = section("led", {{"sysfs", "plc"}, {"disabled", "0"}});
    system["system"] = section("system", {{"hostname", "device"}});
    // The number of commits per configuration, for tests to read.
    document["uciCommits"] = Json::Value(Json::objectValue);
    Json::Value& firmware = document["fwuagent"];
    firmware["available"] = false;
    // With pollsSinceForcePoll at -1 no force_poll has happened yet, so get_deployment calls do
    // not count toward the three.
    firmware["appearsAfterPolls"] = 3;
    firmware["pollsSinceForcePoll"] = -1;
    firmware["forcePolls"] = 0;
    firmware["accepted"] = false;
    firmware["chunks"][0]["type"] = "os";
    firmware["chunks"][0]["version"] = "2.0.0";
    Json::Value& powerline = document["powerline"];
    powerline["current_mode"] = "default";
    powerline["available_modes"][0] = "default";
    powerline["available_modes"][1] = "compat";
    powerline["notches"] = "";
    document["factoryResets"] = 0;
    return document;
}

// Missing members of `target` are taken from `defaults`, object members recursively.
void complete(Json::Value& target, const Json::Value& defaults)
{
    // Values already in the state win, and only missing members are filled.
    for (const std::string& name : defaults.getMemberNames()) {
        if (!target.isMember(name))
            target[name] = defaults[name];
        else if (target[name].isObject() && defaults[name].isObject() && name != "uci")
            complete(target[name], defaults[name]);
    }
}

// uci keeps options as strings (lists as arrays of strings).
bool toUciValue(const Json::Value& value, Json::Value& option)
{
    // true gives "1" and false gives "0", a number gives its text (6 gives "6"), and a string
    // stays as it is. An array of scalars becomes an array of strings. Null, objects and nested
    // arrays fail.
    if (value.isBool())
        option = value.asBool() ? "1" : "0";
    else if (value.isString() || value.isNumeric())
        option = value.asString();
    else if (value.isArray()) {
        option = Json::Value(Json::arrayValue);
        for (const Json::Value& item : value) {
            Json::Value converted;
            if (item.isArray() || item.isObject() || !toUciValue(item, converted))
                return false;
            option.append(converted);
        }
    } else
        return false;
    return true;
}

// The optional "type" argument must equal the section's ".type". Each member of an optional
// "match" object is converted to uci form first, so {"disabled": false} matches "0". A "match"
// that is not an object is ignored.
bool matches(const Json::Value& sectionValue, const Json::Value& arguments)
{
    const Json::Value& type = arguments["type"];
    if (type.isString() && sectionValue[".type"] != type)
        return false;
    const Json::Value& match = arguments["match"];
    if (!match.isObject())
        return true;
    for (const std::string& name : match.getMemberNames()) {
        Json::Value wanted;
        if (!toUciValue(match[name], wanted) || sectionValue[name] != wanted)
            return false;
    }
    return true;
}

bool isNotchText(const std::string& text)
{
    // Only digits, '-' and ',' are allowed. An empty text passes, so notches can be cleared.
    return text.find_first_not_of("0123456789-,") == std::string::npos;
}

// Wraps each top-level member in a one-element array: {"success": true} becomes {"success":
// [true]}.
Json::Value wrongTypes(const Json::Value& data)
{
    Json::Value mangled(Json::objectValue);
    for (const std::string& name : data.getMemberNames())
        mangled[name].append(data[name]);
    return mangled;
}

} // namespace

DeviceServices::DeviceServices(ServiceState& serviceState, const ServiceKnobs& serviceKnobs)
    : state(serviceState), knobs(serviceKnobs)
{}

void DeviceServices::completeState()
{
    complete(state.document, defaultState());
}

std::map<std::string, DeviceServices::MethodTable> DeviceServices::objects()
{
    std::map<std::string, MethodTable> tables;
    for (const auto& [object, methods] : methodsOfObject) {
        // An object knobbed missing is left out entirely. A method knobbed missing is dropped from
        // its object's table.
        if (knobs.isObjectMissing(object))
            continue;
        MethodTable& table = tables[object];
        for (const std::string& method : methods) {
            if (knobs.of(object, method) == Knob::missing)
                continue;
            const std::string objectName = object;
            // The lambda captures this, so DeviceServices must outlive every table it returns.
            table[method] = [this, objectName, method](const Json::Value& arguments) {
                return knobbed(objectName, method, arguments);
            };
        }
    }
    return tables;
}

UbusReply DeviceServices::knobbed(const std::string& object, const std::string& method, const Json::Value& arguments)
{
    // The call is counted before the knob takes effect, so hung and failing calls are counted too.
    countCall(object + "." + method);
    const Knob knob = knobs.of(object, method);
    // Hang and fail return before invoke runs, so they leave the state untouched.
    if (knob == Knob::hang)
        return noAnswer(ubusHostNoAnswer);
    if (knob == Knob::fail)
        return noAnswer(knobs.failStatus);
    // The sleep happens outside the lock, so a slow object does not hold up calls to other
    // objects.
    if (knob == Knob::slow)
        std::this_thread::sleep_for(knobs.slowDelay);
    UbusReply reply;
    {
        // Each object is served on a thread of its own; they share the state document.
        const std::lock_guard<std::mutex> lock(stateMutex);
        reply = invoke(object, method, arguments);
    }
    // Garbage and wrongType replace the reply only after the handler has run, so its state changes
    // still happen. wrongType applies only to replies whose data is an object.
    if (knob == Knob::garbage)
        reply = {0, Json::Value("garbage")};
    else if (knob == Knob::wrongType && reply.second && reply.second->isObject())
        reply.second = wrongTypes(*reply.second);
    return reply;
}

// Every call is counted in the state file before it is served, so that a test can wait for a call to have
// arrived even when its answer is held back.
void DeviceServices::countCall(const std::string& name)
{
    const std::lock_guard<std::mutex> lock(stateMutex);
    Json::Value& count = state.document["calls"][name];
    // A missing count reads as 0 through asInt, so the first call records 1.
    count = count.asInt() + 1;
    // A failed write is only logged here; the call is still served.
    if (!state.save())
        std::cerr << "device-services: cannot write the state file\n";
}

UbusReply DeviceServices::invoke(const std::string& object, const std::string& method, const Json::Value& arguments)
{
    // Two tables, split by handler signature. The pair is looked up among the handlers that take
    // arguments first.
    static const std::map<std::pair<std::string, std::string>, UbusReply (DeviceServices::*)(const Json::Value&)>
        withArguments = {
            {{"uci", "get"}, &DeviceServices::uciGet},
            {{"uci", "set"}, &DeviceServices::uciSet},
            {{"uci", "commit"}, &DeviceServices::uciCommit},
            {{"network.powerline", "set_compat_mode"}, &DeviceServices::setCompatMode},
            {{"network.powerline", "set_user_notches"}, &DeviceServices::setUserNotches},
        };
    static const std::map<std::pair<std::string, std::string>, UbusReply (DeviceServices::*)()> withoutArguments = {
        {{"fwuagent", "get_deployment"}, &DeviceServices::getDeployment},
        {{"fwuagent", "force_poll"}, &DeviceServices::forcePoll},
        {{"fwuagent", "accept_deployment"}, &DeviceServices::acceptDeployment},
        {{"network.powerline", "get_compat_mode"}, &DeviceServices::getCompatMode},
        {{"network.powerline", "get_user_notches"}, &DeviceServices::getUserNotches},
        {{"system.management.factorydefault", "start"}, &DeviceServices::factoryDefault},
    };
    const auto handler = withArguments.find({object, method});
    if (handler != withArguments.end())
        return (this->*handler->second)(arguments);
    const auto plain = withoutArguments.find({object, method});
    if (plain != withoutArguments.end())
        return (this->*plain->second)();
    return noAnswer(statusNotFound);
}

UbusReply DeviceServices::saved(UbusReply reply)
{
    if (!state.save()) {
        std::cerr << "device-services: cannot write the state file\n";
        return noAnswer(statusUnknownError);
    }
    return reply;
}

Json::Value* DeviceServices::configurationView(const std::string& config)
{
    // Staged changes come first, so a get after an uncommitted set sees the new values.
    const auto stagedConfig = staged.find(config);
    if (stagedConfig != staged.end())
        return &stagedConfig->second;
    Json::Value& configs = state.document["uci"];
    // Null when the document has no uci object or the configuration is missing or is not an
    // object. Callers answer statusNotFound.
    if (!configs.isObject() || !configs[config].isObject())
        return nullptr;
    return &configs[config];
}

UbusReply DeviceServices::uciGet(const Json::Value& arguments)
{
    if (!arguments["config"].isString())
        return noAnswer(statusInvalidArgument);
    const Json::Value* view = configurationView(arguments["config"].asString());
    if (view == nullptr)
        return noAnswer(statusNotFound);
    // Each matching object section is returned with ".name" and ".anonymous" added. Non-object
    // members are skipped.
    Json::Value values(Json::objectValue);
    for (const std::string& name : view->getMemberNames()) {
        const Json::Value& sectionValue = (*view)[name];
        if (!sectionValue.isObject() || !matches(sectionValue, arguments))
            continue;
        values[name] = sectionValue;
        values[name][".name"] = name;
        values[name][".anonymous"] = false;
    }
    Json::Value result(Json::objectValue);
    result["values"] = values;
    return answer(result);
}

UbusReply DeviceServices::uciSet(const Json::Value& arguments)
{
    if (!arguments["config"].isString() || !arguments["section"].isString() || !arguments["values"].isObject())
        return noAnswer(statusInvalidArgument);
    const std::string config = arguments["config"].asString();
    const Json::Value* view = configurationView(config);
    const std::string sectionName = arguments["section"].asString();
    // The section must already exist: set changes options but cannot create sections.
    if (view == nullptr || !(*view)[sectionName].isObject())
        return noAnswer(statusNotFound);
    // Changes are made on a copy and stored only when every value converts, so one bad value
    // leaves staged as it was. Because the copy starts from the view, successive sets build on
    // each other.
    Json::Value changed = *view;
    const Json::Value& values = arguments["values"];
    for (const std::string& name : values.getMemberNames()) {
        if (!toUciValue(values[name], changed[sectionName][name]))
            return noAnswer(statusInvalidArgument);
    }
    staged[config] = changed;
    // Nothing is saved: staged changes live only in memory until a commit.
    return noAnswer();
}

UbusReply DeviceServices::uciCommit(const Json::Value& arguments)
{
    if (!arguments["config"].isString())
        return noAnswer(statusInvalidArgument);
    const std::string config = arguments["config"].asString();
    if (configurationView(config) == nullptr)
        return noAnswer(statusNotFound);
    // A commit with nothing staged still counts as a commit and saves the file.
    const auto stagedConfig = staged.find(config);
    if (stagedConfig != staged.end()) {
        state.document["uci"][config] = stagedConfig->second;
        staged.erase(stagedConfig);
    }
    Json::Value& commits = state.document["uciCommits"][config];
    commits = commits.asInt() + 1;
    return saved(noAnswer());
}

UbusReply DeviceServices::getDeployment()
{
    Json::Value& firmware = state.document["fwuagent"];
    const int appearsAfter = firmware["appearsAfterPolls"].asInt();
    // Polls count only after a force_poll and only until the deployment is available. With
    // appearsAfterPolls at 3, force_poll sets the count to 0, and gets then raise it to 1, 2 and
    // 3, the third making the deployment available. A negative appearsAfterPolls never makes it
    // available.
    if (!firmware["available"].asBool() && firmware["pollsSinceForcePoll"].asInt() >= 0) {
        firmware["pollsSinceForcePoll"] = firmware["pollsSinceForcePoll"].asInt() + 1;
        if (appearsAfter >= 0 && firmware["pollsSinceForcePoll"].asInt() >= appearsAfter)
            firmware["available"] = true;
        // On a failed write the counter in memory has already advanced.
        if (!state.save())
            return noAnswer(statusUnknownError);
    }
    Json::Value result(Json::objectValue);
    result["success"] = firmware["available"].asBool();
    if (firmware["available"].asBool())
        result["chunks"] = firmware["chunks"];
    return answer(result);
}

UbusReply DeviceServices::forcePoll()
{
    Json::Value& firmware = state.document["fwuagent"];
    firmware["forcePolls"] = firmware["forcePolls"].asInt() + 1;
    // The count restarts from 0. A deployment that is already available stays available.
    firmware["pollsSinceForcePoll"] = 0;
    Json::Value result(Json::objectValue);
    result["success"] = true;
    return saved(answer(result));
}

UbusReply DeviceServices::acceptDeployment()
{
    Json::Value& firmware = state.document["fwuagent"];
    // Acceptance succeeds only once the deployment is available, but the file is saved in either
    // case.
    const bool available = firmware["available"].asBool();
    if (available)
        firmware["accepted"] = true;
    Json::Value result(Json::objectValue);
    result["success"] = available;
    return saved(answer(result));
}

UbusReply DeviceServices::getCompatMode()
{
    const Json::Value& powerline = state.document["powerline"];
    Json::Value result(Json::objectValue);
    result["current_mode"] = powerline["current_mode"];
    result["available_modes"] = powerline["available_modes"];
    return answer(result);
}

UbusReply DeviceServices::setCompatMode(const Json::Value& arguments)
{
    Json::Value& powerline = state.document["powerline"];
    Json::Value result(Json::objectValue);
    result["result"] = "invalid_mode";
    for (const Json::Value& mode : powerline["available_modes"]) {
        // The mode must be a string equal to one of available_modes. Otherwise the reply is
        // "invalid_mode", still with status 0, and nothing is saved.
        if (arguments["mode"].isString() && mode == arguments["mode"]) {
            powerline["current_mode"] = mode;
            result["result"] = "ok";
            return saved(answer(result));
        }
    }
    return answer(result);
}

UbusReply DeviceServices::getUserNotches()
{
    Json::Value result(Json::objectValue);
    result["notches"] = state.document["powerline"]["notches"];
    return answer(result);
}

UbusReply DeviceServices::setUserNotches(const Json::Value& arguments)
{
    Json::Value result(Json::objectValue);
    const Json::Value& notches = arguments["notches"];
    // A refused text answers "invalid_notches" with status 0, and the stored notches are
    // unchanged.
    if (!notches.isString() || !isNotchText(notches.asString())) {
        result["result"] = "invalid_notches";
        return answer(result);
    }
    state.document["powerline"]["notches"] = notches;
    result["result"] = "ok";
    return saved(answer(result));
}

UbusReply DeviceServices::factoryDefault()
{
    // A factory reset only counts; no setting is reset.
    state.document["factoryResets"] = state.document["factoryResets"].asInt() + 1;
    return saved(noAnswer());
}
