/*
 * Drives the push-button request. Each call to run sends it once and asks to be called again in
 * 500 ms. This repeats until the confirm handler marks the task confirmed or the attempt count
 * passes three.
 */
#include "engine/devicetasks/push_button_tasks.h"

#include "common/logging.h"
#include "engine/packet/mac_text.h"

namespace HomePlugAvTasks {

namespace {

constexpr std::uint32_t retryMs = 500;

} // namespace

CThunderStartPushButtonEnc::CThunderStartPushButtonEnc(IPacketInterface& packetInterfaceToUse,
                                                       const MacAddress& sourceAddress, const MacAddress& deviceAddress,
                                                       std::uint8_t actionByte)
    : CHomePlugAvDeviceTask(packetInterfaceToUse, sourceAddress, deviceAddress), action(actionByte)
{}

std::uint32_t CThunderStartPushButtonEnc::run()
{
    // The count rises before the check, so the call after the third send pushes attempts past 3,
    // ends the task and sends nothing. A confirmed task no longer counts.
    if (!isFinished())
        ++attempts;
    if (isFinished())
        return 0;
    developerLog("TX %s AV StartPushButtonEnc Req\n", macToString(device, "").c_str());
    packetInterface->send(source, HomePlugAvMMEs::ThunderStartPushButtonEnc::CRequest(device, source, action));
    return retryMs;
}

void CThunderStartPushButtonEnc::onStartPushButtonEncConfirm(
    const MacAddress& interfaceAddress, const HomePlugAvMMEs::ThunderStartPushButtonEnc::CConfirm& answer)
{
    if (!isFromDevice(interfaceAddress, answer))
        return;
    developerLog("RX %s AV StartPushButtonEnc Cnf (%d Status %d)\n", macToString(device, "").c_str(), answer.status(),
                 answer.status());
    // An answer counts only while a request is outstanding (attempts non-zero) and nothing is
    // confirmed yet; takesAnswer then judges the status.
    if (!takesAnswer("StartPushButtonEnc Cnf", attempts != 0 && !confirmed, true, answer.status()))
        return;
    // Zeroing attempts makes every later confirm fail the outstanding-request test above.
    attempts = 0;
    confirmed = true;
}

} // namespace HomePlugAvTasks
