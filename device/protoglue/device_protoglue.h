#pragma once
// The glue of deviceEndpoint: the "deviceapi" endpoint table and the handlers that translate between request and
// response bodies and the platform configuration layer.
//
// The handlers run on the HTTP thread only as far as reading the request; the bus work and the answer run on the
// event loop of the main thread, and the HTTP thread meanwhile serves other requests. Availability checks, which
// the router needs at once, ask the loop and wait for it: a look-up is answered by the bus daemon itself.

#include "common/protoglue/common_protoglue.h"
#include "device/tarni/ubus.h"

#include <functional>
#include <memory>
#include <string>

class EventLoop;
class tarniLayer;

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

    void setWifiParameters(const std::string& request, bool json, const EndpointCompletion& done);
    void updateFirmwareCheck(const std::string& request, bool json, const EndpointCompletion& done);
    void updateFirmwareStart(const std::string& request, bool json, const EndpointCompletion& done);
    void factoryResetStart(const std::string& request, bool json, const EndpointCompletion& done);
    void ledSettingsGet(const std::string& request, bool json, const EndpointCompletion& done);
    void ledSettingsSet(const std::string& request, bool json, const EndpointCompletion& done);
    void interferenceMitigationProfileGet(const std::string& request, bool json, const EndpointCompletion& done);
    void interferenceMitigationProfileSet(const std::string& request, bool json, const EndpointCompletion& done);
    void notchesGet(const std::string& request, bool json, const EndpointCompletion& done);
    void notchesSet(const std::string& request, bool json, const EndpointCompletion& done);

private:
    using Check = std::function<void(std::function<void(bool)> done)>;

    void fillEndpointTable();
    // The request message of each endpoint that reads one, for JSON request bodies.
    void declareRequestTypes();
    // Runs `work` on the loop; once the loop is closed the request is answered as an internal failure at once.
    void onLoop(const EndpointCompletion& done, std::function<void()> work);
    // Runs an availability check on the loop and waits for its answer; false once the loop is closed.
    bool askLoop(Check check);

    EventLoop& loop;
    std::unique_ptr<tarniLayer> layer;
};
