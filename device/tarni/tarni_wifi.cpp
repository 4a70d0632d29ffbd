// The Wi-Fi part of the platform layer: the SSID and key of the access-point sections of the "wireless" uci
// configuration.

#include "common/logging.h"
#include "common/regexp.h"
#include "device/tarni/json_answer.h"
#include "device/tarni/tarni_layer.h"
#include "device/tarni/ubuswire/mask_secrets.h"

namespace {

// Printable ASCII (space to tilde): 1 to 32 characters for an SSID, 8 to 63 for a key. Inside POSIX brackets a
// backslash is an ordinary member.
const char* const ssidPattern = R"(^[]a-zA-Z0-9 \!@#$%\^&\*\)\(\[\{\}\|,:;'\"`~+=\._\/\?<>-]{1,32}$)";
const char* const keyPattern = R"(^[]a-zA-Z0-9 !@#$%\^&\*\)\(\[\{\}|,:;'\"`~+=\._/?\\<>-]{8,63}$)";

// The regex is compiled again on every call; validateSetWifiParameters turns a
// CompilationFailedException raised inside its try block into an internal error instead of a
// verdict on the input.
bool matchesPattern(const char* pattern, const std::string& subject)
{
    Regex regex(pattern, REG_EXTENDED);
    return regex.match(subject, 0);
}

// Asks uci for the wifi-iface sections of the wireless config whose mode is ap, so station
// sections are never compared or rewritten.
Json::Value wirelessAccessPointQuery()
{
    Json::Value parameters;
    parameters["config"] = "wireless";
    parameters["match"]["mode"] = "ap";
    parameters["type"] = "wifi-iface";
    return parameters;
}

// A section is guest only when its nvk_guest option equals the JSON string "1"; any other value
// counts as non-guest.
bool isGuestSection(const Json::Value& section)
{
    return memberOf(section, "nvk_guest") == Json::Value("1");
}

// Both options must equal the given JSON values exactly; matching only the SSID is not enough.
bool hasCredentials(const Json::Value& section, const Json::Value& ssid, const Json::Value& key)
{
    return memberOf(section, "ssid") == ssid && memberOf(section, "key") == key;
}

} // namespace

// The SSID is checked first, so input with both fields invalid reports invalidSsid. The key is
// logged only as the mask, while a rejected SSID is logged as given.
PlatformOutcome tarniLayer::validateSetWifiParameters(const std::string& ssid, const std::string& key)
{
    try {
        if (!matchesPattern(ssidPattern, ssid)) {
            LOG_ERROR({"event", "Regex ssid"}, {"ssid", ssid});
            return {PlatformError::invalidSsid, "field ssid: not 1 to 32 printable ASCII characters"};
        }
        if (!matchesPattern(keyPattern, key)) {
            LOG_ERROR({"event", "Regex key"}, {"key", ubuswire::maskedSecret});
            return {PlatformError::invalidKey, "field key: not 8 to 63 printable ASCII characters"};
        }
    } catch (const CompilationFailedException& error) {
        LOG_ERROR({"event", "Regex compilation"}, {"error", error.what()});
        return {PlatformError::internal, "the Wi-Fi credential check failed"};
    }
    return {};
}

// Guest sections count too. A true result makes configureWifi report success without writing
// anything.
bool tarniLayer::checkIfRequestedWifiParamsAlreadyExist(const Json::Value& sections, const std::string& ssid,
                                                        const std::string& key)
{
    const Json::Value ssidValue(ssid);
    const Json::Value keyValue(key);
    for (const Json::Value& section : sections) {
        if (hasCredentials(section, ssidValue, keyValue)) {
            LOG_DEBUG({"event", "WiFi config already exists"}, {"ssid", ssid}, {"key", ubuswire::maskedSecret});
            return true;
        }
    }
    return false;
}

