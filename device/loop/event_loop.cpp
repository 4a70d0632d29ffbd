#include "device/loop/event_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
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

void drain(int fd)
{
    std::uint64_t count = 0;
    (void)!::read(fd, &count, sizeof count);
}

} // namespace

EventLoop::EventLoop()
    : wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      timerFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
    if (wakeFd < 0 || timerFd < 0) {
        const int error = errno;
        if (wakeFd >= 0)
            ::close(wakeFd);
        if (timerFd >= 0)
            ::close(timerFd);
        throw std::system_error(error, std::generic_category(), "eventfd/timerfd");
    }
}

EventLoop::~EventLoop()
{
    ::close(wakeFd);
    ::close(timerFd);
}

void EventLoop::wake()
{
    const std::uint64_t one = 1;
    // A full counter or an interruption still leaves the descriptor readable: the loop wakes either way.
    (void)!::write(wakeFd, &one, sizeof one);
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
    if (wakeNeeded)
        wake();
    return true;
}

bool EventLoop::runOrPost(Job job, const std::function<bool()>& inPlace)
{
    if (onLoopThread())
        return post(std::move(job));
    std::unique_lock<std::mutex> work(workMutex, std::try_to_lock);
    if (!work.owns_lock())
        return post(std::move(job));
    {
        const std::lock_guard<std::mutex> lock(queueMutex);
        if (closed)
            return false;
        // Jobs queued earlier run first, on the loop.
        if (!queue.empty()) {
            queue.push_back(std::move(job));
            return true;
        }
    }
    if (!inPlace()) {
        work.unlock();
        return post(std::move(job));
    }
    job();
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
    // Set in place while the loop waits: its timerfd must ring in time. The loop thread arms it before it waits.
    if (when < armedFor && !onLoopThread())
        armTimerDescriptor();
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

EventLoop::Clock::time_point EventLoop::earliestTimer() const
{
    return timers.empty() ? Clock::time_point::max() : timers.begin()->first;
}

void EventLoop::armTimerDescriptor()
{
    itimerspec setting{};
    armedFor = earliestTimer();
    if (!timers.empty()) {
        const auto since = armedFor.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        setting.it_value.tv_sec = static_cast<time_t>(seconds.count());
        setting.it_value.tv_nsec = static_cast<long>(std::chrono::nanoseconds(since - seconds).count());
        if (setting.it_value.tv_sec == 0 && setting.it_value.tv_nsec == 0)
            setting.it_value.tv_nsec = 1; // zero would disarm it
    }
    (void)::timerfd_settime(timerFd, TFD_TIMER_ABSTIME, &setting, nullptr);
}

void EventLoop::watch(int fd, Job onReadable)
{
    watched[fd] = std::move(onReadable);
    // A job run in place while the loop waits: the loop must wait on the new descriptor too.
    if (!onLoopThread())
        wake();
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

void EventLoop::runOnce(Clock::time_point deadline)
{
    loopThread = std::this_thread::get_id();
    std::unique_lock<std::mutex> work(workMutex);
    const bool ranJobs = runPostedJobs();
    const bool ranTimers = runDueTimers();
    // What ran may have queued further work or ended what the caller waits for: the next round looks.
    if (ranJobs || ranTimers)
        return;
    descriptors.clear();
    descriptors.push_back({wakeFd, POLLIN, 0});
    descriptors.push_back({timerFd, POLLIN, 0});
    for (const auto& entry : watched)
        descriptors.push_back({entry.first, POLLIN, 0});
    if (armedFor != earliestTimer())
        armTimerDescriptor();
    work.unlock();
    const int ready = ::poll(descriptors.data(), descriptors.size(), millisecondsUntil(deadline));
    work.lock();
    if (ready > 0) {
        if (descriptors[0].revents != 0)
            drain(wakeFd);
        if (descriptors[1].revents != 0)
            drain(timerFd);
        for (std::size_t index = 2; index < descriptors.size(); ++index) {
            if (descriptors[index].revents == 0)
                continue;
            // An earlier handler, or a job run in place meanwhile, may have replaced or dropped this watch.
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
    const std::lock_guard<std::mutex> work(workMutex);
    runPostedJobs();
}
