#include "device/tarni/tarni_layer.h"

#include "common/logging.h"
#include "device/tarni/firmware_check.h"
#include "device/tarni/json_answer.h"
#include "device/tarni/notch_list.h"
#include "device/tarni/uci_led_state.h"

#include <algorithm>
#include <vector>

using namespace device::api;

namespace {

const char* const powerline = "network.powerline";
const char* const firmwareAgent = "fwuagent";

const Json::Value& noParameters()
{
    static const Json::Value empty(Json::objectValue);
    return empty;
}

const Json::Value& ledSectionsQuery()
{
    static const Json::Value parameters = [] {
        Json::Value query;
        query["config"] = "system";
        query["type"] = "led";
        return query;
    }();
    return parameters;
}

Json::Value systemConfig()
{
    Json::Value parameters;
    parameters["config"] = "system";
    return parameters;
}

bool readCompatMode(const Json::Value& answer, std::string& currentMode, std::vector<std::string>& availableModes)
{
    const Json::Value* modes = nullptr;
    if (!answer.isObject() || !readString(memberOf(answer, "current_mode"), currentMode) ||
        !readArray(answer, "available_modes", modes))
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

} // namespace

tarniLayer::tarniLayer(EventLoop& loop, const std::string& ubusSocketPath)
    : tarniLayer(loop, std::make_unique<ubusAsync>(loop, ubusSocketPath))
{}

tarniLayer::tarniLayer(EventLoop& loop, std::unique_ptr<ubusAsyncInterface> client, FirmwarePolling polling)
    : bus(std::move(client)), firmwareCheck(std::make_unique<FirmwareCheck>(*bus, loop, polling))
{}

tarniLayer::~tarniLayer() = default;

void tarniLayer::shutdown()
{
    firmwareCheck->abandon();
    bus->shutdown();
}

void tarniLayer::call(const char* path, const char* method, const Json::Value& parameters, CallDone done)
{
    bus->call(path, method, parameters, callTimeoutMs,
              [done = std::move(done)](ubuswire::Status status, const Json::Value& answer) {
                  done(succeeded(status), answer);
              });
}

void tarniLayer::is_ubus_call_available(const std::string& path, const std::string& method,
                                        std::function<void(bool)> done)
{
    bus->exists(path, [path, method, done = std::move(done)](bool exists) {
        if (logDebug.enabled)
            logDebug.write("DEBUG", __FILE__, __LINE__, "is_ubus_call_available",
                           {{"event", "is_ubus_call_available"},
                            {"path", path},
                            {"method", method},
                            {"exists", exists ? "yes" : "no"}});
        done(exists);
    });
}

void tarniLayer::checkFirmwareUpdate(Answer<UpdateFirmwareCheck> done)
{
    firmwareCheck->request(std::move(done));
}

void tarniLayer::startFirmwareUpdate(Answer<UpdateFirmwareStart> done)
{
    call(firmwareAgent, "accept_deployment", noParameters(),
         [done = std::move(done)](bool ok, const Json::Value& answer) {
             UpdateFirmwareStart start;
             bool success = false;
             if (!ok || !readBool(memberOf(answer, "success"), success))
                 start.set_result(UpdateFirmwareStart::UNKNOWN_ERROR);
             else
                 start.set_result(success ? UpdateFirmwareStart::UPDATE_STARTED
                                          : UpdateFirmwareStart::UPDATE_NOT_AVAILABLE);
             done(start);
         });
}

void tarniLayer::startFactoryReset(Answer<FactoryResetStart> done)
{
    call("system.management.factorydefault", "start", noParameters(),
         [done = std::move(done)](bool ok, const Json::Value&) {
             FactoryResetStart reset;
             reset.set_result(ok ? FactoryResetStart::SUCCESS : FactoryResetStart::UNKNOWN_ERROR);
             done(reset);
         });
}

void tarniLayer::getLedSettings(Answer<LedSettingsGet> done)
{
    // The state is read from the answer as it came, without a JSON tree: this is the layer's busiest read.
    bus->callForMembers("uci", "get", ledSectionsQuery(), callTimeoutMs,
                        [done = std::move(done)](ubuswire::Status status, const std::vector<std::uint8_t>* members) {
                            LedSettingsGet settings;
                            LedSettingsGet::Ledstate state = LedSettingsGet::LED_ON;
                            if (succeeded(status) && members && readLedState(members->data(), members->size(), state))
                                settings.set_state(state);
                            done(settings);
                        });
}

void tarniLayer::setLedSettings(const LedSettingsSet& request, Answer<LedSettingsSetResponse> done)
{
    const int disabled = request.state() == LedSettingsSet::LED_ON ? 0 : 1;
    call("uci", "get", ledSectionsQuery(),
         [this, disabled, done = std::move(done)](bool ok, const Json::Value& answer) {
             const Json::Value* sections = nullptr;
             if (!ok || !readUciSections(answer, sections)) {
                 LedSettingsSetResponse response;
                 response.set_result(LedSettingsSetResponse::UNKNOWN_ERROR);
                 done(response);
                 return;
             }
             setLedSections(std::make_shared<std::vector<std::string>>(sections->getMemberNames()), 0, disabled, done);
         });
}

void tarniLayer::setLedSections(const std::shared_ptr<std::vector<std::string>>& sections, std::size_t next,
                                int disabled, const Answer<LedSettingsSetResponse>& done)
{
    const auto answer = [done](bool ok) {
        LedSettingsSetResponse response;
        response.set_result(ok ? LedSettingsSetResponse::SUCCESS : LedSettingsSetResponse::UNKNOWN_ERROR);
        done(response);
    };
    if (next == sections->size()) {
        call("uci", "commit", systemConfig(), [answer](bool ok, const Json::Value&) { answer(ok); });
        return;
    }
    Json::Value parameters = systemConfig();
    parameters["section"] = (*sections)[next];
    parameters["values"]["disabled"] = disabled;
    call("uci", "set", parameters, [this, sections, next, disabled, done, answer](bool ok, const Json::Value&) {
        if (ok)
            setLedSections(sections, next + 1, disabled, done);
        else
            answer(false);
    });
}

void tarniLayer::getCompatMode(CompatModeDone done)
{
    call(powerline, "get_compat_mode", noParameters(), [done = std::move(done)](bool ok, const Json::Value& answer) {
        std::string currentMode;
        std::vector<std::string> availableModes;
        const bool read = ok && readCompatMode(answer, currentMode, availableModes);
        done(read, currentMode, availableModes);
    });
}

void tarniLayer::decideInterferenceMitigationSupport(const std::function<void(Support)>& done)
{
    is_ubus_call_available(powerline, "set_compat_mode", [this, done](bool exists) {
        if (!exists) {
            done(Support::unsupported);
            return;
        }
        getCompatMode([done](bool ok, const std::string& currentMode, const std::vector<std::string>& modes) {
            if (!ok)
                done(Support::unsupported);
            else if (currentMode != "default")
                done(Support::supported);
            else {
                const bool otherModeOffered = modes.size() >= 2 || (modes.size() == 1 && modes.front() != "default");
                done(otherModeOffered ? Support::supported : Support::unsupported);
            }
        });
    });
}

void tarniLayer::isInterferenceMitigationSupported(std::function<void(bool)> done)
{
    if (interferenceMitigationSupport != Support::undetermined) {
        done(interferenceMitigationSupport == Support::supported);
        return;
    }
    supportWaiters.push_back(std::move(done));
    if (supportWaiters.size() > 1)
        return; // the decision is under way
    decideInterferenceMitigationSupport([this](Support support) {
        interferenceMitigationSupport = support;
        std::vector<std::function<void(bool)>> waiters;
        waiters.swap(supportWaiters);
        for (const auto& waiter : waiters)
            waiter(support == Support::supported);
    });
}

void tarniLayer::getInterferenceMitigationProfile(Answer<InterferenceMitigationProfileGet> done)
{
    getCompatMode([done = std::move(done)](bool ok, const std::string& currentMode,
                                           const std::vector<std::string>& availableModes) {
        InterferenceMitigationProfileGet profile;
        if (ok) {
            profile.set_selected_profile(currentMode);
            for (const std::string& mode : availableModes)
                profile.add_supported_profiles(mode);
        }
        done(profile);
    });
}

void tarniLayer::setInterferenceMitigationProfile(const InterferenceMitigationProfileSet& request,
                                                  Answer<InterferenceMitigationProfileSetResponse> done)
{
    getCompatMode([this, profile = request.selected_profile(), done = std::move(done)](
                      bool ok, const std::string&, const std::vector<std::string>& availableModes) {
        InterferenceMitigationProfileSetResponse response;
        response.set_result(InterferenceMitigationProfileSetResponse::UNKNOWN_ERROR);
        if (!ok) {
            done(response);
            return;
        }
        if (std::find(availableModes.begin(), availableModes.end(), profile) == availableModes.end()) {
            response.set_result(InterferenceMitigationProfileSetResponse::BAD_PROFILE);
            done(response);
            return;
        }
        Json::Value parameters;
        parameters["mode"] = profile;
        call(powerline, "set_compat_mode", parameters, [done](bool set, const Json::Value& answer) {
            InterferenceMitigationProfileSetResponse outcome;
            outcome.set_result(set && memberOf(answer, "result") == Json::Value("ok")
                                   ? InterferenceMitigationProfileSetResponse::SUCCESS
                                   : InterferenceMitigationProfileSetResponse::UNKNOWN_ERROR);
            done(outcome);
        });
    });
}

void tarniLayer::getNotches(Answer<NotchesGet> done)
{
    call(powerline, "get_user_notches", noParameters(), [done = std::move(done)](bool ok, const Json::Value& answer) {
        std::string notches;
        if (!ok || !readString(memberOf(answer, "notches"), notches))
            done(NotchesGet());
        else
            done(parse_get_user_notches(notches));
    });
}

void tarniLayer::setNotches(const NotchesSet& request, Answer<NotchesSetResponse> done)
{
    NotchesSetResponse response;
    std::string listText;
    response.set_result(validate_notch_ranges(request, listText));
    if (response.result() != NotchesSetResponse::SUCCESS) {
        done(response);
        return;
    }
    Json::Value parameters;
    parameters["notches"] = listText;
    call(powerline, "set_user_notches", parameters, [done = std::move(done)](bool ok, const Json::Value& answer) {
        NotchesSetResponse outcome;
        outcome.set_result(ok && memberOf(answer, "result") == Json::Value("ok") ? NotchesSetResponse::SUCCESS
                                                                                 : NotchesSetResponse::UNKNOWN_ERROR);
        done(outcome);
    });
}
