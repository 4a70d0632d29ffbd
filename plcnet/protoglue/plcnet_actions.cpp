// The device action endpoints of plcnetProtoGlue: renaming an adapter, starting and stopping its
// identification, and starting its push-button pairing. Each hands the adapter to the action set of the
// configured network type and answers SUCCESS, or UNKNOWN_ERROR with one ERROR log line under its own name.

#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/logging.h"
#include "common/protoglue/typed_endpoint.h"
#include "engine/packet/mac_text.h"

#include "identifydevice.pb.h"
#include "pairdevice.pb.h"
#include "setuserdevicename.pb.h"

#include <optional>
#include <string>
#include <vector>

namespace {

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
Response answer(const char* handlerName, const ActionResult& result)
{
    logOutcome(handlerName, result);
    Response response;
    response.set_result(resultCode<Response>(result.outcome));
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
    const EndpointHandler identifyStop =
        typedEndpoint(this, &plcnetProtoGlue::identifyDeviceStop, {__FILE__, "identifyDeviceStop"});
    if (actions->identifyStopUsesNetwork())
        endpoints["IdentifyDeviceStop"].deferredHandler = queued(identifyStop);
    else
        endpoints["IdentifyDeviceStop"].handler = identifyStop;
}

plcnet::api::SetUserDeviceNameResponse plcnetProtoGlue::setUserDeviceName(const plcnet::api::SetUserDeviceName& message)
{
    return answer<plcnet::api::SetUserDeviceNameResponse>(
        __func__, actions->setUserDeviceName(parseMac(message.mac_address()), message.user_device_name()));
}

plcnet::api::IdentifyDeviceResponse plcnetProtoGlue::identifyDeviceStart(
    const plcnet::api::IdentifyDeviceStart& message)
{
    return answer<plcnet::api::IdentifyDeviceResponse>(__func__,
                                                       actions->identifyDeviceStart(parseMac(message.mac_address())));
}

plcnet::api::IdentifyDeviceResponse plcnetProtoGlue::identifyDeviceStop(const plcnet::api::IdentifyDeviceStop& message)
{
    return answer<plcnet::api::IdentifyDeviceResponse>(__func__,
                                                       actions->identifyDeviceStop(parseMac(message.mac_address())));
}

plcnet::api::PairDeviceResponse plcnetProtoGlue::pairDeviceStart(const plcnet::api::PairDeviceStart& message)
{
    return answer<plcnet::api::PairDeviceResponse>(__func__, actions->pairDeviceStart(parseMac(message.mac_address())));
}
