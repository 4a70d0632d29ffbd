#pragma once
// Base of tasks that send one request and wait for one confirmation, with retries.
//
// With total time T and retry interval R the request is sent T / R times (integer division),
// R ms apart, and the task fails at the first run after that unless an answer arrived; with T = 0
// the request is repeated every R ms until an answer arrives. A derived class implements
// `sendRequest` and overrides the `Dispatcher` handler of the awaited answer; when the answer
// matches (arrived on the interface the request left from, comes from the target, status 0) it
// calls `acceptAnswer`, which satisfies the waiter so that the runner runs the task at once.

#include "engine/tasks/packet_receiver.h"
#include "engine/tasks/packet_task.h"

#include <algorithm>
#include <cstdint>

template <typename Dispatcher>
class CPacketTaskRequestResponseHelper : public IPacketTask,
                                         public Dispatcher,
                                         public IPacketWaiter,
                                         public CPacketReceiverAndDispatcher {
public:
    // A retry interval of 0 is taken as 1 ms, so that the number of sends stays finite.
    CPacketTaskRequestResponseHelper(std::uint32_t totalTimeMs, std::uint32_t retryIntervalMs)
        : totalTime(totalTimeMs), retryInterval(std::max<std::uint32_t>(retryIntervalMs, 1))
    {
        addDispatcher(static_cast<Dispatcher*>(this));
        addWaiter(static_cast<IPacketWaiter*>(this));
    }
    CPacketTaskRequestResponseHelper(const CPacketTaskRequestResponseHelper&) = delete;
    CPacketTaskRequestResponseHelper& operator=(const CPacketTaskRequestResponseHelper&) = delete;

    IPacketReceiver* receiver() override { return static_cast<CPacketReceiverAndDispatcher*>(this); }

    std::uint32_t run() override
    {
        if (!isFinished())
            ++attempts;
        if (isFinished())
            return 0;
        sendRequest();
        return retryInterval;
    }

    bool isFinished() override { return done || (totalTime != 0 && totalTime / retryInterval < attempts); }
    bool succeeded() override { return success; }
    bool isSatisfied() override { return attempts == 0; }

protected:
    // Builds the request and sends it from the task's source address.
    virtual void sendRequest() = 0;

    // Marks the awaited answer as arrived: done, successful, attempt counter cleared.
    void acceptAnswer()
    {
        attempts = 0;
        success = true;
        done = true;
    }

    std::uint32_t totalTime;
    std::uint32_t retryInterval;
    bool done = false;
    bool success = false;
    std::uint32_t attempts = 0;
};
