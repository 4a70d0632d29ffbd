/*
 * A mutex-guarded deque is shared between posting threads and the one thread that runs items, with
 * an eventfd counter as the wake signal. post appends and then bumps the counter. runPosted
 * empties the counter, runs only the count it saw at its start, and signals again if more arrived.
 */
#include "plcnet/protoglue/work_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

WorkQueue::WorkQueue() : wakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WorkQueue::~WorkQueue()
{
    if (wakeFd >= 0)
        close(wakeFd);
}

void WorkQueue::post(std::function<void()> work)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        items.push_back(std::move(work));
    }
    const std::uint64_t one = 1;
    if (wakeFd >= 0)
        (void)!write(wakeFd, &one, sizeof one);
}

void WorkQueue::runPosted()
{
    std::uint64_t count = 0;
    if (wakeFd >= 0)
        (void)!read(wakeFd, &count, sizeof count);
    std::size_t left = 0;
    {
        std::lock_guard<std::mutex> lock(mutex);
        left = items.size();
    }
    for (; left > 0; --left) {
        std::function<void()> work;
        {
            std::lock_guard<std::mutex> lock(mutex);
            work = std::move(items.front());
            items.pop_front();
        }
        // Runs outside the lock, so an item may post more work without deadlocking.
        work();
    }
    // Items posted meanwhile keep the descriptor readable for the next round.
    std::lock_guard<std::mutex> lock(mutex);
    if (!items.empty() && wakeFd >= 0) {
        const std::uint64_t one = 1;
        (void)!write(wakeFd, &one, sizeof one);
    }
}
