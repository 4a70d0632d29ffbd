#include "device/loop/event_loop.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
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

timespec timeUntil(EventLoop::Clock::time_point when)
{
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(when - EventLoop::Clock::now()).count();
    if (left <= 0)
        return timespec{};
    return timespec{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
}

// Registers, changes or removes a descriptor in an epoll set; `events` 0 keeps it registered but silent.
int changeInterest(int epollFd, int operation, int fd, std::uint32_t events)
{
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    return ::epoll_ctl(epollFd, operation, fd, &event);
}

// Closes the descriptors opened so far and throws the failure of `call`, which names what could not be opened.
[[noreturn]] void failedToOpen(const char* call, int error, std::initializer_list<int> opened)
{
    for (const int fd : opened)
        ::close(fd);
    throw std::system_error(error, std::generic_category(), call);
}

} // namespace

EventLoop::EventLoop()
{
    epollFd = ::epoll_create1(EPOLL_CLOEXEC);
    if (epollFd < 0)
        failedToOpen("epoll_create1", errno, {});
    wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0)
        failedToOpen("eventfd", errno, {epollFd});
    timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    if (timerFd < 0)
        failedToOpen("timerfd_create", errno, {epollFd, wakeFd});
    if (changeInterest(epollFd, EPOLL_CTL_ADD, wakeFd, EPOLLIN) != 0 ||
        changeInterest(epollFd, EPOLL_CTL_ADD, timerFd, EPOLLIN) != 0)
        failedToOpen("epoll_ctl", errno, {epollFd, wakeFd, timerFd});
}

EventLoop::~EventLoop()
{
    ::close(epollFd);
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

bool EventLoop::runOrPost(Job job, const std::function<bool()>& inPlace, const std::function<bool()>& settled,
                          std::chrono::microseconds patience)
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
    if (settled)
        runAndServeInPlace(job, settled, patience);
    else
        job();
    return true;
}

void EventLoop::runAndServeInPlace(const Job& job, const std::function<bool()>& settled,
                                   std::chrono::microseconds patience)
{
    // Set aside before the job starts anything, so that not even an early answer wakes the loop.
    const bool waiting = !settled() && setServableAside(true);
    job();
    if (!waiting)
        return;
    const Clock::time_point deadline = Clock::now() + patience;
    bool served = true;
    while (served && !settled())
        served = serveReadable(deadline);
    setServableAside(false);
}

bool EventLoop::serveReadable(Clock::time_point deadline)
{
    inPlaceDescriptors.clear();
    for (const auto& [fd, watch] : watched)
        if (watch.servableInPlace)
            inPlaceDescriptors.push_back({fd, POLLIN, 0});
    if (inPlaceDescriptors.empty())
        return false;
    const timespec timeout = timeUntil(deadline);
    if (::ppoll(inPlaceDescriptors.data(), inPlaceDescriptors.size(), &timeout, nullptr) <= 0)
        return false;
    for (const pollfd& descriptor : inPlaceDescriptors)
        if (descriptor.revents != 0)
            runReadable(descriptor.fd);
    return true;
}

bool EventLoop::setServableAside(bool aside)
{
    // A descriptor set aside still reports a hang-up or an error to the loop, which then finds nothing to read.
    bool any = false;
    for (const auto& [fd, watch] : watched) {
        if (!watch.servableInPlace)
            continue;
        (void)changeInterest(epollFd, EPOLL_CTL_MOD, fd, aside ? 0U : std::uint32_t{EPOLLIN});
        any = true;
    }
    return any;
}

void EventLoop::runReadable(int fd)
{
    // An earlier handler, or a job run in place meanwhile, may have replaced or dropped this watch.
    const auto found = watched.find(fd);
    if (found == watched.end())
        return;
    const Job onReadable = found->second.onReadable;
    onReadable();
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

bool EventLoop::watch(int fd, Job onReadable, bool servableInPlace)
{
    // The epoll set takes the descriptor at once, also while the loop waits on it: a job run in place needs no
    // wake-up for it. A descriptor number known already (replaced, or closed and reused) is changed instead.
    if (changeInterest(epollFd, EPOLL_CTL_ADD, fd, EPOLLIN) != 0 &&
        (errno != EEXIST || changeInterest(epollFd, EPOLL_CTL_MOD, fd, EPOLLIN) != 0))
        return false;
    watched[fd] = Watch{std::move(onReadable), servableInPlace};
    return true;
}

void EventLoop::unwatch(int fd)
{
    if (watched.erase(fd) != 0)
        (void)changeInterest(epollFd, EPOLL_CTL_DEL, fd, 0);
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
    if (armedFor != earliestTimer())
        armTimerDescriptor();
    work.unlock();
    const int ready =
        ::epoll_wait(epollFd, readyEvents.data(), static_cast<int>(readyEvents.size()), millisecondsUntil(deadline));
    work.lock();
    for (int index = 0; index < ready; ++index) {
        const int fd = readyEvents[static_cast<std::size_t>(index)].data.fd;
        if (fd == wakeFd || fd == timerFd)
            drain(fd);
        else
            runReadable(fd);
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
