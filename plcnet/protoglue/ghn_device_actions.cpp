/*
 * Carries out each G.hn action as one parameter write. write builds the task from the interface,
 * the source address, the device, the action's own arguments and the password, in that order. It
 * then runs the task through the glue's ActionRunner under the glue mutex.
 */
#include "plcnet/protoglue/ghn_device_actions.h"

#include "engine/devicetasks/ghn_tasks.h"
#include "plcnet/protoglue/action_runner.h"

namespace {

// The identify parameter values written by start and stop.
constexpr std::uint8_t identifyOn = 1;
constexpr std::uint8_t identifyOff = 0;

} // namespace

GhnDeviceActions::GhnDeviceActions(const GlueNetwork& glueNetwork, const std::string& password)
    : network(glueNetwork), lcmpPassword(password)
{}

// Under the glue mutex, builds the task from the device, the action's own arguments and the password, and
// runs the parameter write to its end.
template <typename Task, typename... Arguments>
ActionResult GhnDeviceActions::write(const MacAddress& device, const Arguments&... arguments)
{
    std::lock_guard<std::mutex> lock(network.mutex);
    Task task(network.packetInterface, network.firstLocalAddress(), device, arguments..., lcmpPassword);
    // run returns the task's succeeded, and any other end maps to writeNotConfirmed.
    const bool confirmed = network.runner.run(task);
    return {confirmed ? ActionOutcome::succeeded : ActionOutcome::writeNotConfirmed};
}

ActionResult GhnDeviceActions::setUserDeviceName(const MacAddress& device, const std::string& name)
{
    return write<GhnTasks::CSpiritRenameDevice>(device, name);
}

ActionResult GhnDeviceActions::identifyDeviceStart(const MacAddress& device)
{
    return write<GhnTasks::CSpiritIdentifyDevice>(device, identifyOn);
}

ActionResult GhnDeviceActions::identifyDeviceStop(const MacAddress& device)
{
    return write<GhnTasks::CSpiritIdentifyDevice>(device, identifyOff);
}

ActionResult GhnDeviceActions::pairDeviceStart(const MacAddress& device)
{
    return write<GhnTasks::CSpiritStartPairing>(device);
}
