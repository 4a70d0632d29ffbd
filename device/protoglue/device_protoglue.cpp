#include "device/protoglue/device_protoglue.h"

#include "device/loop/event_loop.h"
#include "device/protoglue/platform_answers.h"
#include "device/protoglue/request_bounds.h"
#include "device/tarni/tarni_layer.h"

using namespace device::api;

namespace {

// How long the HTTP thread, once it has started a request's bus operation itself, serves the bus for the answer
// before it leaves the rest to the loop. A local bus answers a healthy call well within it (a tenth of a
// millisecond here), and the thread answers the request at once without handing it to the loop and back; a slow
// service holds the thread no longer than this.
constexpr std::chrono::microseconds answerPatience{1000};

// The request's completion that also notes that it ran, for the thread that waits in place for it.
EndpointCompletion notingAnswer(const std::shared_ptr<bool>& answered, EndpointCompletion done)
{
    return [answered, done = std::move(done)](bool ok, AnswerText response) {
        *answered = true;
        done(ok, std::move(response));
    };
}

} // namespace

deviceProtoGlue::deviceProtoGlue(EventLoop& eventLoop, const std::string& ubusSocketPath)
    : deviceProtoGlue(eventLoop, std::make_unique<tarniLayer>(eventLoop, ubusSocketPath))
{}

deviceProtoGlue::deviceProtoGlue(EventLoop& eventLoop, std::unique_ptr<tarniLayer> readyLayer)
    : loop(eventLoop), layer(std::move(readyLayer))
{
    fillEndpointTable();
}

deviceProtoGlue::~deviceProtoGlue() = default;

template <typename Request, typename Answer>
DeferredEndpointHandler deviceProtoGlue::readingEndpoint(void (deviceProtoGlue::*handle)(const Request&,
                                                                                         TypedReply<Answer>),
                                                         HandlerSite handler)
{
    return [this, handle, handler](const std::string& body, bool json, EndpointCompletion done) {
        Request request;
        if (const auto unread = unreadRequest(body, request, handler, &requestWithinBounds)) {
            // An answer that needs no bus: written at once on the calling thread.
            serializingReply<Answer>(json, done)(unknownErrorAnswer<Answer>(*unread));
            return;
        }
        onLoop(done, [this, handle, request, json](const EndpointCompletion& answer) {
            (this->*handle)(request, serializingReply<Answer>(json, answer));
        });
    };
}

template <typename Answer>
DeferredEndpointHandler deviceProtoGlue::answeringEndpoint(void (deviceProtoGlue::*handle)(TypedReply<Answer>))
{
    return [this, handle](const std::string&, bool json, const EndpointCompletion& done) {
        onLoop(done, [this, handle, json](const EndpointCompletion& answer) {
            (this->*handle)(serializingReply<Answer>(json, answer));
        });
    };
}

void deviceProtoGlue::fillEndpointTable()
{
    const auto entry = [](DeferredEndpointHandler handler, bool isProtected, AvailabilityCheck isAvailable = {}) {
        EndpointEntry row;
        row.deferredHandler = std::move(handler);
        row.isProtected = isProtected;
        row.isAvailableLater = std::move(isAvailable);
        return row;
    };
    tarniLayer* const platform = layer.get();
    const AvailabilityCheck interferenceMitigationAvailable = onLoopCheck(
        [platform](std::function<void(bool)> done) { platform->isInterferenceMitigationSupported(std::move(done)); });
    const auto powerlineCallAvailable = [this, platform](const char* method) {
        return onLoopCheck([platform, method](std::function<void(bool)> done) {
            platform->is_ubus_call_available("network.powerline", method, std::move(done));
        });
    };

    endpoints["SetWifiParameters"] =
        entry(readingEndpoint(&deviceProtoGlue::setWifiParameters, {__FILE__, "setWifiParameters"}), true);
    endpoints["UpdateFirmwareCheck"] = entry(answeringEndpoint(&deviceProtoGlue::updateFirmwareCheck), false);
    endpoints["UpdateFirmwareStart"] = entry(answeringEndpoint(&deviceProtoGlue::updateFirmwareStart), true);
    endpoints["FactoryResetStart"] = entry(answeringEndpoint(&deviceProtoGlue::factoryResetStart), true);
    endpoints["LedSettingsGet"] = entry(answeringEndpoint(&deviceProtoGlue::ledSettingsGet), false);
    endpoints["LedSettingsSet"] =
        entry(readingEndpoint(&deviceProtoGlue::ledSettingsSet, {__FILE__, "ledSettingsSet"}), true);
    endpoints["InterferenceMitigationProfileGet"] = entry(
        answeringEndpoint(&deviceProtoGlue::interferenceMitigationProfileGet), false, interferenceMitigationAvailable);
    endpoints["InterferenceMitigationProfileSet"] =
        entry(readingEndpoint(&deviceProtoGlue::interferenceMitigationProfileSet,
                              {__FILE__, "interferenceMitigationProfileSet"}),
              true, interferenceMitigationAvailable);
    endpoints["NotchesGet"] =
        entry(answeringEndpoint(&deviceProtoGlue::notchesGet), false, powerlineCallAvailable("get_user_notches"));
    endpoints["NotchesSet"] = entry(readingEndpoint(&deviceProtoGlue::notchesSet, {__FILE__, "notchesSet"}), true,
                                    powerlineCallAvailable("set_user_notches"));
    declareRequestTypes();
}

