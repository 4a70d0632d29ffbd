/*
 * Hands each action to the G.hn or HomePlug AV action set, by the family the latest discovery
 * recorded for the adapter. noteDiscovered replaces the whole family table, and actionsFor reads
 * that table under familiesMutex. An adapter that is not recorded, or is recorded with an unknown
 * technology, is probed with a version request. The probe takes the glue mutex only after the
 * table lock has been released.
 */
#include "plcnet/protoglue/auto_device_actions.h"

#include "engine/messages/technology.h"
#include "plcnet/protoglue/identify_blinker.h"

AutoDeviceActions::AutoDeviceActions(const GlueNetwork& network, IdentifyBlinker& blinker,
                                     const std::string& lcmpPassword)
    : homePlugAv(network, blinker), ghn(network, lcmpPassword), blinkingDevices(blinker)
{}

void AutoDeviceActions::noteDiscovered(const std::list<LocalDeviceRecord>& locals)
{
    // The table is built without the lock and swapped in, so readers wait only for the swap; a MAC
    // met twice keeps the technology of its last record.
    std::map<MacAddress, int> found;
    for (const LocalDeviceRecord& local : locals) {
        found[local.info.mac] = local.info.technology;
        for (const auto& [mac, remote] : local.remotes)
            found[mac] = remote.info.technology;
    }
    std::lock_guard<std::mutex> lock(familiesMutex);
    families.swap(found);
}

bool AutoDeviceActions::discoveredAsGhn(const MacAddress& device, bool& known)
{
    std::lock_guard<std::mutex> lock(familiesMutex);
    const auto entry = families.find(device);
    known = entry != families.end() && entry->second != Technology::unknown;
    return known && entry->second == Technology::spirit;
}

DeviceActions& AutoDeviceActions::actionsFor(const MacAddress& device)
{
    bool known = false;
    if (discoveredAsGhn(device, known))
        return ghn;
    // A known family other than spirit goes to the HomePlug AV set without a probe.
    if (known)
        return homePlugAv;
    // Example: an unrecorded adapter that answers the version request with a known technology
    // takes the HomePlug AV set; one silent for the probe's time takes the G.hn set.
    return homePlugAv.fetchDeviceType(device) != Technology::unknown ? static_cast<DeviceActions&>(homePlugAv)
                                                                     : static_cast<DeviceActions&>(ghn);
}

ActionResult AutoDeviceActions::setUserDeviceName(const MacAddress& device, const std::string& name)
{
    return actionsFor(device).setUserDeviceName(device, name);
}

ActionResult AutoDeviceActions::identifyDeviceStart(const MacAddress& device)
{
    return actionsFor(device).identifyDeviceStart(device);
}

ActionResult AutoDeviceActions::identifyDeviceStop(const MacAddress& device)
{
    // A HomePlug AV adapter blinks only while the main loop pulses it.
    if (blinkingDevices.state(device))
        return homePlugAv.identifyDeviceStop(device);
    // An adapter not in the blinking table is stopped by its family's set, so a G.hn adapter gets
    // a parameter write.
    return actionsFor(device).identifyDeviceStop(device);
}

ActionResult AutoDeviceActions::pairDeviceStart(const MacAddress& device)
{
    return actionsFor(device).pairDeviceStart(device);
}
