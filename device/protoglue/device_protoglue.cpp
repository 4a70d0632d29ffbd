#include "device/protoglue/device_protoglue.h"

#include "common/logging.h"
#include "device/protoglue/request_bounds.h"
#include "device/tarni/tarni_layer.h"

using namespace device::api;
using namespace std::placeholders;

deviceProtoGlue::deviceProtoGlue(const std::string& ubusSocketPath)
    : layer(std::make_unique<tarniLayer>(ubusSocketPath))
{
    fillEndpointTable();
}

deviceProtoGlue::deviceProtoGlue(std::unique_ptr<tarniLayer> readyLayer) : layer(std::move(readyLayer))
{
    fillEndpointTable();
}

deviceProtoGlue::~deviceProtoGlue() = default;

void deviceProtoGlue::fillEndpointTable()
{
    const auto handler = [this](bool (deviceProtoGlue::*member)(const std::string&, std::string&, bool)) {
        return EndpointHandler(std::bind(member, this, _1, _2, _3));
    };
    tarniLayer* const platform = layer.get();
    const std::function<bool()> interferenceMitigationAvailable =
        std::bind(&tarniLayer::isInterferenceMitigationSupported, platform);
    const auto powerlineCallAvailable = [platform](const char* method) {
        return std::function<bool()>(
            std::bind(&tarniLayer::is_ubus_call_available, platform, std::string("network.powerline"),
                      std::string(method)));
    };

    endpoints["SetWifiParameters"] = {handler(&deviceProtoGlue::setWifiParameters), true, {}};
    endpoints["UpdateFirmwareCheck"] = {handler(&deviceProtoGlue::updateFirmwareCheck), false, {}};
    endpoints["UpdateFirmwareStart"] = {handler(&deviceProtoGlue::updateFirmwareStart), true, {}};
    endpoints["FactoryResetStart"] = {handler(&deviceProtoGlue::factoryResetStart), true, {}};
    endpoints["LedSettingsGet"] = {handler(&deviceProtoGlue::ledSettingsGet), false, {}};
    endpoints["LedSettingsSet"] = {handler(&deviceProtoGlue::ledSettingsSet), true, {}};
    endpoints["InterferenceMitigationProfileGet"] = {handler(&deviceProtoGlue::interferenceMitigationProfileGet),
                                                     false, interferenceMitigationAvailable};
    endpoints["InterferenceMitigationProfileSet"] = {handler(&deviceProtoGlue::interferenceMitigationProfileSet),
                                                     true, interferenceMitigationAvailable};
    endpoints["NotchesGet"] = {handler(&deviceProtoGlue::notchesGet), false, powerlineCallAvailable("get_user_notches")};
    endpoints["NotchesSet"] = {handler(&deviceProtoGlue::notchesSet), true, powerlineCallAvailable("set_user_notches")};
    declareRequestTypes();
}

void deviceProtoGlue::declareRequestTypes()
{
    endpoints["SetWifiParameters"].requestType = &SetWifiParameters::default_instance();
    endpoints["LedSettingsSet"].requestType = &LedSettingsSet::default_instance();
    endpoints["InterferenceMitigationProfileSet"].requestType = &InterferenceMitigationProfileSet::default_instance();
    endpoints["NotchesSet"].requestType = &NotchesSet::default_instance();
}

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

} // namespace

bool deviceProtoGlue::setWifiParameters(const std::string& request, std::string& response, bool json)
{
    SetWifiParameters parameters;
    SetWifiParametersResponse answer;
    answer.set_result(parseRequest(request, parameters, __func__) ? layer->configureWifi(parameters)
                                                                   : SetWifiParametersResponse::UNKNOWN_ERROR);
    serializeMessage(answer, response, json);
    return true;
}

bool deviceProtoGlue::updateFirmwareCheck(const std::string&, std::string& response, bool json)
{
    serializeMessage(layer->checkFirmwareUpdate(), response, json);
    return true;
}

bool deviceProtoGlue::updateFirmwareStart(const std::string&, std::string& response, bool json)
{
    serializeMessage(layer->startFirmwareUpdate(), response, json);
    return true;
}

bool deviceProtoGlue::factoryResetStart(const std::string&, std::string& response, bool json)
{
    serializeMessage(layer->startFactoryReset(), response, json);
    return true;
}

bool deviceProtoGlue::ledSettingsGet(const std::string&, std::string& response, bool json)
{
    serializeMessage(layer->getLedSettings(), response, json);
    return true;
}

bool deviceProtoGlue::ledSettingsSet(const std::string& request, std::string& response, bool json)
{
    LedSettingsSet settings;
    LedSettingsSetResponse answer;
    if (parseRequest(request, settings, __func__))
        answer = layer->setLedSettings(settings);
    else
        answer.set_result(LedSettingsSetResponse::UNKNOWN_ERROR);
    serializeMessage(answer, response, json);
    return true;
}

bool deviceProtoGlue::interferenceMitigationProfileGet(const std::string&, std::string& response, bool json)
{
    serializeMessage(layer->getInterferenceMitigationProfile(), response, json);
    return true;
}

bool deviceProtoGlue::interferenceMitigationProfileSet(const std::string& request, std::string& response, bool json)
{
    InterferenceMitigationProfileSet profile;
    InterferenceMitigationProfileSetResponse answer;
    if (parseRequest(request, profile, __func__))
        answer = layer->setInterferenceMitigationProfile(profile);
    else
        answer.set_result(InterferenceMitigationProfileSetResponse::UNKNOWN_ERROR);
    serializeMessage(answer, response, json);
    return true;
}

bool deviceProtoGlue::notchesGet(const std::string&, std::string& response, bool json)
{
    serializeMessage(layer->getNotches(), response, json);
    return true;
}

bool deviceProtoGlue::notchesSet(const std::string& request, std::string& response, bool json)
{
    NotchesSet notches;
    NotchesSetResponse answer;
    if (parseRequest(request, notches, __func__))
        answer = layer->setNotches(notches);
    else
        answer.set_result(NotchesSetResponse::UNKNOWN_ERROR);
    serializeMessage(answer, response, json);
    return true;
}
