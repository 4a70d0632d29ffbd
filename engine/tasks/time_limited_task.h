#pragma once
// Lends a task a time limit, for running it beside others in a scheduler: finished when the task is, or
// when `limitMs` have passed since the wrapper was made, and never asks to wait past that moment. What a
// runner's `runFor` does for a task it runs alone.

#include "engine/tasks/packet_task.h"

#include <algorithm>
#include <cstdint>

// `Clock` yields milliseconds from `now()` (MSCounter in the daemon).
template <typename Clock>
class CTimeLimitedTask : public IPacketTask {
public:
    // Borrows the task, which must outlive the wrapper.
    CTimeLimitedTask(IPacketTask& taskToLimit, std::uint32_t limitMs)
        : task(&taskToLimit), limit(limitMs), start(clock.now())
    {}

    IPacketReceiver* receiver() override { return task->receiver(); }

    std::uint32_t run() override
    {
        if (isFinished())
            return 0;
        const std::uint32_t left = limit - elapsed();
        return std::min(task->run(), left);
    }

    bool isFinished() override { return task->isFinished() || elapsed() >= limit; }
    // For an unfinished task, whatever it answers in that state.
    bool succeeded() override { return task->succeeded(); }

private:
    std::uint32_t elapsed() const { return clock.now() - start; }

    Clock clock;
    IPacketTask* task;
    std::uint32_t limit;
    std::uint32_t start;
};
