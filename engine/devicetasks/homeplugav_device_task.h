#pragma once
// Base of the HomePlug AV device tasks that send requests to one device and take its
// confirmations through the HomePlug AV dispatcher.

#include "engine/messages/homeplugav/dispatcher.h"
#include "engine/packet/packet_interface.h"
#include "engine/tasks/packet_task.h"

#include <cstdint>

namespace HomePlugAvTasks {

// Common frame of the HomePlug AV device tasks that count their own attempts: the task is its
// own receiver, with itself as dispatcher for the confirmations and as waiter, satisfied right
// after an accepted confirmation (attempts back at 0).
class CHomePlugAvDeviceTask : public IPacketTask,
                              public HomePlugAvMMEs::CDispatcher,
                              public IPacketWaiter,
                              public CPacketReceiverAndDispatcher {
public:
    CHomePlugAvDeviceTask(const CHomePlugAvDeviceTask&) = delete;
    CHomePlugAvDeviceTask& operator=(const CHomePlugAvDeviceTask&) = delete;

    IPacketReceiver* receiver() override { return static_cast<CPacketReceiverAndDispatcher*>(this); }
    bool isSatisfied() override { return attempts == 0; }

protected:
    // Borrows the interface; sends from `source` (a local interface address) to `device`.
    CHomePlugAvDeviceTask(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device);

    // The confirmation arrived through the source interface and comes from the device.
    bool isFromDevice(const MacAddress& interfaceAddress, const HomePlugAvMMEs::CRecord& answer) const
    {
        return interfaceAddress == source && answer.source() == device;
    }

    IPacketInterface* packetInterface;
    MacAddress source;
    MacAddress device;
    std::uint32_t attempts = 0; // runs since the last accepted confirmation
};

} // namespace HomePlugAvTasks