void deviceProtoGlue::declareRequestTypes()
{
    endpoints["SetWifiParameters"].requestType = &SetWifiParameters::default_instance();
    endpoints["LedSettingsSet"].requestType = &LedSettingsSet::default_instance();
    endpoints["InterferenceMitigationProfileSet"].requestType = &InterferenceMitigationProfileSet::default_instance();
    endpoints["NotchesSet"].requestType = &NotchesSet::default_instance();
}

void deviceProtoGlue::shutdown()
{
    loop.close();
    layer->shutdown();
}

void deviceProtoGlue::onLoop(const EndpointCompletion& done, std::function<void(const EndpointCompletion&)> work)
{
    // An operation only starts its first bus call and returns; the loop reads the answers. While the bus
    // connection stands that is done at once on the calling thread, which spares waking the loop; connecting
    // waits for the bus's greeting and is left to the loop. Run so, the thread then reads the answer itself for a
    // short while, which spares the loop handing it back, but only while no other client has anything for it.
    const auto answered = std::make_shared<bool>(false);
    const EndpointCompletion answer = notingAnswer(answered, done);
    const std::function<bool()> settled = [this, answered] { return *answered || !serverIdle(); };
    if (!loop.runOrPost([work = std::move(work), answer] { work(answer); },
                        [this] { return layer->startsWithoutWaiting(); }, settled, answerPatience))
        done(false, AnswerText(std::string(), "the daemon is stopping", 500));
}

AvailabilityCheck deviceProtoGlue::onLoopCheck(AvailabilityCheck check)
{
    return [this, check = std::move(check)](const std::function<void(bool)>& done) {
        if (!loop.post([check, done] { check(done); }))
            done(false);
    };
}

void deviceProtoGlue::setWifiParameters(const SetWifiParameters& parameters,
                                        TypedReply<SetWifiParametersResponse> reply)
{
    layer->configureWifi(parameters.ssid(), parameters.key(),
                         [reply = std::move(reply)](const PlatformOutcome& outcome) { reply(wifiAnswer(outcome)); });
}

void deviceProtoGlue::updateFirmwareCheck(TypedReply<UpdateFirmwareCheck> reply)
{
    layer->checkFirmwareUpdate([reply = std::move(reply)](const PlatformOutcome& outcome, const std::string& version) {
        reply(firmwareCheckAnswer(outcome, version));
    });
}

void deviceProtoGlue::updateFirmwareStart(TypedReply<UpdateFirmwareStart> reply)
{
    layer->startFirmwareUpdate(
        [reply = std::move(reply)](const PlatformOutcome& outcome) { reply(firmwareStartAnswer(outcome)); });
}

void deviceProtoGlue::factoryResetStart(TypedReply<FactoryResetStart> reply)
{
    layer->startFactoryReset(
        [reply = std::move(reply)](const PlatformOutcome& outcome) { reply(factoryResetAnswer(outcome)); });
}

void deviceProtoGlue::ledSettingsGet(TypedReply<LedSettingsGet> reply)
{
    layer->getLedSettings([reply = std::move(reply)](const PlatformOutcome& outcome, bool ledOn) {
        reply(ledSettingsAnswer(outcome, ledOn));
    });
}

void deviceProtoGlue::ledSettingsSet(const LedSettingsSet& settings, TypedReply<LedSettingsSetResponse> reply)
{
    layer->setLedSettings(
        settings.state() == LedSettingsSet::LED_ON,
        [reply = std::move(reply)](const PlatformOutcome& outcome) { reply(ledSettingsSetAnswer(outcome)); });
}

void deviceProtoGlue::interferenceMitigationProfileGet(TypedReply<InterferenceMitigationProfileGet> reply)
{
    layer->getInterferenceMitigationProfile([reply = std::move(reply)](const PlatformOutcome& outcome,
                                                                       const std::string& selectedProfile,
                                                                       const std::vector<std::string>& profiles) {
        reply(profileAnswer(outcome, selectedProfile, profiles));
    });
}

void deviceProtoGlue::interferenceMitigationProfileSet(const InterferenceMitigationProfileSet& profile,
                                                       TypedReply<InterferenceMitigationProfileSetResponse> reply)
{
    layer->setInterferenceMitigationProfile(
        profile.selected_profile(),
        [reply = std::move(reply)](const PlatformOutcome& outcome) { reply(profileSetAnswer(outcome)); });
}

void deviceProtoGlue::notchesGet(TypedReply<NotchesGet> reply)
{
    layer->getNotches([reply = std::move(reply)](const PlatformOutcome& outcome, const std::vector<Notch>& notches) {
        reply(notchesAnswer(outcome, notches));
    });
}

void deviceProtoGlue::notchesSet(const NotchesSet& notches, TypedReply<NotchesSetResponse> reply)
{
    layer->setNotches(requestedNotches(notches),
                      [reply = std::move(reply)](const PlatformOutcome& outcome) { reply(notchesSetAnswer(outcome)); });
}
