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

    // Notes on the developer log an answer from the device that the task does not take: it matches no
    // request the task sent and still waits for (another requester's answer, a late or doubled one), or it
    // refuses. Such an answer is never used and never counts as progress.
    void ignoreAnswer(const char* kind, const char* reason) const;

    // Whether an answer of `kind` is taken: a request of this kind waits for an answer, the answer's
    // fields (module, offset, length, session...) match that request, and its status is 0. Otherwise the
    // answer is ignored with a developer-log line.
    bool takesAnswer(const char* kind, bool waiting, bool matchesRequest, unsigned status) const;

    static constexpr const char* notWaiting = "no request of this kind is waiting for an answer";

    IPacketInterface* packetInterface;
    MacAddress source;
    MacAddress device;
    std::uint32_t attempts = 0; // runs since the last accepted confirmation
};

} // namespace HomePlugAvTasks
