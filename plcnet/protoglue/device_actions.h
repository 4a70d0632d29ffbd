#pragma once
// The four adapter actions behind the action endpoints of plcnetProtoGlue, one implementation per network type
// (G.hn or HomePlug AV), chosen once when the glue is built. Each runs its device task on the glue's interface
// under the glue mutex and reports how it ended; the endpoint logs and answers it.

#include "engine/packet/mac_address.h"
#include "plcnet/protoglue/action_outcome.h"

#include <string>

class DeviceActions {
public:
    virtual ~DeviceActions() = default;

    virtual ActionResult setUserDeviceName(const MacAddress& device, const std::string& name) = 0;
    virtual ActionResult identifyDeviceStart(const MacAddress& device) = 0;
    virtual ActionResult identifyDeviceStop(const MacAddress& device) = 0;
    virtual ActionResult pairDeviceStart(const MacAddress& device) = 0;
    // Whether stopping an identification talks to the adapter; when it does not, the request is answered at
    // once instead of waiting for its turn on the main thread.
    virtual bool identifyStopUsesNetwork() const = 0;
};
