#pragma once
// Ends an event loop when SIGTERM or SIGINT arrives. The signals must be blocked in every thread
// (blockStopSignals); they are then read from a descriptor the loop waits on.

class EventLoop;

class StopSignalWatch {
public:
    explicit StopSignalWatch(EventLoop& loop);
    ~StopSignalWatch();
    StopSignalWatch(const StopSignalWatch&) = delete;
    StopSignalWatch& operator=(const StopSignalWatch&) = delete;

private:
    EventLoop& loop;
    int fd = -1;
};
