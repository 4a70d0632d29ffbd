/*
 * Shared helpers of the HomePlug AV device tasks: the constructor wires the task up as its own
 * dispatcher and waiter, and takesAnswer filters confirmations, logging why one is dropped.
 */
#include "engine/devicetasks/homeplugav_device_task.h"

#include "common/logging.h"
#include "engine/packet/mac_text.h"

namespace HomePlugAvTasks {

CHomePlugAvDeviceTask::CHomePlugAvDeviceTask(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                             const MacAddress& deviceAddress)
    : packetInterface(&packetInterfaceToUse), source(sourceAddress), device(deviceAddress)
{
    addDispatcher(static_cast<HomePlugAvMMEs::CDispatcher*>(this));
    addWaiter(static_cast<IPacketWaiter*>(this));
}

void CHomePlugAvDeviceTask::ignoreAnswer(const char* kind, const char* reason) const
{
    developerLog("[vesk] %s: %s ignored: %s\n", macToString(device, "").c_str(), kind, reason);
}

bool CHomePlugAvDeviceTask::takesAnswer(const char* kind, bool waiting, bool matchesRequest, unsigned status) const
{
    // Only the first failing check is logged: an answer that nothing waits for and that also has a
    // bad status reports notWaiting, not the refusal.
    if (!waiting)
        ignoreAnswer(kind, notWaiting);
    else if (!matchesRequest)
        ignoreAnswer(kind, "it matches no outstanding request");
    else if (status != 0)
        ignoreAnswer(kind, "the device refused it");
    return waiting && matchesRequest && status == 0;
}

} // namespace HomePlugAvTasks
