#pragma once
// One LED pulse of a HomePlug AV adapter being identified: a GPIO state-change request, resent
// until the adapter confirms it or the time-out passes.

#include "engine/messages/homeplugav/dispatcher.h"
#include "engine/packet/packet_interface.h"
#include "engine/tasks/request_response_helper.h"

#include <cstdint>
#include <utility>

class CPulseUserEventTask : public CPacketTaskRequestResponseHelper<HomePlugAvMMEs::CDispatcher> {
public:
    // Sends from `source` (a local interface address) to `device`; the interface is not owned.
    CPulseUserEventTask(std::uint32_t timeoutMs, std::uint32_t intervalMs, IPacketInterface& packetInterface,
                        const MacAddress& source, const MacAddress& device);

    const MacAddress& destination() const { return addresses.second; }

private:
    void sendRequest() override;
    // Counts only when it arrives on the source interface from the device; a non-zero status is
    // taken and otherwise ignored.
    void onThunderGPIOStateChangeConfirm(const MacAddress& interfaceAddress,
                                         const HomePlugAvMMEs::ThunderGPIOStateChange::CConfirm& answer) override;

    IPacketInterface* packetInterface;
    std::pair<MacAddress, MacAddress> addresses; // source, device
};
