#pragma once
// The G.hn actions: each writes one LCMP parameter of the adapter with the configured password. The adapter
// blinks by itself between the start and the stop of its identification.

#include "plcnet/protoglue/device_actions.h"
#include "plcnet/protoglue/glue_network.h"

namespace GhnTasks {
class CSpiritWriteParameter;
}

class GhnDeviceActions : public DeviceActions {
public:
    GhnDeviceActions(const GlueNetwork& network, const std::string& lcmpPassword);

    ActionResult setUserDeviceName(const MacAddress& device, const std::string& name) override;
    ActionResult identifyDeviceStart(const MacAddress& device) override;
    ActionResult identifyDeviceStop(const MacAddress& device) override;
    ActionResult pairDeviceStart(const MacAddress& device) override;
    bool identifyStopUsesNetwork() const override { return true; }

private:
    // Runs the parameter write to its end; call with the glue mutex held.
    ActionResult write(GhnTasks::CSpiritWriteParameter& task);

    GlueNetwork network;
    std::string lcmpPassword;
};