// Picks the first non-guest section, then the first later non-guest section with the same ssid and
// key on a different device. For example, with a on radio0, b a guest and c on radio1 holding a's
// credentials, the result is a and c. When no such partner exists, secondName stays empty.
bool tarniLayer::searchFirstNonGuestWifiConfigurationPair(const Json::Value& sections, std::string& firstName,
                                                          std::string& secondName)
{
    // Both names are cleared first: on a false return, or when no partner is found, they are left
    // empty, and submitNewWifiParameters reads an empty name as no section.
    firstName.clear();
    secondName.clear();
    const Json::Value* first = nullptr;
    for (auto section = sections.begin(); section != sections.end(); ++section) {
        if (isGuestSection(*section))
            continue;
        if (first == nullptr) {
            // The pointer refers into sections, which outlives the loop, so the partner test can
            // read the first section's options later.
            first = &*section;
            firstName = section.name();
        } else if (hasCredentials(*section, memberOf(*first, "ssid"), memberOf(*first, "key")) &&
                   memberOf(*section, "device") != memberOf(*first, "device")) {
            secondName = section.name();
            break;
        }
    }
    // False only when every access-point section is a guest one, or when there are none.
    if (first == nullptr) {
        LOG_ERROR({"event", "Broken tarni wifi config"});
        return false;
    }
    return true;
}

// Stages ssid and key in one section through uci set; nothing is persisted until the commit that
// submitNewWifiParameters sends afterwards.
void tarniLayer::setWifiSection(const std::string& section, const std::string& ssid, const std::string& key,
                                CallDone done)
{
    Json::Value parameters;
    parameters["config"] = "wireless";
    parameters["section"] = section;
    parameters["values"]["key"] = key;
    parameters["values"]["ssid"] = ssid;
    call("uci", "set", parameters, std::move(done));
}

// Runs in sequence: set the first section, then the second if one is named, then a single commit
// of wireless. The first failure goes to done, and no commit is sent.
void tarniLayer::submitNewWifiParameters(const std::string& ssid, const std::string& key, const std::string& firstName,
                                         const std::string& secondName, const Done& done)
{
    if (firstName.empty()) {
        LOG_ERROR({"event", "No configuration given"});
        done({PlatformError::wifiNotConfigured, "no Wi-Fi access point to configure"});
        return;
    }
    // The commit's outcome is handed on to done, and its answer is discarded.
    const auto commit = [this, done]() {
        Json::Value parameters;
        parameters["config"] = "wireless";
        call("uci", "commit", parameters,
             [done](const PlatformOutcome& outcome, const Json::Value&) { done(outcome); });
    };
    setWifiSection(firstName, ssid, key,
                   [this, ssid, key, secondName, commit, done](const PlatformOutcome& outcome, const Json::Value&) {
                       if (!outcome.ok())
                           done(outcome);
                       else if (secondName.empty())
                           commit();
                       else
                           setWifiSection(secondName, ssid, key,
                                          [commit, done](const PlatformOutcome& set, const Json::Value&) {
                                              if (set.ok())
                                                  commit();
                                              else
                                                  done(set);
                                          });
                   });
}

// Validates the input, reads the access-point sections, and stops early with success when this
// pair is already set. Otherwise it writes the pair into the chosen section or pair of sections.
void tarniLayer::configureWifi(const std::string& ssid, const std::string& key, const Done& done)
{
    const PlatformOutcome validation = validateSetWifiParameters(ssid, key);
    if (!validation.ok()) {
        done(validation);
        return;
    }
    call("uci", "get", wirelessAccessPointQuery(),
         [this, ssid, key, done](const PlatformOutcome& outcome, const Json::Value& answer) {
             const Json::Value* sections = nullptr;
             if (!outcome.ok()) {
                 done(outcome);
                 return;
             }
             if (!readUciSections(answer, sections)) {
                 done(unreadableAnswer("uci get", "wireless sections"));
                 return;
             }
             if (checkIfRequestedWifiParamsAlreadyExist(*sections, ssid, key)) {
                 done({});
                 return;
             }
             std::string firstName;
             std::string secondName;
             if (!searchFirstNonGuestWifiConfigurationPair(*sections, firstName, secondName)) {
                 done({PlatformError::wifiNotConfigured, "no non-guest Wi-Fi access point found in uci wireless"});
                 return;
             }
             submitNewWifiParameters(ssid, key, firstName, secondName, done);
         });
}
