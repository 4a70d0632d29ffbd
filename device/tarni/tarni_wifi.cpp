// The Wi-Fi part of the platform layer: the SSID and key of the access-point sections of the "wireless" uci
// configuration.

#include "common/logging.h"
#include "common/regexp.h"
#include "device/tarni/json_answer.h"
#include "device/tarni/tarni_layer.h"
#include "device/tarni/ubuswire/mask_secrets.h"

using device::api::SetWifiParameters;
using device::api::SetWifiParametersResponse;

namespace {

// Printable ASCII (space to tilde): 1 to 32 characters for an SSID, 8 to 63 for a key. Inside POSIX brackets a
// backslash is an ordinary member.
const char* const ssidPattern = R"(^[]a-zA-Z0-9 \!@#$%\^&\*\)\(\[\{\}\|,:;'\"`~+=\._\/\?<>-]{1,32}$)";
const char* const keyPattern = R"(^[]a-zA-Z0-9 !@#$%\^&\*\)\(\[\{\}|,:;'\"`~+=\._/?\\<>-]{8,63}$)";

bool matchesPattern(const char* pattern, const std::string& subject)
{
    Regex regex(pattern, REG_EXTENDED);
    return regex.match(subject, 0);
}

Json::Value wirelessAccessPointQuery()
{
    Json::Value parameters;
    parameters["config"] = "wireless";
    parameters["match"]["mode"] = "ap";
    parameters["type"] = "wifi-iface";
    return parameters;
}

bool isGuestSection(const Json::Value& section)
{
    return memberOf(section, "nvk_guest") == Json::Value("1");
}

bool hasCredentials(const Json::Value& section, const Json::Value& ssid, const Json::Value& key)
{
    return memberOf(section, "ssid") == ssid && memberOf(section, "key") == key;
}

} // namespace

SetWifiParametersResponse::Result tarniLayer::validateSetWifiParameters(const SetWifiParameters& request)
{
    try {
        if (!matchesPattern(ssidPattern, request.ssid())) {
            LOG_ERROR({"event", "Regex ssid"}, {"ssid", request.ssid()});
            return SetWifiParametersResponse::INVALID_SSID;
        }
        if (!matchesPattern(keyPattern, request.key())) {
            LOG_ERROR({"event", "Regex key"}, {"key", ubuswire::maskedSecret});
            return SetWifiParametersResponse::INVALID_KEY;
        }
    } catch (const CompilationFailedException& error) {
        LOG_ERROR({"event", "Regex compilation"}, {"error", error.what()});
        return SetWifiParametersResponse::UNKNOWN_ERROR;
    }
    return SetWifiParametersResponse::SUCCESS;
}

bool tarniLayer::checkIfRequestedWifiParamsAlreadyExist(const Json::Value& sections, const SetWifiParameters& request)
{
    const Json::Value ssid(request.ssid());
    const Json::Value key(request.key());
    for (const Json::Value& section : sections) {
        if (hasCredentials(section, ssid, key)) {
            LOG_DEBUG({"event", "WiFi config already exists"}, {"ssid", request.ssid()},
                      {"key", ubuswire::maskedSecret});
            return true;
        }
    }
    return false;
}

bool tarniLayer::searchFirstNonGuestWifiConfigurationPair(const Json::Value& sections, std::string& firstName,
                                                          std::string& secondName)
{
    firstName.clear();
    secondName.clear();
    const Json::Value* first = nullptr;
    for (auto section = sections.begin(); section != sections.end(); ++section) {
        if (isGuestSection(*section))
            continue;
        if (first == nullptr) {
            first = &*section;
            firstName = section.name();
        } else if (hasCredentials(*section, memberOf(*first, "ssid"), memberOf(*first, "key")) &&
                   memberOf(*section, "device") != memberOf(*first, "device")) {
            secondName = section.name();
            break;
        }
    }
    if (first == nullptr) {
        LOG_ERROR({"event", "Broken tarni wifi config"});
        return false;
    }
    return true;
}

void tarniLayer::setWifiSection(const std::string& section, const SetWifiParameters& request, CallDone done)
{
    Json::Value parameters;
    parameters["config"] = "wireless";
    parameters["section"] = section;
    parameters["values"]["key"] = request.key();
    parameters["values"]["ssid"] = request.ssid();
    call("uci", "set", parameters, std::move(done));
}

void tarniLayer::submitNewWifiParameters(const SetWifiParameters& request, const std::string& firstName,
                                         const std::string& secondName, const std::function<void(bool)>& done)
{
    if (firstName.empty()) {
        LOG_ERROR({"event", "No configuration given"});
        done(false);
        return;
    }
    const auto commit = [this, done]() {
        Json::Value parameters;
        parameters["config"] = "wireless";
        call("uci", "commit", parameters, [done](bool ok, const Json::Value&) { done(ok); });
    };
    setWifiSection(firstName, request, [this, request, secondName, commit, done](bool ok, const Json::Value&) {
        if (!ok)
            done(false);
        else if (secondName.empty())
            commit();
        else
            setWifiSection(secondName, request, [commit, done](bool set, const Json::Value&) {
                if (set)
                    commit();
                else
                    done(false);
            });
    });
}

void tarniLayer::configureWifi(const SetWifiParameters& request,
                               const std::function<void(SetWifiParametersResponse::Result)>& done)
{
    const SetWifiParametersResponse::Result validation = validateSetWifiParameters(request);
    if (validation != SetWifiParametersResponse::SUCCESS) {
        done(validation);
        return;
    }
    call("uci", "get", wirelessAccessPointQuery(), [this, request, done](bool ok, const Json::Value& answer) {
        const Json::Value* sections = nullptr;
        if (!ok || !readUciSections(answer, sections)) {
            done(SetWifiParametersResponse::UNKNOWN_ERROR);
            return;
        }
        if (checkIfRequestedWifiParamsAlreadyExist(*sections, request)) {
            done(SetWifiParametersResponse::SUCCESS);
            return;
        }
        std::string firstName;
        std::string secondName;
        if (!searchFirstNonGuestWifiConfigurationPair(*sections, firstName, secondName)) {
            done(SetWifiParametersResponse::UNKNOWN_ERROR);
            return;
        }
        submitNewWifiParameters(request, firstName, secondName, [done](bool submitted) {
            done(submitted ? SetWifiParametersResponse::SUCCESS : SetWifiParametersResponse::UNKNOWN_ERROR);
        });
    });
}
