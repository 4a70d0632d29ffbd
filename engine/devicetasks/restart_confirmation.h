#pragma once
// Confirms that a committed rename took. Normally the adapter's restart shows it: the adapter stops
// answering the version request and answers again (CThunderWaitUntilReboot). Version answers prove little,
// though: stale or forged confirmations with the adapter's address never let it look silent, and an
// adapter may come back unseen. When the wait ends without a restart seen, the parameter block is read
// back, and the rename counts as done exactly when the block then holds the new name.

#include "engine/devicetasks/thunder_version_poll.h"
#include "engine/tasks/packet_task.h"

#include <functional>
#include <memory>

namespace HomePlugAvTasks {

class CRestartConfirmation : public IPacketTask, public IPacketReceiver {
public:
    // Builds the read of the block; tells whether a finished, successful read holds the new name.
    using ReadBack = std::function<std::unique_ptr<IPacketTask>()>;
    using HoldsName = std::function<bool(IPacketTask& read)>;

    CRestartConfirmation(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                         std::uint32_t restartTimeMs, ReadBack makeRead, HoldsName holdsName);

    IPacketReceiver* receiver() override { return this; }
    std::uint32_t run() override;
    bool isFinished() override;
    bool succeeded() override;
    bool receive(const MacAddress& interfaceAddress, const IPacket& frame) override;

    // The read-back was needed: no restart was seen within the wait.
    bool readBackUsed() const { return read != nullptr; }

private:
    IPacketTask& current();

    CThunderWaitUntilReboot restart;
    MacAddress device;
    ReadBack makeRead;
    HoldsName holdsName;
    std::unique_ptr<IPacketTask> read;
    bool reported = false;
};

} // namespace HomePlugAvTasks
