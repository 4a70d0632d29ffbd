#pragma once
// Runs many tasks side by side on one millisecond clock. The scheduler is itself a task: a
// runner drives it, and its receiver offers every frame to all active tasks.

#include "engine/tasks/packet_task.h"

#include <cstdint>
#include <list>
#include <utility>

// `Clock` yields milliseconds from `now()` (MSCounter in the daemon); `TaskPtr` is a pointer to
// an `IPacketTask`. The scheduler does not own its tasks.
template <typename Clock, typename TaskPtr>
class CPacketTaskScheduler : public IPacketTask, public IPacketReceiver {
public:
    CPacketTaskScheduler() : lastUpdate(clock.now()) {}
    CPacketTaskScheduler(const CPacketTaskScheduler&) = delete;
    CPacketTaskScheduler& operator=(const CPacketTaskScheduler&) = delete;

    // The task becomes due at once.
    void add(TaskPtr task)
    {
        update(false);
        active.emplace_front(0, task);
    }

    IPacketReceiver* receiver() override { return this; }

    // Runs every due task; returns the time until the next one is due (0 when none is active).
    std::uint32_t run() override
    {
        collectFinished();
        if (active.empty())
            return 0;
        update(true);
        return active.front().first;
    }

    bool isFinished() override
    {
        collectFinished();
        return active.empty();
    }

    // True only when every task is finished and every one succeeded.
    bool succeeded() override
    {
        collectFinished();
        if (!active.empty())
            return false;
        return finished.empty() || finished.front()->succeeded();
    }

    // Offers the frame to every active task; each task that accepts it becomes due at once.
    bool receive(const MacAddress& interfaceAddress, const IPacket& frame) override
    {
        bool accepted = false;
        for (auto& entry : active) {
            if (entry.second->receiver()->receive(interfaceAddress, frame)) {
                entry.first = 0;
                accepted = true;
            }
        }
        if (accepted)
            update(false);
        return accepted;
    }

    // Finished tasks: failed ones first, then succeeded ones, each in finishing order.
    const std::list<TaskPtr>& finishedTasks() const { return finished; }

private:
    // Brings the remaining times up to date; with `runDue`, runs every task that is due and counts
    // its new delay from the moment it became due. A task waiting only for a frame stays so.
    void update(bool runDue)
    {
        const std::uint32_t elapsed = clock.now() - lastUpdate;
        for (auto& entry : active) {
            if (runDue && elapsed >= entry.first)
                entry.first = delayAfterDue(entry.first, entry.second->run());
            if (entry.first != runOnFrameOnly)
                entry.first = elapsed < entry.first ? entry.first - elapsed : 0;
        }
        active.sort();
        lastUpdate += elapsed;
    }

    // remaining + delay without wrapping round to a small value.
    static std::uint32_t delayAfterDue(std::uint32_t remaining, std::uint32_t delay)
    {
        if (delay == runOnFrameOnly)
            return runOnFrameOnly;
        const std::uint64_t sum = std::uint64_t{remaining} + delay;
        return sum < runOnFrameOnly ? static_cast<std::uint32_t>(sum) : runOnFrameOnly - 1;
    }

    void collectFinished()
    {
        for (auto it = active.begin(); it != active.end();) {
            TaskPtr task = it->second;
            if (!task->isFinished()) {
                ++it;
                continue;
            }
            it = active.erase(it);
            if (task->succeeded())
                finished.push_back(task);
            else
                finished.push_front(task);
        }
    }

    Clock clock;
    std::uint32_t lastUpdate;
    std::list<std::pair<std::uint32_t, TaskPtr>> active;
    std::list<TaskPtr> finished;
};
