#include "device/protoglue/device_protoglue.h"

#include "common/logging.h"
#include "device/loop/event_loop.h"
#include "device/protoglue/request_bounds.h"
#include "device/tarni/tarni_layer.h"

#include <future>

using namespace device::api;

namespace {

// An undecodable body leaves the message at its defaults and is logged under the handler's name; a request
// outside the field bounds is refused the same way.
template <typename Request>
bool parseRequest(const std::string& body, Request& request, const char* handlerName)
{
    if (request.ParseFromString(body))
        return requestWithinBounds(body, request, handlerName);
    logError.write("ERROR", __FILE__, __LINE__, handlerName, {{"event", "Protobuf parsing"}});
    return false;
}

// The layer's answer, serialized and handed to the waiting request.
template <typename Message>
tarniLayer::Answer<Message> reply(bool json, const EndpointCompletion& done)
{
    return [json, done](const Message& message) {
        std::string response;
        serializeMessage(message, response, json);
        done(true, std::move(response));
    };
}

// An answer that needs no bus: written at once on the calling thread.
template <typename Message>
void replyNow(const Message& message, bool json, const EndpointCompletion& done)
{
    reply<Message>(json, done)(message);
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

void deviceProtoGlue::fillEndpointTable()
{
    using Handler = void (deviceProtoGlue::*)(const std::string&, bool, const EndpointCompletion&);
    const auto entry = [this](Handler member, bool isProtected, std::function<bool()> isAvailable = {}) {
        EndpointEntry row;
        row.deferredHandler = [this, member](const std::string& request, bool json, const EndpointCompletion& done) {
            (this->*member)(request, json, done);
        };
        row.isProtected = isProtected;
        row.isAvailable = std::move(isAvailable);
        return row;
    };
    tarniLayer* const platform = layer.get();
    const std::function<bool()> interferenceMitigationAvailable = [this, platform] {
        return askLoop([platform](std::function<void(bool)> done) {
            platform->isInterferenceMitigationSupported(std::move(done));
        });
    };
    const auto powerlineCallAvailable = [this, platform](const char* method) {
        return std::function<bool()>([this, platform, method] {
            return askLoop([platform, method](std::function<void(bool)> done) {
                platform->is_ubus_call_available("network.powerline", method, std::move(done));
            });
        });
    };

    endpoints["SetWifiParameters"] = entry(&deviceProtoGlue::setWifiParameters, true);
    endpoints["UpdateFirmwareCheck"] = entry(&deviceProtoGlue::updateFirmwareCheck, false);
    endpoints["UpdateFirmwareStart"] = entry(&deviceProtoGlue::updateFirmwareStart, true);
    endpoints["FactoryResetStart"] = entry(&deviceProtoGlue::factoryResetStart, true);
    endpoints["LedSettingsGet"] = entry(&deviceProtoGlue::ledSettingsGet, false);
    endpoints["LedSettingsSet"] = entry(&deviceProtoGlue::ledSettingsSet, true);
    endpoints["InterferenceMitigationProfileGet"] =
        entry(&deviceProtoGlue::interferenceMitigationProfileGet, false, interferenceMitigationAvailable);
    endpoints["InterferenceMitigationProfileSet"] =
        entry(&deviceProtoGlue::interferenceMitigationProfileSet, true, interferenceMitigationAvailable);
    endpoints["NotchesGet"] = entry(&deviceProtoGlue::notchesGet, false, powerlineCallAvailable("get_user_notches"));
    endpoints["NotchesSet"] = entry(&deviceProtoGlue::notchesSet, true, powerlineCallAvailable("set_user_notches"));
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

void deviceProtoGlue::onLoop(const EndpointCompletion& done, std::function<void()> work)
{
    if (!loop.post(std::move(work)))
        done(false, std::string());
}

bool deviceProtoGlue::askLoop(Check check)
{
    auto answer = std::make_shared<std::promise<bool>>();
    std::future<bool> available = answer->get_future();
    if (!loop.post([check = std::move(check), answer] { check([answer](bool value) { answer->set_value(value); }); }))
        return false;
    return available.get();
}

void deviceProtoGlue::setWifiParameters(const std::string& request, bool json, const EndpointCompletion& done)
{
    SetWifiParameters parameters;
    if (!parseRequest(request, parameters, __func__)) {
        SetWifiParametersResponse answer;
        answer.set_result(SetWifiParametersResponse::UNKNOWN_ERROR);
        replyNow(answer, json, done);
        return;
    }
    onLoop(done, [this, parameters, json, done] {
        layer->configureWifi(parameters, [json, done](SetWifiParametersResponse::Result result) {
            SetWifiParametersResponse answer;
            answer.set_result(result);
            reply<SetWifiParametersResponse>(json, done)(answer);
        });
    });
}

void deviceProtoGlue::updateFirmwareCheck(const std::string&, bool json, const EndpointCompletion& done)
{
    onLoop(done, [this, json, done] { layer->checkFirmwareUpdate(reply<UpdateFirmwareCheck>(json, done)); });
}

void deviceProtoGlue::updateFirmwareStart(const std::string&, bool json, const EndpointCompletion& done)
{
    onLoop(done, [this, json, done] { layer->startFirmwareUpdate(reply<UpdateFirmwareStart>(json, done)); });
}

void deviceProtoGlue::factoryResetStart(const std::string&, bool json, const EndpointCompletion& done)
{
    onLoop(done, [this, json, done] { layer->startFactoryReset(reply<FactoryResetStart>(json, done)); });
}

void deviceProtoGlue::ledSettingsGet(const std::string&, bool json, const EndpointCompletion& done)
{
    onLoop(done, [this, json, done] { layer->getLedSettings(reply<LedSettingsGet>(json, done)); });
}

void deviceProtoGlue::ledSettingsSet(const std::string& request, bool json, const EndpointCompletion& done)
{
    LedSettingsSet settings;
    if (!parseRequest(request, settings, __func__)) {
        LedSettingsSetResponse answer;
        answer.set_result(LedSettingsSetResponse::UNKNOWN_ERROR);
        replyNow(answer, json, done);
        return;
    }
    onLoop(done, [this, settings, json, done] {
        layer->setLedSettings(settings, reply<LedSettingsSetResponse>(json, done));
    });
}

void deviceProtoGlue::interferenceMitigationProfileGet(const std::string&, bool json, const EndpointCompletion& done)
{
    onLoop(done, [this, json, done] {
        layer->getInterferenceMitigationProfile(reply<InterferenceMitigationProfileGet>(json, done));
    });
}

void deviceProtoGlue::interferenceMitigationProfileSet(const std::string& request, bool json,
                                                       const EndpointCompletion& done)
{
    InterferenceMitigationProfileSet profile;
    if (!parseRequest(request, profile, __func__)) {
        InterferenceMitigationProfileSetResponse answer;
        answer.set_result(InterferenceMitigationProfileSetResponse::UNKNOWN_ERROR);
        replyNow(answer, json, done);
        return;
    }
    onLoop(done, [this, profile, json, done] {
        layer->setInterferenceMitigationProfile(profile, reply<InterferenceMitigationProfileSetResponse>(json, done));
    });
}

void deviceProtoGlue::notchesGet(const std::string&, bool json, const EndpointCompletion& done)
{
    onLoop(done, [this, json, done] { layer->getNotches(reply<NotchesGet>(json, done)); });
}

void deviceProtoGlue::notchesSet(const std::string& request, bool json, const EndpointCompletion& done)
{
    NotchesSet notches;
    if (!parseRequest(request, notches, __func__)) {
        NotchesSetResponse answer;
        answer.set_result(NotchesSetResponse::UNKNOWN_ERROR);
        replyNow(answer, json, done);
        return;
    }
    onLoop(done, [this, notches, json, done] { layer->setNotches(notches, reply<NotchesSetResponse>(json, done)); });
}
