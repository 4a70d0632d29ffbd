#pragma once
// The glue of deviceEndpoint: the "deviceapi" endpoint table and the handlers that translate between request and
// response bodies and the platform configuration layer.

#include "common/protoglue/common_protoglue.h"
#include "device/tarni/ubus.h"

#include <memory>
#include <string>

class tarniLayer;

class deviceProtoGlue : public ProtoGlue {
public:
    // Connects the layer to the bus at `ubusSocketPath`.
    explicit deviceProtoGlue(const std::string& ubusSocketPath = defaultUbusSocketPath);
    // Works over a ready layer (tests build one over a fake bus).
    explicit deviceProtoGlue(std::unique_ptr<tarniLayer> layer);
    ~deviceProtoGlue();

    deviceProtoGlue(const deviceProtoGlue&) = delete;
    deviceProtoGlue& operator=(const deviceProtoGlue&) = delete;

    static constexpr const char* apiName = "deviceapi";

    bool setWifiParameters(const std::string& request, std::string& response, bool json);
    bool updateFirmwareCheck(const std::string& request, std::string& response, bool json);
    bool updateFirmwareStart(const std::string& request, std::string& response, bool json);
    bool factoryResetStart(const std::string& request, std::string& response, bool json);
    bool ledSettingsGet(const std::string& request, std::string& response, bool json);
    bool ledSettingsSet(const std::string& request, std::string& response, bool json);
    bool interferenceMitigationProfileGet(const std::string& request, std::string& response, bool json);
    bool interferenceMitigationProfileSet(const std::string& request, std::string& response, bool json);
    bool notchesGet(const std::string& request, std::string& response, bool json);
    bool notchesSet(const std::string& request, std::string& response, bool json);

private:
    void fillEndpointTable();
    // The request message of each endpoint that reads one, for JSON request bodies.
    void declareRequestTypes();

    std::unique_ptr<tarniLayer> layer;
};
