#pragma once
// The glue of deviceEndpoint: the "deviceapi" endpoint table and the handlers that translate between request and
// response bodies and the platform configuration layer.
//
// The handlers run on the HTTP thread as far as reading the request; the bus work runs under the event loop's work
// lock, started on the HTTP thread while the loop waits, and the answers are read by the loop, which meanwhile
// leaves the HTTP thread free for other requests. A lone client's answer that comes at once is read by the HTTP
// thread itself. Availability checks, which the router needs at once, ask the loop and wait for it: a look-up is
// answered by the bus daemon itself.

#include "common/protoglue/common_protoglue.h"
#include "common/protoglue/typed_endpoint.h"
#include "device/tarni/ubus.h"

#include <functional>
#include <memory>
#include <string>

class EventLoop;
class tarniLayer;

namespace device::api {
class SetWifiParameters;
class SetWifiParametersResponse;
class UpdateFirmwareCheck;
class UpdateFirmwareStart;
class FactoryResetStart;
class LedSettingsGet;
class LedSettingsSet;
class LedSettingsSetResponse;
class InterferenceMitigationProfileGet;
class InterferenceMitigationProfileSet;
class InterferenceMitigationProfileSetResponse;
class NotchesGet;
class NotchesSet;
class NotchesSetResponse;
} // namespace device::api

class deviceProtoGlue : public ProtoGlue {
public:
    // Connects the layer to the bus at `ubusSocketPath`; the bus work runs on `loop`.
    explicit deviceProtoGlue(EventLoop& loop, const std::string& ubusSocketPath = defaultUbusSocketPath);
    // Works over a ready layer (tests build one over a fake bus).
    deviceProtoGlue(EventLoop& loop, std::unique_ptr<tarniLayer> layer);
    ~deviceProtoGlue();

    deviceProtoGlue(const deviceProtoGlue&) = delete;
    deviceProtoGlue& operator=(const deviceProtoGlue&) = delete;

    static constexpr const char* apiName = "deviceapi";

    // Once the loop has stopped, on its thread: answers every waiting request; later ones fail at once.
    void shutdown();
    // How the glue sees that the HTTP server has no connection to serve but the request's own: only then does the
    // HTTP thread, having started a bus operation, wait a moment for its answer. Without it the server counts as
    // idle.
    void setServerIdleTest(std::function<bool()> idle) { serverIdle = std::move(idle); }

    // The handlers, run on the loop; the endpoint table reads their requests and writes their answers.
    void setWifiParameters(const device::api::SetWifiParameters& parameters,
                           TypedReply<device::api::SetWifiParametersResponse> reply);
    void updateFirmwareCheck(TypedReply<device::api::UpdateFirmwareCheck> reply);
    void updateFirmwareStart(TypedReply<device::api::UpdateFirmwareStart> reply);
    void factoryResetStart(TypedReply<device::api::FactoryResetStart> reply);
    void ledSettingsGet(TypedReply<device::api::LedSettingsGet> reply);
    void ledSettingsSet(const device::api::LedSettingsSet& settings,
                        TypedReply<device::api::LedSettingsSetResponse> reply);
    void interferenceMitigationProfileGet(TypedReply<device::api::InterferenceMitigationProfileGet> reply);
    void interferenceMitigationProfileSet(const device::api::InterferenceMitigationProfileSet& profile,
                                          TypedReply<device::api::InterferenceMitigationProfileSetResponse> reply);
    void notchesGet(TypedReply<device::api::NotchesGet> reply);
    void notchesSet(const device::api::NotchesSet& notches, TypedReply<device::api::NotchesSetResponse> reply);

private:
    // An endpoint that runs `handle` on the loop with the request read from the body; a body that does not read,
    // or breaks the request bounds, is answered at once.
    template <typename Request, typename Answer>
    DeferredEndpointHandler readingEndpoint(void (deviceProtoGlue::*handle)(const Request&, TypedReply<Answer>),
                                            HandlerSite handler);
    // An endpoint that ignores the body and runs `handle` on the loop.
    template <typename Answer>
    DeferredEndpointHandler answeringEndpoint(void (deviceProtoGlue::*handle)(TypedReply<Answer>));
    void fillEndpointTable();
    // The request message of each endpoint that reads one, for JSON request bodies.
    void declareRequestTypes();
    // Runs `work` with the request's completion under the loop's work lock, in place or on the loop; once the loop
    // is closed the request is answered as an internal failure at once.
    void onLoop(const EndpointCompletion& done, std::function<void(const EndpointCompletion&)> work);
    // Runs an availability check on the loop, which answers later; false at once when the loop is closed.
    AvailabilityCheck onLoopCheck(AvailabilityCheck check);

    EventLoop& loop;
    std::unique_ptr<tarniLayer> layer;
    std::function<bool()> serverIdle = [] { return true; };
};
