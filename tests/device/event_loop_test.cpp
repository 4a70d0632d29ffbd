// The main thread's event loop: timers in order of their time, cancelled timers, jobs from other threads, jobs run
// in place while the loop waits, and a closed loop that refuses jobs.

#include "device/loop/event_loop.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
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
    ASSERT_TRUE(loop.watch(pair[0], [&] {
        char byte = 0;
        if (read(pair[0], &byte, 1) == 1)
            ++calls;
        if (calls == 2)
            loop.unwatch(pair[0]);
    }));
    ASSERT_EQ(write(pair[1], "ab", 2), 2);
    runFor(loop, 50ms);
    ASSERT_EQ(write(pair[1], "c", 1), 1);
    runFor(loop, 50ms);
    EXPECT_EQ(calls, 2);
    close(pair[0]);
    close(pair[1]);
}

// A loop running on a thread of its own, as in the daemon; the test thread hands it work.
class RunningLoop : public ::testing::Test {
protected:
    void SetUp() override
    {
        thread = std::thread([this] { loop.run(); });
        // Once a posted job has run, the loop goes back to waiting with nothing queued.
        runOnLoop([] {});
    }
    void TearDown() override
    {
        loop.post([this] { loop.stop(); });
        thread.join();
    }

    // Runs the job through runOrPost until one run happens in place (the loop may still be between its rounds
    // for a moment); true when one did. `settled` and `patience` go to runOrPost.
    bool runInPlace(const std::function<void()>& job, const std::function<bool()>& settled = {},
                    std::chrono::microseconds patience = 0us)
    {
        for (int attempt = 0; attempt < 100; ++attempt) {
            bool ranHere = false;
            const std::thread::id caller = std::this_thread::get_id();
            EXPECT_TRUE(loop.runOrPost(
                [&] {
                    ranHere = std::this_thread::get_id() == caller;
                    if (ranHere)
                        job();
                },
                [] { return true; }, settled, patience));
            if (ranHere)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Runs the job on the loop thread and waits until it has run.
    void runOnLoop(const std::function<void()>& job)
    {
        std::promise<void> ran;
        ASSERT_TRUE(loop.post([&] {
            job();
            ran.set_value();
        }));
        ASSERT_EQ(ran.get_future().wait_for(5s), std::future_status::ready);
    }

    EventLoop loop;
    std::thread thread;
};

TEST_F(RunningLoop, JobRunsInPlaceWhileTheLoopWaitsAndOnTheLoopWhenNotAllowed)
{
    EXPECT_TRUE(runInPlace([] {}));
    std::promise<std::thread::id> ranOn;
    EXPECT_TRUE(loop.runOrPost([&ranOn] { ranOn.set_value(std::this_thread::get_id()); }, [] { return false; }));
    EXPECT_EQ(ranOn.get_future().get(), thread.get_id());
}

TEST_F(RunningLoop, JobNeverRunsBesideTheLoopsOwnWork)
{
    std::promise<void> busy;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(loop.post([&busy, released] {
        busy.set_value();
        released.wait();
    }));
    busy.get_future().wait();
    std::promise<std::thread::id> ranOn;
    EXPECT_TRUE(loop.runOrPost([&ranOn] { ranOn.set_value(std::this_thread::get_id()); }, [] { return true; }));
    release.set_value();
    EXPECT_EQ(ranOn.get_future().get(), thread.get_id()) << "ran beside a job of the loop";
}

TEST_F(RunningLoop, JobHandedOnFromTheLoopThreadIsQueued)
{
    std::promise<std::thread::id> ranOn;
    ASSERT_TRUE(loop.post([this, &ranOn] {
        EXPECT_TRUE(loop.runOrPost([&ranOn] { ranOn.set_value(std::this_thread::get_id()); }, [] { return true; }));
    }));
    EXPECT_EQ(ranOn.get_future().get(), thread.get_id());
}

// What a job run in place sets up (a timer, a watched descriptor) ends the loop's wait in time, though the loop
// was not woken when it was set up.
TEST_F(RunningLoop, TimerAndDescriptorSetUpInPlaceAreServedByTheWaitingLoop)
{
    std::promise<void> timerRan;
    ASSERT_TRUE(runInPlace([&] { loop.after(20ms, [&timerRan] { timerRan.set_value(); }); }));
    EXPECT_EQ(timerRan.get_future().wait_for(5s), std::future_status::ready);

    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::promise<void> readable;
    std::atomic<bool> once{false};
    ASSERT_TRUE(runInPlace([&] {
        EXPECT_TRUE(loop.watch(pair[0], [&] {
            char byte = 0;
            (void)!read(pair[0], &byte, 1);
            loop.unwatch(pair[0]);
            if (!once.exchange(true))
                readable.set_value();
        }));
    }));
    ASSERT_EQ(write(pair[1], "x", 1), 1);
    EXPECT_EQ(readable.get_future().wait_for(5s), std::future_status::ready);
    close(pair[0]);
    close(pair[1]);
}

// A socket pair for a watch: the test writes bytes into one end; the watch reads them from the other and tells
// which thread read each byte the test waits for.
class ReadBytes {
public:
    explicit ReadBytes(const std::string& expected)
    {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
        for (const char byte : expected)
            readers[byte];
    }
    ~ReadBytes()
    {
        close(ends[0]);
        close(ends[1]);
    }
    ReadBytes(const ReadBytes&) = delete;
    ReadBytes& operator=(const ReadBytes&) = delete;

    void send(char byte) { ASSERT_EQ(write(ends[1], &byte, 1), 1); }
    int readEnd() const { return ends[0]; }
    // Reads what is there; a wake-up with nothing to read is allowed.
    EventLoop::Job reader()
    {
        return [this] {
            char byte = 0;
            while (read(ends[0], &byte, 1) == 1)
                readers.at(byte).set_value(std::this_thread::get_id());
        };
    }
    std::future<std::thread::id> readBy(char byte) { return readers.at(byte).get_future(); }

private:
    int ends[2] = {-1, -1};
    std::map<char, std::promise<std::thread::id>> readers;
};

// After a job run in place, the caller serves the bus itself while it waits for the job's answer, but never the
// stop signals, which only the loop may act on; an answer that comes later than the patience allows is the
// loop's, so the caller must have put the bus back into the loop's wait.
TEST_F(RunningLoop, CallerServesItsAnswerWithinItsPatienceAndLeavesTheRestToTheLoop)
{
    ReadBytes bus("al");
    ReadBytes signals("s");
    // Set up from the loop thread, as the daemon's bus connection is.
    runOnLoop([&] {
        EXPECT_TRUE(loop.watch(bus.readEnd(), bus.reader(), true));
        EXPECT_TRUE(loop.watch(signals.readEnd(), signals.reader(), false));
    });
    auto answer = bus.readBy('a');
    auto signal = signals.readBy('s');
    auto lateAnswer = bus.readBy('l');

    const auto answered = [&answer] { return answer.wait_for(0s) == std::future_status::ready; };
    ASSERT_TRUE(runInPlace(
        [&] {
            signals.send('s');
            bus.send('a');
        },
        answered, 5s));
    ASSERT_TRUE(answered()) << "runOrPost returned before the answer was served";
    EXPECT_EQ(answer.get(), std::this_thread::get_id());
    ASSERT_EQ(signal.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(signal.get(), thread.get_id()) << "a stop signal was served in place";

    ASSERT_TRUE(runInPlace([] {}, [] { return false; }, 20ms)); // no answer comes: the patience ends the wait
    bus.send('l');
    ASSERT_EQ(lateAnswer.wait_for(5s), std::future_status::ready) << "the loop never saw it";
    EXPECT_EQ(lateAnswer.get(), thread.get_id());
    runOnLoop([&] {
        loop.unwatch(bus.readEnd());
        loop.unwatch(signals.readEnd());
    });
}

TEST(EventLoop, ClosedLoopRunsNothingInPlace)
{
    EventLoop loop;
    loop.close();
    bool ran = false;
    EXPECT_FALSE(loop.runOrPost([&ran] { ran = true; }, [] { return true; }));
    EXPECT_FALSE(ran);
}

} // namespace
