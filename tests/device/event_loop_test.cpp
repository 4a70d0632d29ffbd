// The main thread's event loop: timers in order of their time, cancelled timers, jobs from other threads, and a
// closed loop that refuses jobs.

#include "device/loop/event_loop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

void runFor(EventLoop& loop, std::chrono::milliseconds time)
{
    const auto end = EventLoop::Clock::now() + time;
    while (EventLoop::Clock::now() < end)
        loop.runOnce(end);
}

TEST(EventLoop, TimersRunInTheOrderOfTheirTimeAndCancelledOnesNever)
{
    EventLoop loop;
    std::string order;
    loop.after(30ms, [&order] { order += "c"; });
    const EventLoop::TimerId cancelled = loop.after(20ms, [&order] { order += "x"; });
    loop.after(10ms, [&order] { order += "a"; });
    loop.after(20ms, [&order, &loop] {
        order += "b";
        loop.after(0ms, [&order] { order += "b2"; });
    });
    loop.cancel(cancelled);
    loop.cancel(12345); // unknown ids are ignored
    runFor(loop, 100ms);
    EXPECT_EQ(order, "abb2c");
}

TEST(EventLoop, WorkDoneEndsTheWaitAtOnce)
{
    EventLoop loop;
    bool ran = false;
    loop.after(0ms, [&ran] { ran = true; });
    const auto start = EventLoop::Clock::now();
    loop.runOnce(start + 10s);
    EXPECT_TRUE(ran);
    EXPECT_LT(EventLoop::Clock::now() - start, 5s) << "the loop waited although a timer had run";
}

TEST(EventLoop, JobsFromOtherThreadsRunOnTheLoopThreadInOrder)
{
    EventLoop loop;
    std::vector<int> seen;
    std::thread::id ranOn;
    std::thread poster([&] {
        for (int job = 0; job < 100; ++job)
            EXPECT_TRUE(loop.post([&seen, &ranOn, job] {
                seen.push_back(job);
                ranOn = std::this_thread::get_id();
            }));
        EXPECT_TRUE(loop.post([&loop] { loop.stop(); }));
    });
    loop.run();
    poster.join();
    ASSERT_EQ(seen.size(), 100u);
    for (int job = 0; job < 100; ++job)
        EXPECT_EQ(seen[job], job);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(EventLoop, ClosedLoopRunsWhatWasQueuedAndRefusesMore)
{
    EventLoop loop;
    int ran = 0;
    ASSERT_TRUE(loop.post([&ran] { ++ran; }));
    loop.close();
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(loop.post([&ran] { ++ran; }));
    runFor(loop, 10ms);
    EXPECT_EQ(ran, 1);
}

TEST(EventLoop, WatchedDescriptorCallsItsJobUntilUnwatched)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EventLoop loop;
    int calls = 0;
    loop.watch(pair[0], [&] {
        char byte = 0;
        if (read(pair[0], &byte, 1) == 1)
            ++calls;
        if (calls == 2)
            loop.unwatch(pair[0]);
    });
    ASSERT_EQ(write(pair[1], "ab", 2), 2);
    runFor(loop, 50ms);
    ASSERT_EQ(write(pair[1], "c", 1), 1);
    runFor(loop, 50ms);
    EXPECT_EQ(calls, 2);
    close(pair[0]);
    close(pair[1]);
}

} // namespace
