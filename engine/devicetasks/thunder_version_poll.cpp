/*
 * Polls an adapter with version requests every 250 ms and ends at the first good answer the
 * subclass accepts, or when the time limit runs out. The alive wait accepts any good answer. The
 * reboot wait accepts an answer only once a third request has been sent since its last good
 * answer.
 */
#include "engine/devicetasks/thunder_version_poll.h"

#include "common/logging.h"
#include "engine/packet/mac_text.h"

namespace HomePlugAvTasks {

CThunderVersionPoll::CThunderVersionPoll(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                         const MacAddress& deviceAddress, std::uint32_t totalTimeMs)
    : packetInterface(&packetInterfaceToUse), source(sourceAddress), device(deviceAddress), totalTime(totalTimeMs)
{
    // Registers the task with its own receiver base as dispatcher and as waiter, so confirmations
    // reach onThunderGetVersionConfirm.
    addDispatcher(static_cast<HomePlugAvMMEs::CDispatcher*>(this));
    addWaiter(static_cast<IPacketWaiter*>(this));
}

bool CThunderVersionPoll::isFinished()
{
    // A 20000 ms limit allows 80 requests, because the 81st run ends the task unsent; a limit
    // below 250 ms ends the task at its first run, before any request; 0 never times out.
    return alive || (totalTime != 0 && totalTime / intervalMs < attempts);
}

std::uint32_t CThunderVersionPoll::run()
{
    if (!isFinished())
        ++attempts;
    if (isFinished())
        return 0;
    developerLog("TX %s AV GetVer Req\n", macToString(device, "").c_str());
    packetInterface->send(source, HomePlugAvMMEs::ThunderGetVersion::CRequest(device, source));
    requestSent();
    return intervalMs;
}

void CThunderVersionPoll::onThunderGetVersionConfirm(const MacAddress& interfaceAddress,
                                                     const HomePlugAvMMEs::ThunderGetVersion::CConfirm& answer)
{
    if (interfaceAddress != source || answer.source() != device)
        return;
    const std::string text = answer.version();
    developerLog("RX %s AV GetVer Cnf (%s)\n", macToString(device, "").c_str(), text.c_str());
    // takesAnswer is asked last, so the reboot wait's counter reacts only to good answers while
    // the task runs; only a taken answer resets attempts, so the time limit counts from the start
    // of the task.
    if (answer.status() != 0 || alive || !takesAnswer())
        return;
    versionText = text;
    technologyCode = answer.technology();
    attempts = 0;
    alive = true;
}

CThunderWaitUntilAlive::CThunderWaitUntilAlive(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                               const MacAddress& deviceAddress, std::uint32_t totalTimeMs)
    : CThunderVersionPoll(packetInterfaceToUse, sourceAddress, deviceAddress, totalTimeMs)
{}

CThunderWaitUntilReboot::CThunderWaitUntilReboot(IPacketInterface& packetInterfaceToUse,
                                                 const MacAddress& sourceAddress, const MacAddress& deviceAddress,
                                                 std::uint32_t totalTimeMs)
    : CThunderVersionPoll(packetInterfaceToUse, sourceAddress, deviceAddress, totalTimeMs)
{}

void CThunderWaitUntilReboot::requestSent()
{
    // Requests one and two raise `unanswered` to 2; a third request sent without a good answer in
    // between sets wentDown, which then stays set.
    if (unanswered > 1)
        wentDown = true;
    else
        ++unanswered;
}

bool CThunderWaitUntilReboot::takesAnswer()
{
    if (wentDown)
        return true;
    // Still up: the restart has not begun yet.
    unanswered = 0;
    return false;
}

} // namespace HomePlugAvTasks
