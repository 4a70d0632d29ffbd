#pragma once
// The HomePlug AV actions. Each first learns the adapter's chip family from its answer to the version request
// (the glue mutex is released in between, so a pulse pass may run there), then runs the family's task. An
// identified adapter is pulsed by the main loop through the blinking table; stopping sends nothing.

#include "plcnet/protoglue/device_actions.h"
#include "plcnet/protoglue/glue_network.h"

class IdentifyBlinker;

class HomePlugAvDeviceActions : public DeviceActions {
public:
    HomePlugAvDeviceActions(const GlueNetwork& network, IdentifyBlinker& blinkingDevices);

    ActionResult setUserDeviceName(const MacAddress& device, const std::string& name) override;
    ActionResult identifyDeviceStart(const MacAddress& device) override;
    ActionResult identifyDeviceStop(const MacAddress& device) override;
    ActionResult pairDeviceStart(const MacAddress& device) override;
    bool identifyStopUsesNetwork() const override { return false; }

    // Chip family of the adapter from its answer to the version request (3 Thunder, 4 Panther); 0 when it does
    // not answer within 750 ms.
    int fetchDeviceType(const MacAddress& device);

private:
    GlueNetwork network;
    IdentifyBlinker& blinkingDevices;
};
