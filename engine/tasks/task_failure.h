#pragma once
// A task that fails at its first run without sending anything: the fallback of a task selector
// for a technology that has no task.

#include "engine/tasks/packet_task.h"

#include <cstdint>

template <typename Task = IPacketTask>
class TPacketTaskFailure : public Task, public IPacketReceiver {
public:
    IPacketReceiver* receiver() override { return this; }
    std::uint32_t run() override
    {
        finished = 1;
        return 0;
    }
    bool isFinished() override { return finished != 0; }
    bool succeeded() override { return false; }
    bool receive(const MacAddress&, const IPacket&) override { return false; }

private:
    int finished = 0;
};
