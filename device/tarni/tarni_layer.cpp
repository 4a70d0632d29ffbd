#include "device/tarni/tarni_layer.h"

#include "common/logging.h"
#include "device/tarni/json_answer.h"
#include "device/tarni/notch_list.h"

#include <algorithm>
#include <thread>
#include <vector>

using namespace device::api;

namespace {

const char* const noParameters = "{}";
const char* const powerline = "network.powerline";
const char* const firmwareAgent = "fwuagent";

std::string ledSectionsQuery()
{
    Json::Value parameters;
    parameters["config"] = "system";
    parameters["type"] = "led";
    return jsonToString(parameters);
}

} // namespace

tarniLayer::tarniLayer(const std::string& ubusSocketPath) : bus(std::make_unique<ubus>(ubusSocketPath)) {}

tarniLayer::tarniLayer(std::unique_ptr<ubusInterface> client, FirmwarePolling polling)
    : bus(std::move(client)), firmwarePolling(polling)
{
}

bool tarniLayer::callForAnswer(const char* path, const char* method, const std::string& parameters,
                               Json::Value& answer)
{
    std::string response;
    if (bus->call(path, method, parameters, response, callTimeoutMs) != 0)
        return false;
    return stringToJson(response, answer);
}

bool tarniLayer::callWithoutAnswer(const char* path, const char* method, const std::string& parameters)
{
    return bus->call(path, method, parameters, callTimeoutMs) == 0;
}

bool tarniLayer::is_ubus_call_available(const std::string& path, const std::string& method)
{
    const bool exists = bus->exists(path, method);
    LOG_DEBUG({"event", "is_ubus_call_available"}, {"path", path}, {"method", method},
              {"exists", exists ? "yes" : "no"});
    return exists;
}

bool tarniLayer::getDeployment(std::string& version)
{
    version.clear();
    Json::Value answer;
    if (!callForAnswer(firmwareAgent, "get_deployment", noParameters, answer))
        return false;
    bool success = false;
    const Json::Value* chunks = nullptr;
    if (!readBool(memberOf(answer, "success"), success) || !success || !readArray(answer, "chunks", chunks))
        return false;
    for (const Json::Value& chunk : *chunks) {
        if (!chunk.isObject())
            return false;
        if (memberOf(chunk, "type") == Json::Value("os"))
            return readString(memberOf(chunk, "version"), version);
    }
    return false;
}

UpdateFirmwareCheck tarniLayer::checkFirmwareUpdate()
{
    UpdateFirmwareCheck check;
    std::string version;
    if (getDeployment(version)) {
        check.set_result(UpdateFirmwareCheck::UPDATE_AVAILABLE);
        check.set_new_firmware_version(version);
        return check;
    }
    if (!callWithoutAnswer(firmwareAgent, "force_poll", noParameters)) {
        check.set_result(UpdateFirmwareCheck::UNKNOWN_ERROR);
        return check;
    }
    for (int round = 1; round <= firmwarePolling.rounds; ++round) {
        const auto roundStart = std::chrono::steady_clock::now();
        if (getDeployment(version)) {
            check.set_result(UpdateFirmwareCheck::UPDATE_AVAILABLE);
            check.set_new_firmware_version(version);
            return check;
        }
        if (round < firmwarePolling.rounds)
            std::this_thread::sleep_until(roundStart + firmwarePolling.interval);
    }
    check.set_result(UpdateFirmwareCheck::UPDATE_NOT_AVAILABLE);
    return check;
}

UpdateFirmwareStart tarniLayer::startFirmwareUpdate()
{
    UpdateFirmwareStart start;
    Json::Value answer;
    bool success = false;
    if (!callForAnswer(firmwareAgent, "accept_deployment", noParameters, answer) ||
        !readBool(memberOf(answer, "success"), success))
        start.set_result(UpdateFirmwareStart::UNKNOWN_ERROR);
    else
        start.set_result(success ? UpdateFirmwareStart::UPDATE_STARTED : UpdateFirmwareStart::UPDATE_NOT_AVAILABLE);
    return start;
}

FactoryResetStart tarniLayer::startFactoryReset()
{
    FactoryResetStart reset;
    reset.set_result(callWithoutAnswer("system.management.factorydefault", "start", noParameters)
                         ? FactoryResetStart::SUCCESS
                         : FactoryResetStart::UNKNOWN_ERROR);
    return reset;
}

bool tarniLayer::getLedSections(Json::Value& answer, const Json::Value*& sections)
{
    return callForAnswer("uci", "get", ledSectionsQuery(), answer) && readUciSections(answer, sections);
}

LedSettingsGet tarniLayer::getLedSettings()
{
    LedSettingsGet settings;
    Json::Value answer;
    const Json::Value* sections = nullptr;
    if (!getLedSections(answer, sections))
        return settings;
    LedSettingsGet::Ledstate state = LedSettingsGet::LED_OFF;
    for (const Json::Value& section : *sections) {
        // A section without the option, or with "0", has its LED on.
        const bool hasOption = section.isMember("disabled");
        std::string disabled;
        if (hasOption && !readString(section["disabled"], disabled))
            return settings;
        if (!hasOption || disabled == "0")
            state = LedSettingsGet::LED_ON;
        if (state == LedSettingsGet::LED_ON)
            break;
    }
    settings.set_state(state);
    return settings;
}

