#pragma once
// The main thread's event loop of deviceEndpoint: it waits on a few descriptors (the bus socket, the stop
// signals) and on timers, and runs jobs that other threads hand to it. Everything that touches the bus runs here,
// one piece at a time and never blocking, so a slow service delays only the requests that wait for it.
//
// post() may be called from any thread; everything else belongs to the thread that runs the loop.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include <poll.h>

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

    // Runs the job once `delay` has passed; the id serves to cancel it.
    TimerId after(std::chrono::milliseconds delay, Job job);
    TimerId at(Clock::time_point when, Job job);
    // Forgets a timer; an id that already ran or was cancelled is ignored.
    void cancel(TimerId id);

    // Calls onReadable whenever the descriptor has data or has been closed by its peer (one descriptor, one job).
    void watch(int fd, Job onReadable);
    void unwatch(int fd);

    // Handles what is ready or due, waiting for something at most until `deadline`.
    void runOnce(Clock::time_point deadline);
    // Runs until stop().
    void run();
    void stop() { stopping = true; }

    // Refuses further jobs and runs the ones already queued.
    void close();

private:
    bool runPostedJobs();
    bool runDueTimers();
    Clock::time_point waitLimit(Clock::time_point deadline) const;

    int wakeFd = -1;
    bool stopping = false;
    std::mutex queueMutex;
    std::deque<Job> queue; // guarded by queueMutex
    bool closed = false;   // guarded by queueMutex
    std::multimap<Clock::time_point, std::pair<TimerId, Job>> timers;
    std::map<TimerId, decltype(timers)::iterator> timerById;
    TimerId lastTimerId = 0;
    std::map<int, Job> watched;
    std::vector<pollfd> descriptors; // rebuilt for every wait, kept to spare the allocation
};
