#include "engine/devicetasks/homeplugav_device_task.h"

namespace HomePlugAvTasks {

CHomePlugAvDeviceTask::CHomePlugAvDeviceTask(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                             const MacAddress& deviceAddress)
    : packetInterface(&packetInterfaceToUse), source(sourceAddress), device(deviceAddress)
{
    addDispatcher(static_cast<HomePlugAvMMEs::CDispatcher*>(this));
    addWaiter(static_cast<IPacketWaiter*>(this));
}

} // namespace HomePlugAvTasks
