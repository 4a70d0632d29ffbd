#include "plcnet/protoglue/ghn_device_actions.h"

#include "engine/devicetasks/ghn_tasks.h"
#include "engine/tasks/task_runner.h"

namespace {

constexpr std::uint8_t identifyOn = 1;
constexpr std::uint8_t identifyOff = 0;

} // namespace

GhnDeviceActions::GhnDeviceActions(const GlueNetwork& glueNetwork, const std::string& password)
    : network(glueNetwork), lcmpPassword(password)
{}

ActionResult GhnDeviceActions::write(GhnTasks::CSpiritWriteParameter& task)
{
    const bool confirmed = CPacketTaskRunner(network.packetInterface, task).run();
    return {confirmed ? ActionOutcome::succeeded : ActionOutcome::writeNotConfirmed};
}

ActionResult GhnDeviceActions::setUserDeviceName(const MacAddress& device, const std::string& name)
{
    std::lock_guard<std::mutex> lock(network.mutex);
    GhnTasks::CSpiritSetDeviceName task(network.packetInterface, network.firstLocalAddress(), device, name,
                                        lcmpPassword);
    return write(task);
}

ActionResult GhnDeviceActions::identifyDeviceStart(const MacAddress& device)
{
    std::lock_guard<std::mutex> lock(network.mutex);
    GhnTasks::CSpiritIdentifyDevice task(network.packetInterface, network.firstLocalAddress(), device, identifyOn,
                                         lcmpPassword);
    return write(task);
}

ActionResult GhnDeviceActions::identifyDeviceStop(const MacAddress& device)
{
    std::lock_guard<std::mutex> lock(network.mutex);
    GhnTasks::CSpiritIdentifyDevice task(network.packetInterface, network.firstLocalAddress(), device, identifyOff,
                                         lcmpPassword);
    return write(task);
}

ActionResult GhnDeviceActions::pairDeviceStart(const MacAddress& device)
{
    std::lock_guard<std::mutex> lock(network.mutex);
    GhnTasks::CSpiritStartPairing task(network.packetInterface, network.firstLocalAddress(), device, lcmpPassword);
    return write(task);
}