LedSettingsSetResponse tarniLayer::setLedSettings(const LedSettingsSet& request)
{
    LedSettingsSetResponse response;
    response.set_result(LedSettingsSetResponse::UNKNOWN_ERROR);
    Json::Value answer;
    const Json::Value* sections = nullptr;
    if (!getLedSections(answer, sections))
        return response;
    const int disabled = request.state() == LedSettingsSet::LED_ON ? 0 : 1;
    for (const std::string& section : sections->getMemberNames()) {
        Json::Value parameters;
        parameters["config"] = "system";
        parameters["section"] = section;
        parameters["values"]["disabled"] = disabled;
        if (!callWithoutAnswer("uci", "set", jsonToString(parameters)))
            return response;
    }
    Json::Value commit;
    commit["config"] = "system";
    if (callWithoutAnswer("uci", "commit", jsonToString(commit)))
        response.set_result(LedSettingsSetResponse::SUCCESS);
    return response;
}

bool tarniLayer::getCompatMode(std::string& currentMode, std::vector<std::string>& availableModes)
{
    Json::Value answer;
    const Json::Value* modes = nullptr;
    if (!callForAnswer(powerline, "get_compat_mode", noParameters, answer) || !answer.isObject() ||
        !readString(memberOf(answer, "current_mode"), currentMode) || !readArray(answer, "available_modes", modes))
        return false;
    availableModes.clear();
    for (const Json::Value& mode : *modes) {
        std::string name;
        if (!readString(mode, name))
            return false;
        availableModes.push_back(name);
    }
    return true;
}

tarniLayer::Support tarniLayer::decideInterferenceMitigationSupport()
{
    std::string currentMode;
    std::vector<std::string> availableModes;
    if (!is_ubus_call_available(powerline, "set_compat_mode") || !getCompatMode(currentMode, availableModes))
        return Support::unsupported;
    if (currentMode != "default")
        return Support::supported;
    const bool otherModeOffered =
        availableModes.size() >= 2 || (availableModes.size() == 1 && availableModes.front() != "default");
    return otherModeOffered ? Support::supported : Support::unsupported;
}

bool tarniLayer::isInterferenceMitigationSupported()
{
    if (interferenceMitigationSupport == Support::undetermined)
        interferenceMitigationSupport = decideInterferenceMitigationSupport();
    return interferenceMitigationSupport == Support::supported;
}

InterferenceMitigationProfileGet tarniLayer::getInterferenceMitigationProfile()
{
    InterferenceMitigationProfileGet profile;
    std::string currentMode;
    std::vector<std::string> availableModes;
    if (!getCompatMode(currentMode, availableModes))
        return profile;
    profile.set_selected_profile(currentMode);
    for (const std::string& mode : availableModes)
        profile.add_supported_profiles(mode);
    return profile;
}

InterferenceMitigationProfileSetResponse tarniLayer::setInterferenceMitigationProfile(
    const InterferenceMitigationProfileSet& request)
{
    InterferenceMitigationProfileSetResponse response;
    response.set_result(InterferenceMitigationProfileSetResponse::UNKNOWN_ERROR);
    std::string currentMode;
    std::vector<std::string> availableModes;
    if (!getCompatMode(currentMode, availableModes))
        return response;
    if (std::find(availableModes.begin(), availableModes.end(), request.selected_profile()) == availableModes.end()) {
        response.set_result(InterferenceMitigationProfileSetResponse::BAD_PROFILE);
        return response;
    }
    Json::Value parameters;
    parameters["mode"] = request.selected_profile();
    Json::Value answer;
    if (callForAnswer(powerline, "set_compat_mode", jsonToString(parameters), answer) &&
        memberOf(answer, "result") == Json::Value("ok"))
        response.set_result(InterferenceMitigationProfileSetResponse::SUCCESS);
    return response;
}

NotchesGet tarniLayer::getNotches()
{
    Json::Value answer;
    std::string notches;
    if (!callForAnswer(powerline, "get_user_notches", noParameters, answer) ||
        !readString(memberOf(answer, "notches"), notches))
        return NotchesGet();
    return parse_get_user_notches(notches);
}

NotchesSetResponse tarniLayer::setNotches(const NotchesSet& request)
{
    NotchesSetResponse response;
    std::string listText;
    response.set_result(validate_notch_ranges(request, listText));
    if (response.result() != NotchesSetResponse::SUCCESS)
        return response;
    Json::Value parameters;
    parameters["notches"] = listText;
    Json::Value answer;
    const bool accepted = callForAnswer(powerline, "set_user_notches", jsonToString(parameters), answer) &&
                          memberOf(answer, "result") == Json::Value("ok");
    response.set_result(accepted ? NotchesSetResponse::SUCCESS : NotchesSetResponse::UNKNOWN_ERROR);
    return response;
}
