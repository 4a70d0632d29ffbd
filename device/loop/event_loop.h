#pragma once
// The main thread's event loop of deviceEndpoint: it waits on a few descriptors (the bus socket, the stop
// signals) and on timers, and runs jobs that other threads hand to it. Everything that touches the bus runs one
// piece at a time and never blocking, so a slow service delays only the requests that wait for it.
//
// Work runs under the loop's work lock: the loop holds it whenever it runs something and lets go of it only to
// wait. post() may be called from any thread; runOrPost() from any thread but the loop's own; everything else
// belongs to whoever holds the work lock (the loop thread, or a job that runOrPost() runs in place).

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/epoll.h>

class EventLoop {
public:
    using Clock = std::chrono::steady_clock;
    using Job = std::function<void()>;
    using TimerId = std::uint64_t;

    EventLoop();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Queues a job for the loop thread and wakes it. False once the loop is closed: the job never runs.
    bool post(Job job);
    // Runs the job at once on the calling thread, under the work lock, when the loop is waiting with nothing
    // queued and `inPlace` (asked under the lock) allows it; otherwise queues it as post() does. Handing work to
    // a waiting loop costs a wake-up of its thread; a job that only starts something and never waits (a bus call
    // whose answer the loop then reads) is cheaper run in place. False once the loop is closed.
    //
    // With `settled`, a job run in place is followed by the loop's work on the descriptors servable in place, on
    // the calling thread, until `settled` says the job's own work is done or `patience` has passed; what is left
    // then is the loop's. A bus call whose answer comes back within that time is then answered by the thread that
    // asked, without any hand-off; a slow one holds the calling thread no longer than `patience`.
    bool runOrPost(Job job, const std::function<bool()>& inPlace, const std::function<bool()>& settled = {},
                   std::chrono::microseconds patience = std::chrono::microseconds::zero());

    // Runs the job once `delay` has passed; the id serves to cancel it.
    TimerId after(std::chrono::milliseconds delay, Job job);
    TimerId at(Clock::time_point when, Job job);
    // Forgets a timer; an id that already ran or was cancelled is ignored.
    void cancel(TimerId id);

    // Calls onReadable whenever the descriptor has data or has been closed by its peer (one descriptor, one job).
    // The job must bear being called when nothing is left to read. A descriptor `servableInPlace` (the bus
    // connection) may be served by a caller of runOrPost that waits for its job's answer; any other (the stop
    // signals) is served by the loop thread alone. False when the kernel refuses to wait on it (out of memory).
    [[nodiscard]] bool watch(int fd, Job onReadable, bool servableInPlace = false);
    void unwatch(int fd);

    // Handles what is ready or due, waiting for something at most until `deadline`.
    void runOnce(Clock::time_point deadline);
    // Runs until stop().
    void run();
    void stop() { stopping = true; }

    // Refuses further jobs and runs the ones already queued. Takes the work lock: not for a job of the loop.
    void close();

private:
    void runAndServeInPlace(const Job& job, const std::function<bool()>& settled, std::chrono::microseconds patience);
    bool serveReadable(Clock::time_point deadline);
    // Takes the descriptors servable in place out of the loop's wait and puts them back: while a thread serves
    // them in place, their data must not wake the loop as well. False when there are none.
    bool setServableAside(bool aside);
    void runReadable(int fd);
    bool runPostedJobs();
    bool runDueTimers();
    Clock::time_point earliestTimer() const; // max() without timers
    void armTimerDescriptor();
    void wake();
    bool onLoopThread() const { return std::this_thread::get_id() == loopThread.load(); }

    int epollFd = -1;
    int wakeFd = -1;
    // Armed for the earliest timer, so that a timer set by a job run in place ends the loop's wait in time
    // without waking it now.
    int timerFd = -1;
    Clock::time_point armedFor = Clock::time_point::max();
    bool stopping = false;
    std::atomic<std::thread::id> loopThread{};
    std::mutex workMutex;
    std::mutex queueMutex;
    std::deque<Job> queue; // guarded by queueMutex
    bool closed = false;   // guarded by queueMutex
    std::multimap<Clock::time_point, std::pair<TimerId, Job>> timers;
    std::map<TimerId, decltype(timers)::iterator> timerById;
    TimerId lastTimerId = 0;
    struct Watch {
        Job onReadable;
        bool servableInPlace = false;
    };
    std::map<int, Watch> watched;
    std::array<epoll_event, 16> readyEvents{};
    std::vector<pollfd> inPlaceDescriptors; // rebuilt for every wait in place, kept to spare the allocation
};
