#pragma once
// The actions of the "auto" network type: each adapter is handled by the G.hn or the HomePlug AV action set,
// whichever family it belongs to. The family is what the latest discovery reported for the adapter; an adapter
// no discovery has reported yet is asked the HomePlug AV version request, and taken for G.hn when it does not
// answer.

#include "engine/monitor/device_records.h"
#include "plcnet/protoglue/device_actions.h"
#include "plcnet/protoglue/ghn_device_actions.h"
#include "plcnet/protoglue/homeplugav_device_actions.h"

#include <list>
#include <map>
#include <mutex>

class IdentifyBlinker;

class AutoDeviceActions : public DeviceActions {
public:
    AutoDeviceActions(const GlueNetwork& network, IdentifyBlinker& blinkingDevices, const std::string& lcmpPassword);

    ActionResult setUserDeviceName(const MacAddress& device, const std::string& name) override;
    ActionResult identifyDeviceStart(const MacAddress& device) override;
    ActionResult identifyDeviceStop(const MacAddress& device) override;
    ActionResult pairDeviceStart(const MacAddress& device) override;
    // A G.hn adapter is told to stop blinking.
    bool identifyStopUsesNetwork() const override { return true; }

    // Remembers the family of every adapter of a discovery (local and remote), replacing what was known.
    void noteDiscovered(const std::list<LocalDeviceRecord>& locals);

private:
    DeviceActions& actionsFor(const MacAddress& device);
    bool discoveredAsGhn(const MacAddress& device, bool& known);

    HomePlugAvDeviceActions homePlugAv;
    GhnDeviceActions ghn;
    IdentifyBlinker& blinkingDevices;
    std::mutex familiesMutex; // discoveries and actions may run on different threads in tests
    std::map<MacAddress, int> families;
};
