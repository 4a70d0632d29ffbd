#include "device/loop/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace {

int millisecondsUntil(EventLoop::Clock::time_point when)
{
    // Rounded up, so that a wait never ends before its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - EventLoop::Clock::now()).count();
    if (left <= 0)
        return 0;
    constexpr long long longestWait = 60 * 60 * 1000;
    return static_cast<int>(left > longestWait ? longestWait : left);
}

} // namespace

EventLoop::EventLoop() : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (wakeFd < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

EventLoop::~EventLoop()
{
    ::close(wakeFd);
}

bool EventLoop::post(Job job)
{
    bool wakeNeeded = false;
    {
        const std::lock_guard<std::mutex> lock(queueMutex);
        if (closed)
            return false;
        // The loop takes the whole queue at once: a queue that already held a job has its wake-up pending.
        wakeNeeded = queue.empty();
        queue.push_back(std::move(job));
    }
    if (!wakeNeeded)
        return true;
    const std::uint64_t one = 1;
    // A full counter or an interruption still leaves the descriptor readable: the loop wakes either way.
    (void)!::write(wakeFd, &one, sizeof one);
    return true;
}

EventLoop::TimerId EventLoop::after(std::chrono::milliseconds delay, Job job)
{
    return at(Clock::now() + delay, std::move(job));
}

EventLoop::TimerId EventLoop::at(Clock::time_point when, Job job)
{
    const TimerId id = ++lastTimerId;
    timerById[id] = timers.emplace(when, std::make_pair(id, std::move(job)));
    return id;
}

void EventLoop::cancel(TimerId id)
{
    const auto found = timerById.find(id);
    if (found == timerById.end())
        return;
    timers.erase(found->second);
    timerById.erase(found);
}

void EventLoop::watch(int fd, Job onReadable)
{
    watched[fd] = std::move(onReadable);
}

void EventLoop::unwatch(int fd)
{
    watched.erase(fd);
}

bool EventLoop::runPostedJobs()
{
    std::deque<Job> ready;
    {
        const std::lock_guard<std::mutex> lock(queueMutex);
        ready.swap(queue);
    }
    for (Job& job : ready)
        job();
    return !ready.empty();
}

bool EventLoop::runDueTimers()
{
    bool ran = false;
    while (!timers.empty() && timers.begin()->first <= Clock::now()) {
        ran = true;
        const auto first = timers.begin();
        Job job = std::move(first->second.second);
        timerById.erase(first->second.first);
        timers.erase(first);
        job();
    }
    return ran;
}

EventLoop::Clock::time_point EventLoop::waitLimit(Clock::time_point deadline) const
{
    if (!timers.empty() && timers.begin()->first < deadline)
        return timers.begin()->first;
    return deadline;
}

void EventLoop::runOnce(Clock::time_point deadline)
{
    const bool ranJobs = runPostedJobs();
    const bool ranTimers = runDueTimers();
    // What ran may have queued further work or ended what the caller waits for: the next round looks.
    if (ranJobs || ranTimers)
        return;
    descriptors.clear();
    descriptors.push_back({wakeFd, POLLIN, 0});
    for (const auto& entry : watched)
        descriptors.push_back({entry.first, POLLIN, 0});
    const int ready = ::poll(descriptors.data(), descriptors.size(), millisecondsUntil(waitLimit(deadline)));
    if (ready > 0) {
        if (descriptors[0].revents != 0) {
            std::uint64_t count = 0;
            (void)!::read(wakeFd, &count, sizeof count);
        }
        for (std::size_t index = 1; index < descriptors.size(); ++index) {
            if (descriptors[index].revents == 0)
                continue;
            // An earlier handler may have replaced or dropped this watch.
            const auto found = watched.find(descriptors[index].fd);
            if (found == watched.end())
                continue;
            const Job onReadable = found->second;
            onReadable();
        }
    }
    runPostedJobs();
    runDueTimers();
}

void EventLoop::run()
{
    stopping = false;
    while (!stopping)
        runOnce(Clock::now() + std::chrono::hours(1));
}

void EventLoop::close()
{
    {
        const std::lock_guard<std::mutex> lock(queueMutex);
        closed = true;
    }
    runPostedJobs();
}
