#pragma once
// Work that the HTTP thread hands to the main thread: run in the order it was posted, one item at a time, so
// the main thread alone uses the packet interface and the HTTP thread never waits for the network.

#include <deque>
#include <functional>
#include <mutex>

class WorkQueue {
public:
    WorkQueue();
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Any thread.
    void post(std::function<void()> work);
    // Runs the items posted before this call, in order; items they post wait for the next call.
    void runPosted();
    // Readable while work is posted (an event descriptor; -1 if none could be made, then poll with a time-out).
    int descriptor() const { return wakeFd; }

private:
    std::mutex mutex;
    std::deque<std::function<void()>> items;
    int wakeFd = -1;
};
