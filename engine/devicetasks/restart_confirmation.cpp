/*
 * Runs the restart wait first. If the wait ends without seeing a restart, it builds the read-back
 * once and hands every later run, finish query and frame to it. Success comes either from a seen
 * restart or from a finished read-back that holds the new name.
 */
#include "engine/devicetasks/restart_confirmation.h"

#include "common/logging.h"
#include "engine/packet/mac_text.h"

namespace HomePlugAvTasks {

CRestartConfirmation::CRestartConfirmation(IPacketInterface& packetInterface, const MacAddress& source,
                                           const MacAddress& deviceAddress, std::uint32_t restartTimeMs,
                                           ReadBack readBack, HoldsName holds)
    : restart(packetInterface, source, deviceAddress, restartTimeMs), device(deviceAddress),
      makeRead(std::move(readBack)), holdsName(std::move(holds))
{}

IPacketTask& CRestartConfirmation::current()
{
    // The read is built lazily by whichever method is called first after the wait fails. Once set,
    // it stays the current task, so the wait is never consulted again.
    if (read == nullptr && restart.isFinished() && !restart.succeeded()) {
        developerLog("[vesk] %s: no restart seen, reading the stored name back\n", macToString(device, "").c_str());
        read = makeRead();
    }
    return read != nullptr ? *read : static_cast<IPacketTask&>(restart);
}

std::uint32_t CRestartConfirmation::run()
{
    return current().run();
}

bool CRestartConfirmation::isFinished()
{
    return current().isFinished();
}

bool CRestartConfirmation::succeeded()
{
    // A seen restart is enough on its own; in that case no read-back is ever built.
    if (restart.succeeded())
        return true;
    if (read == nullptr || !read->isFinished())
        return false;
    const bool holds = read->succeeded() && holdsName(*read);
    // The flag limits the log line to the first time the finished result is asked for.
    if (!reported) {
        reported = true;
        developerLog("[vesk] %s: stored name %s\n", macToString(device, "").c_str(),
                     holds ? "read back as written" : "not confirmed");
    }
    return holds;
}

bool CRestartConfirmation::receive(const MacAddress& interfaceAddress, const IPacket& frame)
{
    return current().receiver()->receive(interfaceAddress, frame);
}

} // namespace HomePlugAvTasks
