// The device action endpoints of plcnetProtoGlue: renaming an adapter, starting and stopping its
// identification, and starting its push-button pairing. Each hands the adapter to the action set of the
// configured network type and answers SUCCESS, or UNKNOWN_ERROR with its reason and one ERROR log line under its
// own name.

#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/logging.h"
#include "common/protoglue/typed_endpoint.h"
#include "engine/packet/mac_text.h"

#include "identifydevice.pb.h"
#include "pairdevice.pb.h"
#include "setuserdevicename.pb.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <vector>

namespace {

// The request's MAC text, unless it reads as the address it stands for: a text that does not parse addresses
// 00:00:00:00:00:00, which no adapter answers.
bool isMalformedMac(const std::string& text)
{
    std::string digits;
    std::copy_if(text.begin(), text.end(), std::back_inserter(digits), [](char c) { return c != ':' && c != '-'; });
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return digits != macToString(parseMac(text), "");
}

// The adapter as a failed answer names it; a malformed MAC text is named with its field.
std::string deviceInReason(const std::string& macText)
{
    std::string device = macToString(parseMac(macText), ":");
    if (!isMalformedMac(macText))
        return device;
    return device + " (field macAddress \"" + macText + "\" is not a MAC address)";
}

void logFailure(const char* handlerName, const std::vector<LogPrintable>& items)
{
    logError.write("ERROR", __FILE__, __LINE__, handlerName, items);
}

void logRenameFailure(const char* handlerName, const LogPrintable& vesk,
                      const std::optional<HomePlugAvTasks::NameBlockRefusal>& refusal)
{
    const LogPrintable what("what", "Setting device name failed");
    if (!refusal) {
        logFailure(handlerName, {vesk, what});
        return;
    }
    const std::string reason = describe(*refusal);
    logFailure(handlerName, {vesk, what, {"reason", reason}});
}

// The ERROR line of a failed action, under the name of the handler that ran it.
void logOutcome(const char* handlerName, const ActionResult& result)
{
    const LogPrintable vesk("event", "veskapi error");
    switch (result.outcome) {
    case ActionOutcome::succeeded:
        break;
    case ActionOutcome::writeNotConfirmed:
        logFailure(handlerName, {vesk});
        break;
    case ActionOutcome::deviceTypeUnknown:
        logFailure(handlerName, {vesk, {"what", "Fetching device type failed"}});
        break;
    case ActionOutcome::renameFailed:
        logRenameFailure(handlerName, vesk, result.refusal);
        break;
    case ActionOutcome::pairingFailed:
        logFailure(handlerName, {vesk, {"what", "Starting pairing HPAV failed"}});
        break;
    }
}

template <typename Response>
TypedAnswer<Response> answer(const char* handlerName, const ActionResult& result, const std::string& macText)
{
    logOutcome(handlerName, result);
    TypedAnswer<Response> response;
    response.message.set_result(resultCode<Response>(result.outcome));
    response.failureReason = failureReason(result, deviceInReason(macText));
    return response;
}

} // namespace

void plcnetProtoGlue::registerActionEndpoints()
{
    endpoints["SetUserDeviceName"].deferredHandler =
        queued(typedEndpoint(this, &plcnetProtoGlue::setUserDeviceName, {__FILE__, "setUserDeviceName"}));
    endpoints["IdentifyDeviceStart"].deferredHandler =
        queued(typedEndpoint(this, &plcnetProtoGlue::identifyDeviceStart, {__FILE__, "identifyDeviceStart"}));
    endpoints["PairDeviceStart"].deferredHandler =
        queued(typedEndpoint(this, &plcnetProtoGlue::pairDeviceStart, {__FILE__, "pairDeviceStart"}));
    const DeferredEndpointHandler identifyStop =
        typedEndpoint(this, &plcnetProtoGlue::identifyDeviceStop, {__FILE__, "identifyDeviceStop"});
    endpoints["IdentifyDeviceStop"].deferredHandler =
        actions->identifyStopUsesNetwork() ? queued(identifyStop) : identifyStop;
}

TypedAnswer<plcnet::api::SetUserDeviceNameResponse> plcnetProtoGlue::setUserDeviceName(
    const plcnet::api::SetUserDeviceName& message)
{
    return answer<plcnet::api::SetUserDeviceNameResponse>(
        __func__, actions->setUserDeviceName(parseMac(message.mac_address()), message.user_device_name()),
        message.mac_address());
}

TypedAnswer<plcnet::api::IdentifyDeviceResponse> plcnetProtoGlue::identifyDeviceStart(
    const plcnet::api::IdentifyDeviceStart& message)
{
    return answer<plcnet::api::IdentifyDeviceResponse>(
        __func__, actions->identifyDeviceStart(parseMac(message.mac_address())), message.mac_address());
}

TypedAnswer<plcnet::api::IdentifyDeviceResponse> plcnetProtoGlue::identifyDeviceStop(
    const plcnet::api::IdentifyDeviceStop& message)
{
    return answer<plcnet::api::IdentifyDeviceResponse>(
        __func__, actions->identifyDeviceStop(parseMac(message.mac_address())), message.mac_address());
}

TypedAnswer<plcnet::api::PairDeviceResponse> plcnetProtoGlue::pairDeviceStart(
    const plcnet::api::PairDeviceStart& message)
{
    return answer<plcnet::api::PairDeviceResponse>(__func__, actions->pairDeviceStart(parseMac(message.mac_address())),
                                                   message.mac_address());
}
