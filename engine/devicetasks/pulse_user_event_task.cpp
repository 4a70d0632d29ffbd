/*
 * Sends one GPIO state-change request to the adapter on the local interface, with the
 * request-response helper deciding when to resend and when to time out. The confirm handler checks
 * where the answer came from and accepts only a status of 0.
 */
#include "engine/devicetasks/pulse_user_event_task.h"

#include "common/logging.h"
#include "engine/packet/mac_text.h"

CPulseUserEventTask::CPulseUserEventTask(std::uint32_t timeoutMs, std::uint32_t intervalMs,
                                         IPacketInterface& packetInterfaceToUse, const MacAddress& source,
                                         const MacAddress& device)
    : CPacketTaskRequestResponseHelper(timeoutMs, intervalMs), packetInterface(&packetInterfaceToUse),
      addresses(source, device)
{}

void CPulseUserEventTask::sendRequest()
{
    developerLog("TX %s AV GPIOStateChange Req\n", macToString(addresses.second, "").c_str());
    // The request always goes out on the source interface, the first of the address pair.
    packetInterface->send(addresses.first,
                          HomePlugAvMMEs::ThunderGPIOStateChange::CRequest(addresses.second, addresses.first));
}

void CPulseUserEventTask::onThunderGPIOStateChangeConfirm(
    const MacAddress& interfaceAddress, const HomePlugAvMMEs::ThunderGPIOStateChange::CConfirm& answer)
{
    // Answers that come from another adapter, or arrive on another interface, are dropped without
    // a log line.
    if (interfaceAddress != addresses.first || answer.source() != addresses.second)
        return;
    developerLog("RX %s AV GPIOStateChange Cnf\n", macToString(addresses.second, "").c_str());
    if (answer.status() == 0)
        acceptAnswer();
}
