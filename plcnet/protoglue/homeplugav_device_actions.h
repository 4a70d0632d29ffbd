#pragma once
// The HomePlug AV actions. Each first learns the adapter's chip family from its answer to the version request
// (the glue mutex is released in between, so a pulse pass may run there), then runs the family's task. An
// identified adapter is pulsed by the main loop through the blinking table; stopping sends nothing.
// A rename to the name the adapter already has writes nothing and restarts nothing.

#include "plcnet/protoglue/device_actions.h"
#include "plcnet/protoglue/glue_network.h"

#include <set>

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
    void rememberUnconfirmedWrite(const MacAddress& device);

    GlueNetwork network;
    IdentifyBlinker& blinkingDevices;
    // Adapters whose last rename began writing the block but did not end well: their working copy may hold a
    // name that was never committed, so a rename to that name is written and committed all the same (a rename
    // to the name an adapter already has otherwise stores nothing). At most 256, the smallest address dropped
    // first.
    std::set<MacAddress> unconfirmedWrites;
};
