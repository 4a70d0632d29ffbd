/*
 * Runs an action's task in a scheduler that later tasks can join. run drives the outermost task
 * and sets shared only for its span. runFor adds a time-limited task to that scheduler while an
 * action runs, and side work asked for by wake runs between scheduler steps.
 */
#include "plcnet/protoglue/action_runner.h"

#include "engine/packet/packet_interface.h"
#include "engine/tasks/task_runner.h"
#include "engine/tasks/time_limited_task.h"

ActionRunner::ActionRunner(IPacketInterface& packetInterfaceToUse) : packetInterface(packetInterfaceToUse) {}

template <typename Done>
void ActionRunner::drive(Done done)
{
    while (!done()) {
        // run returns how long to wait for the next step; checking done again first keeps a
        // finished task from waiting that long in receive.
        const std::uint32_t delay = shared->run();
        if (done())
            break;
        packetInterface.receive(*shared->receiver(), delay);
    }
}

bool ActionRunner::run(IPacketTask& task)
{
    // Called while an action runs, the task is driven alone on a runner of its own, outside the
    // shared scheduler.
    if (insideAction())
        return CPacketTaskRunner(packetInterface, task).run();
    Scheduler scheduler;
    scheduler.add(&task);
    shared = &scheduler;
    actionRunning = true;
    drive([&] {
        // exchange clears the request before the side work runs, so a wake that arrives during it
        // asks again.
        if (sideWorkWanted.exchange(false) && sideWork)
            sideWork();
        return task.isFinished();
    });
    actionRunning = false;
    shared = nullptr;
    return task.succeeded();
}

bool ActionRunner::runFor(IPacketTask& task, std::uint32_t limitMs)
{
    if (!insideAction())
        return CPacketTaskRunner(packetInterface, task).runFor(limitMs);
    CTimeLimitedTask<MSCounter> limited(task, limitMs);
    shared->add(&limited);
    drive([&] { return limited.isFinished(); });
    // Leaves the scheduler's active list before it goes.
    (void)shared->isFinished();
    return task.succeeded();
}

void ActionRunner::wake()
{
    sideWorkWanted = true;
    if (actionRunning)
        packetInterface.interrupt();
}
