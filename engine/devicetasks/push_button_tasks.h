#pragma once
// Push-button pairing of HomePlug AV adapters: the manufacturer-specific push-button request of
// the Thunder and Panther families, and the selector that picks the task by chip family.

#include "engine/devicetasks/gigle_tasks.h"
#include "engine/devicetasks/homeplugav_device_task.h"
#include "engine/messages/technology.h"
#include "engine/tasks/task_failure.h"
#include "engine/tasks/task_selector.h"

#include <cstdint>

namespace HomePlugAvTasks {

// Sends the push-button request with the action byte, at most three times 500 ms apart;
// succeeds when the device confirms with status 0.
class CThunderStartPushButtonEnc : public CHomePlugAvDeviceTask {
public:
    CThunderStartPushButtonEnc(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                               std::uint8_t action);

    std::uint32_t run() override;
    bool isFinished() override { return confirmed || attempts > 3; }
    bool succeeded() override { return confirmed; }

private:
    void onStartPushButtonEncConfirm(const MacAddress& interfaceAddress,
                                     const HomePlugAvMMEs::ThunderStartPushButtonEnc::CConfirm& answer) override;

    std::uint8_t action;
    bool confirmed = false;
};

// Built with (technology, interface, source, device, action byte).
class CPushButton : public CPacketTaskSelector<IPacketTask, TPacketTaskFailure<IPacketTask>, Technology::thunder,
                                               CThunderStartPushButtonEnc, Technology::panther,
                                               CThunderStartPushButtonEnc, Technology::gigle, CGigleUkeCmd> {
public:
    CPushButton(int technology, IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                std::uint8_t action)
        : CPacketTaskSelector(technology, packetInterface, source, device, action)
    {}
};

} // namespace HomePlugAvTasks
