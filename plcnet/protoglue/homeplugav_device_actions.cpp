/*
 * Carries out the HomePlug AV actions. Each one first probes the chip family with fetchDeviceType,
 * which takes and releases the glue mutex, then takes the mutex again to run the family's task
 * through the ActionRunner. Identification only edits the blinking table, and the main loop sends
 * its pulses. Renames remember adapters whose write began but failed, so that a later rename
 * forces the write.
 */
#include "plcnet/protoglue/homeplugav_device_actions.h"

#include "engine/devicetasks/push_button_tasks.h"
#include "engine/devicetasks/set_device_name_tasks.h"
#include "engine/devicetasks/thunder_version_poll.h"
#include "engine/messages/technology.h"
#include "plcnet/protoglue/action_runner.h"
#include "plcnet/protoglue/identify_blinker.h"

namespace {

constexpr std::uint32_t deviceTypeTimeMs = 750;
constexpr std::uint8_t pushButtonAction = 1;
constexpr std::size_t maxUnconfirmedWrites = 256;

} // namespace

HomePlugAvDeviceActions::HomePlugAvDeviceActions(const GlueNetwork& glueNetwork, IdentifyBlinker& blinker)
    : network(glueNetwork), blinkingDevices(blinker)
{}

int HomePlugAvDeviceActions::fetchDeviceType(const MacAddress& device)
{
    std::lock_guard<std::mutex> lock(network.mutex);
    HomePlugAvTasks::CThunderWaitUntilAlive task(network.packetInterface, network.firstLocalAddress(), device,
                                                 deviceTypeTimeMs);
    // A failed probe, including one with no answer within deviceTypeTimeMs, yields
    // Technology::unknown; each action here then answers deviceTypeUnknown.
    return network.runner.run(task) ? task.technology() : Technology::unknown;
}

ActionResult HomePlugAvDeviceActions::setUserDeviceName(const MacAddress& device, const std::string& name)
{
    const int technology = fetchDeviceType(device);
    if (technology == Technology::unknown)
        return {ActionOutcome::deviceTypeUnknown};
    std::lock_guard<std::mutex> lock(network.mutex);
    HomePlugAvTasks::CSetDeviceName task(technology, network.packetInterface, network.firstLocalAddress(), device, name,
                                         true);
    // A retry after an unconfirmed write must not be skipped as unchanged, so the write is forced
    // even when the name matches.
    if (unconfirmedWrites.count(device) != 0)
        task.writeEvenIfUnchanged();
    if (network.runner.run(task)) {
        // Success clears the mark. A failure before any write began leaves a mark from an earlier
        // attempt in place.
        unconfirmedWrites.erase(device);
        return {ActionOutcome::succeeded};
    }
    if (task.writeBegun())
        rememberUnconfirmedWrite(device);
    // The task's refusal travels with the outcome so the endpoint can report why the rename
    // failed.
    return {ActionOutcome::renameFailed, task.refusal()};
}

void HomePlugAvDeviceActions::rememberUnconfirmedWrite(const MacAddress& device)
{
    // Only a new address can push the set past its bound; re-marking an address already present
    // evicts nothing, and the insert then changes nothing.
    if (unconfirmedWrites.size() >= maxUnconfirmedWrites && unconfirmedWrites.count(device) == 0)
        unconfirmedWrites.erase(unconfirmedWrites.begin());
    unconfirmedWrites.insert(device);
}

ActionResult HomePlugAvDeviceActions::identifyDeviceStart(const MacAddress& device)
{
    // The probe makes sure the adapter answers before it enters the blinking table.
    if (fetchDeviceType(device) == Technology::unknown)
        return {ActionOutcome::deviceTypeUnknown};
    // The main loop sends the pulses.
    blinkingDevices.start(device);
    return {ActionOutcome::succeeded};
}

ActionResult HomePlugAvDeviceActions::identifyDeviceStop(const MacAddress& device)
{
    // Nothing is sent: the adapter stops blinking when its pulses stop.
    blinkingDevices.stop(device);
    return {ActionOutcome::succeeded};
}

ActionResult HomePlugAvDeviceActions::pairDeviceStart(const MacAddress& device)
{
    const int technology = fetchDeviceType(device);
    if (technology == Technology::unknown)
        return {ActionOutcome::deviceTypeUnknown};
    std::lock_guard<std::mutex> lock(network.mutex);
    HomePlugAvTasks::CPushButton task(technology, network.packetInterface, network.firstLocalAddress(), device,
                                      pushButtonAction);
    const bool confirmed = network.runner.run(task);
    return {confirmed ? ActionOutcome::succeeded : ActionOutcome::pairingFailed};
}
