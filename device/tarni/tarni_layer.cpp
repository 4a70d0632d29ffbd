/*
 * Implements the layer's operations as chains of asynchronous ubus calls. The call method wraps
 * each bus call so its status becomes a PlatformOutcome labelled with the path and method. Each
 * operation's callback reads the JSON answer through the type-checked helpers before answering the
 * client. Changes that take several steps (LED sections, interference profile) issue the next call
 * only from the previous call's callback and stop at the first failure. Firmware checks are handed
 * to FirmwareCheck, and the interference-mitigation support decision is made once and cached, with
 * concurrent askers queued until it arrives.
 */
#include "device/tarni/tarni_layer.h"

#include "common/logging.h"
#include "device/tarni/firmware_check.h"
#include "device/tarni/json_answer.h"
#include "device/tarni/notch_list.h"
#include "device/tarni/uci_led_state.h"

#include <algorithm>
#include <vector>

namespace {

const char* const powerline = "network.powerline";
const char* const firmwareAgent = "fwuagent";

// An empty JSON object, built once, for calls that take no parameters.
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

// Returned by value because setLedSections adds section and values members to its copy.
Json::Value systemConfig()
{
    Json::Value parameters;
    parameters["config"] = "system";
    return parameters;
}

const char* const compatModeCall = "network.powerline get_compat_mode";

// The outcome of a call that changes something: it must answer {"result":"ok"}.
PlatformOutcome changeOutcome(const PlatformOutcome& call, const Json::Value& answer, const std::string& name)
{
    // A failed call keeps its own outcome; only a call that completed is judged by its answer.
    if (!call.ok())
        return call;
    if (memberOf(answer, "result") == Json::Value("ok"))
        return {};
    // A missing or non-scalar result leaves the quoted result empty; a non-object answer also ends
    // up here, since memberOf gives null for it.
    std::string result;
    (void)readString(memberOf(answer, "result"), result);
    return {PlatformError::serviceFailed, "service declined: result \"" + result + "\" (" + name + ")"};
}

bool readCompatMode(const Json::Value& answer, std::string& currentMode, std::vector<std::string>& availableModes)
{
    const Json::Value* modes = nullptr;
    // A missing current_mode reads as an empty string and a missing available_modes as an empty
    // list; any mode that is an array or object fails the whole answer.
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

// Builds the real bus client and delegates, with the default polling of 20 rounds at 1000 ms.
tarniLayer::tarniLayer(EventLoop& loop, const std::string& ubusSocketPath)
    : tarniLayer(loop, std::make_unique<ubusAsync>(loop, ubusSocketPath))
{}

tarniLayer::tarniLayer(EventLoop& loop, std::unique_ptr<ubusAsyncInterface> client, FirmwarePolling polling)
    : bus(std::move(client)), firmwareCheck(std::make_unique<FirmwareCheck>(*bus, loop, polling))
{}

tarniLayer::~tarniLayer() = default;

void tarniLayer::shutdown()
{
    // Abandoning first makes waiting firmware requests end `stopping`, and the check then ignores
    // the answers that the bus shutdown produces for its calls.
    firmwareCheck->abandon();
    bus->shutdown();
}

void tarniLayer::call(const char* path, const char* method, const Json::Value& parameters, CallDone done)
{
    // The name "path method" is captured so every failure reason names the call, for example "uci
    // get".
    bus->call(path, method, parameters, callTimeoutMs,
              [name = std::string(path) + " " + method, done = std::move(done)](
                  ubuswire::Status status, const Json::Value& answer) { done(callOutcome(status, name), answer); });
}

void tarniLayer::is_ubus_call_available(const std::string& path, const std::string& method,
                                        std::function<void(bool)> done)
{
    // Only the object's existence is asked of the bus; the method appears only in the debug line.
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

void tarniLayer::checkFirmwareUpdate(FirmwareDone done)
{
    firmwareCheck->request(std::move(done));
}

void tarniLayer::startFirmwareUpdate(Done done)
{
    call(firmwareAgent, "accept_deployment", noParameters(),
         [done = std::move(done)](const PlatformOutcome& outcome, const Json::Value& answer) {
             bool success = false;
             // A missing "success" reads as null, that is false, so it is reported as noUpdate,
             // not as an unreadable answer.
             if (!outcome.ok())
                 done(outcome);
             else if (!readBool(memberOf(answer, "success"), success))
                 done(unreadableAnswer("fwuagent accept_deployment"));
             else if (!success)
                 done({PlatformError::noUpdate, "the firmware-update agent has no update to start"});
             else
                 done({});
         });
}

void tarniLayer::startFactoryReset(Done done)
{
    // Only how the call ended counts; the answer's content is not read.
    call("system.management.factorydefault", "start", noParameters(),
         [done = std::move(done)](const PlatformOutcome& outcome, const Json::Value&) { done(outcome); });
}

void tarniLayer::getLedSettings(LedDone done)
{
    // The state is read from the answer as it came, without a JSON tree: this is the layer's busiest read.
    bus->callForMembers("uci", "get", ledSectionsQuery(), callTimeoutMs,
                        [done = std::move(done)](ubuswire::Status status, const std::vector<std::uint8_t>* members) {
                            PlatformOutcome outcome = callOutcome(status, "uci get");
                            // ledOn starts true and is passed on even when the outcome failed; a
                            // null members pointer counts as an unreadable answer.
                            bool ledOn = true;
                            if (outcome.ok() && (!members || !readLedState(members->data(), members->size(), ledOn)))
                                outcome = unreadableAnswer("uci get", "LED sections");
                            done(outcome, ledOn);
                        });
}

void tarniLayer::setLedSettings(bool ledOn, Done done)
{
    // uci's disabled option is the inverse of ledOn: on writes 0, off writes 1.
    const int disabled = ledOn ? 0 : 1;
    call("uci", "get", ledSectionsQuery(),
         [this, disabled, done = std::move(done)](const PlatformOutcome& outcome, const Json::Value& answer) {
             const Json::Value* sections = nullptr;
             if (!outcome.ok()) {
                 done(outcome);
                 return;
             }
             if (!readUciSections(answer, sections)) {
                 done(unreadableAnswer("uci get", "LED sections"));
                 return;
             }
             // The section names are held in one shared vector so the chain of set calls can walk
             // it by index across callbacks.
             setLedSections(std::make_shared<std::vector<std::string>>(sections->getMemberNames()), 0, disabled, done);
         });
}

void tarniLayer::setLedSections(const std::shared_ptr<std::vector<std::string>>& sections, std::size_t next,
                                int disabled, const Done& done)
{
    // After the last section, or at once when there are none, the system config is committed; with
    // two sections the operation makes three calls: set, set, commit.
    if (next == sections->size()) {
        call("uci", "commit", systemConfig(),
             [done](const PlatformOutcome& outcome, const Json::Value&) { done(outcome); });
        return;
    }
    Json::Value parameters = systemConfig();
    parameters["section"] = (*sections)[next];
    parameters["values"]["disabled"] = disabled;
    call("uci", "set", parameters,
         [this, sections, next, disabled, done](const PlatformOutcome& outcome, const Json::Value&) {
             // The first failed set ends the chain, so the commit is not issued.
             if (outcome.ok())
                 setLedSections(sections, next + 1, disabled, done);
             else
                 done(outcome);
         });
}

void tarniLayer::getCompatMode(CompatModeDone done)
{
    call(powerline, "get_compat_mode", noParameters(),
         [done = std::move(done)](const PlatformOutcome& outcome, const Json::Value& answer) {
             std::string currentMode;
             std::vector<std::string> availableModes;
             // Only a successful call's answer is read; on a failed call the outcome passes
             // through with empty values.
             if (outcome.ok() && !readCompatMode(answer, currentMode, availableModes))
                 done(unreadableAnswer(compatModeCall), currentMode, availableModes);
             else
                 done(outcome, currentMode, availableModes);
         });
}

void tarniLayer::decideInterferenceMitigationSupport(const std::function<void(Support)>& done)
{
    is_ubus_call_available(powerline, "set_compat_mode", [this, done](bool exists) {
        // When the bus lacks the powerline object, no mode query is made.
        if (!exists) {
            done(Support::unsupported);
            return;
        }
        getCompatMode([done](const PlatformOutcome& outcome, const std::string& currentMode,
                             const std::vector<std::string>& modes) {
            // A failed mode query also decides unsupported, and that result is cached like any
            // other.
            if (!outcome.ok())
                done(Support::unsupported);
            else if (currentMode != "default")
                done(Support::supported);
            else {
                // Example: ["default"] gives unsupported, while ["default","other"] or ["other"]
                // gives supported.
                const bool otherModeOffered = modes.size() >= 2 || (modes.size() == 1 && modes.front() != "default");
                done(otherModeOffered ? Support::supported : Support::unsupported);
            }
        });
    });
}

void tarniLayer::isInterferenceMitigationSupported(std::function<void(bool)> done)
{
    // Once the support is decided, the cached answer comes back at once without bus calls.
    if (interferenceMitigationSupport != Support::undetermined) {
        done(interferenceMitigationSupport == Support::supported);
        return;
    }
    supportWaiters.push_back(std::move(done));
    // Only the first waiter starts the decision; later ones are answered together with it.
    if (supportWaiters.size() > 1)
        return; // the decision is under way
    decideInterferenceMitigationSupport([this](Support support) {
        interferenceMitigationSupport = support;
        // The waiters are moved out before they are called, so a waiter that asks again finds the
        // cached decision and an empty queue.
        std::vector<std::function<void(bool)>> waiters;
        waiters.swap(supportWaiters);
        for (const auto& waiter : waiters)
            waiter(support == Support::supported);
    });
}

void tarniLayer::getInterferenceMitigationProfile(ProfileDone done)
{
    getCompatMode(std::move(done));
}

void tarniLayer::setInterferenceMitigationProfile(const std::string& profile, Done done)
{
    getCompatMode([this, profile, done = std::move(done)](const PlatformOutcome& outcome, const std::string&,
                                                          const std::vector<std::string>& availableModes) {
        if (!outcome.ok()) {
            done(outcome);
            return;
        }
        // The profile must match one offered mode exactly, so set_compat_mode is only called with
        // a mode the service lists.
        if (std::find(availableModes.begin(), availableModes.end(), profile) == availableModes.end()) {
            done({PlatformError::unknownProfile,
                  "field selectedProfile: \"" + profile + "\" is not among the supported profiles"});
            return;
        }
        Json::Value parameters;
        parameters["mode"] = profile;
        call(powerline, "set_compat_mode", parameters, [done](const PlatformOutcome& set, const Json::Value& answer) {
            done(changeOutcome(set, answer, "network.powerline set_compat_mode"));
        });
    });
}

void tarniLayer::getNotches(NotchesDone done)
{
    call(powerline, "get_user_notches", noParameters(),
         [done = std::move(done)](const PlatformOutcome& outcome, const Json::Value& answer) {
             std::string text;
             if (!outcome.ok()) {
                 done(outcome, {});
                 return;
             }
             // The notches member must be a scalar whose text parses; otherwise the answer counts
             // as unreadable and an empty list is passed.
             const auto notches =
                 readString(memberOf(answer, "notches"), text) ? parse_get_user_notches(text) : std::nullopt;
             if (notches)
                 done(outcome, *notches);
             else
                 done(unreadableAnswer("network.powerline get_user_notches", "notch list"), {});
         });
}

void tarniLayer::setNotches(const std::vector<Notch>& notches, Done done)
{
    std::string listText;
    // Validation runs before any bus call, so an invalid list never reaches the service and is
    // answered at once.
    const PlatformOutcome validation = validate_notch_ranges(notches, listText);
    if (!validation.ok()) {
        done(validation);
        return;
    }
    Json::Value parameters;
    // listText is the validated list in the service's text form, for example "100-200,300".
    parameters["notches"] = listText;
    call(powerline, "set_user_notches", parameters,
         [done = std::move(done)](const PlatformOutcome& outcome, const Json::Value& answer) {
             done(changeOutcome(outcome, answer, "network.powerline set_user_notches"));
         });
}
