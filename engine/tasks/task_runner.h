#pragma once
// Drives one task on one interface: run the task, then wait on the interface for as long as the
// task asked (or until a frame moves the task on), until the task is finished.

#include "engine/packet/packet_interface.h"
#include "engine/tasks/ms_counter.h"
#include "engine/tasks/packet_task.h"

#include <algorithm>
#include <cstdint>

// `Clock` yields milliseconds from `now()`; tests may put a manual clock in.
template <typename Clock>
class CBasicPacketTaskRunner {
public:
    // Owns neither the interface nor the task.
    CBasicPacketTaskRunner(IPacketInterface& interfaceToUse, IPacketTask& taskToRun)
        : packetInterface(&interfaceToUse), task(&taskToRun)
    {}

    // Runs the task until it is finished; returns its `succeeded`.
    bool run()
    {
        while (!task->isFinished()) {
            std::uint32_t delay = task->run();
            packetInterface->receive(*task->receiver(), delay);
        }
        return task->succeeded();
    }

    // Runs the task until it is finished or `limitMs` have passed; returns its `succeeded`
    // (for an unfinished task, whatever it answers in that state).
    bool runFor(std::uint32_t limitMs)
    {
        Clock clock;
        const std::uint32_t start = clock.now();
        while (!task->isFinished()) {
            const std::uint32_t elapsed = clock.now() - start;
            if (elapsed >= limitMs)
                break;
            std::uint32_t delay = task->run();
            packetInterface->receive(*task->receiver(), std::min(delay, limitMs - elapsed));
        }
        return task->succeeded();
    }

private:
    IPacketInterface* packetInterface;
    IPacketTask* task;
};

using CPacketTaskRunner = CBasicPacketTaskRunner<MSCounter>;
