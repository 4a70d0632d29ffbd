#pragma once
// The G.hn actions: each writes one LCMP parameter of the adapter with the configured password. The adapter
// blinks by itself between the start and the stop of its identification.

#include "plcnet/protoglue/device_actions.h"
#include "plcnet/protoglue/glue_network.h"

class GhnDeviceActions : public DeviceActions {
public:
    GhnDeviceActions(const GlueNetwork& network, const std::string& lcmpPassword);

    ActionResult setUserDeviceName(const MacAddress& device, const std::string& name) override;
    ActionResult identifyDeviceStart(const MacAddress& device) override;
    ActionResult identifyDeviceStop(const MacAddress& device) override;
    ActionResult pairDeviceStart(const MacAddress& device) override;
    bool identifyStopUsesNetwork() const override { return true; }

private:
    // One parameter write of the adapter, by a task of the given type.
    template <typename Task, typename... Arguments>
    ActionResult write(const MacAddress& device, const Arguments&... arguments);

    GlueNetwork network;
    std::string lcmpPassword;
};
