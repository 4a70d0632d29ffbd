#pragma once
// Runs tasks strictly one after the other in the order they were added. A task that finishes
// without success stops the sequence, which is then finished and unsuccessful; the remaining
// tasks never run. Derived classes may add further tasks while the sequence runs, typically from
// an override of `isFinished` that looks at the step just completed and then calls the base.

#include "engine/tasks/packet_task.h"

#include <cstdint>
#include <list>

// `TaskPtr` is a pointer to an `IPacketTask`; the sequence does not own its tasks.
template <typename TaskPtr = IPacketTask*>
class CPacketTaskSequence : public IPacketTask, public IPacketReceiver {
public:
    void add(TaskPtr task) { pending.push_back(task); }

    IPacketReceiver* receiver() override { return this; }

    std::uint32_t run() override
    {
        if (advance() || pending.front()->isFinished())
            return 0;
        return pending.front()->run();
    }

    bool isFinished() override { return advance() || pending.front()->isFinished(); }
    bool succeeded() override { return advance(); }

    bool receive(const MacAddress& interfaceAddress, const IPacket& frame) override
    {
        if (advance() || pending.front()->isFinished())
            return true;
        return pending.front()->receiver()->receive(interfaceAddress, frame);
    }

protected:
    // Moves leading tasks that succeeded to the completed list; true when nothing is pending.
    bool advance()
    {
        while (!pending.empty() && pending.front()->succeeded()) {
            completed.push_back(pending.front());
            pending.pop_front();
        }
        return pending.empty();
    }

    const std::list<TaskPtr>& pendingTasks() const { return pending; }
    const std::list<TaskPtr>& completedTasks() const { return completed; }

private:
    std::list<TaskPtr> pending;
    std::list<TaskPtr> completed;
};
