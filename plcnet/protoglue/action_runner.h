#pragma once
// Runs the tasks of the adapter actions on the glue's packet interface so that a long action does not hold
// up the overview: a rename waits seconds for its adapter's restart, and an overview asked meanwhile must
// not wait for it. The action's task runs in a scheduler; when overview requests arrive (`wake`), the
// runner lets the glue's shared discovery in between its steps, and that discovery's monitor runs in the
// same scheduler, beside the task, on the same receive chain: every frame is offered to both, each takes
// the answers it asked for. The main thread alone runs tasks; only `wake` comes from another thread, and it
// ends the interface's wait through `interrupt`.

#include "engine/tasks/ms_counter.h"
#include "engine/tasks/packet_task.h"
#include "engine/tasks/task_scheduler.h"

#include <atomic>
#include <cstdint>
#include <functional>

class IPacketInterface;

class ActionRunner {
public:
    explicit ActionRunner(IPacketInterface& packetInterface);
    ActionRunner(const ActionRunner&) = delete;
    ActionRunner& operator=(const ActionRunner&) = delete;

    // What runs in between an action's steps after `wake`: the glue's shared discovery. Set before any action.
    void setSideWork(std::function<void()> work) { sideWork = std::move(work); }

    // Main thread, glue mutex held: runs the action's task to its end and returns its `succeeded`; the side
    // work asked for meanwhile runs in between.
    bool run(IPacketTask& task);
    // Main thread: runs the task until it finishes or `limitMs` have passed and returns its `succeeded`:
    // beside the action that is running (whose caller holds the glue mutex already), or alone.
    bool runFor(IPacketTask& task, std::uint32_t limitMs);
    // An action is running on this thread: side work runs inside it.
    bool insideAction() const { return shared != nullptr; }

    // Any thread: side work is wanted; a running action lets it in at once.
    void wake();

private:
    using Scheduler = CPacketTaskScheduler<MSCounter, IPacketTask*>;

    // Drives the shared scheduler until `done` holds.
    template <typename Done>
    void drive(Done done);

    IPacketInterface& packetInterface;
    std::function<void()> sideWork;
    std::atomic<bool> sideWorkWanted{false};
    std::atomic<bool> actionRunning{false};
    Scheduler* shared = nullptr; // the running action's scheduler
};
