// The task runner on the in-memory interface and a manual clock.

#include "engine/tasks/task_runner.h"
#include "engine/tasks/task_scheduler.h"
#include "support/manual_clock.h"
#include "support/memory_packet_interface.h"
#include "tests/engine/task_test_helpers.h"
#include "tests/engine/test_frames.h"

#include <gtest/gtest.h>

namespace {

using namespace packettest;
using Runner = CBasicPacketTaskRunner<ManualClock>;
using Times = std::vector<std::uint32_t>;

class TaskRunnerTest : public testing::Test {
protected:
    // ManualClock is static, so each test resets it to 0.
    void SetUp() override { ManualClock::set(0); }
    MemoryPacketInterface packets{{testStation}};
};

TEST_F(TaskRunnerTest, RunAlternatesBetweenTheTaskAndWaitingUntilItIsFinished)
{
    ScriptedTask task({30, 20}, 2);
    // With delays of 30 and then 20 and the finish on run 2, the runs fall at 0, 30 and 50.
    EXPECT_TRUE(Runner(packets, task).run());
    EXPECT_EQ(task.runTimes, (Times{0, 30, 50}));
}

TEST_F(TaskRunnerTest, RunReturnsTheFailureOfTheTask)
{
    ScriptedTask task({10}, 1, false);
    EXPECT_FALSE(Runner(packets, task).run());
}

TEST_F(TaskRunnerTest, AcceptedFrameEndsTheWaitEarly)
{
    // runOnFrameOnly has the task wait only for a frame; the frame injected at 10 ms finishes it,
    // so the clock stops at 10.
    ScriptedTask task({runOnFrameOnly}, ScriptedTask::never);
    task.acceptsFrames = true;
    task.finishOnFrame = true;
    packets.inject(testStation, ethernetFrame(testStation, testAdapter, 0x88E1, 46), 10);
    EXPECT_TRUE(Runner(packets, task).run());
    EXPECT_EQ(ManualClock::current(), 10u);
    EXPECT_EQ(task.framesSeen, 1);
}

TEST_F(TaskRunnerTest, RunForStopsAtTheLimitAndShortensTheLastWait)
{
    ScriptedTask task({300}, ScriptedTask::never);
    // The task runs at 0 and 300; the next 300 ms wait is cut to 200 so that it ends at the 500
    // limit, with the task unfinished.
    EXPECT_FALSE(Runner(packets, task).runFor(500));
    EXPECT_EQ(task.runTimes, (Times{0, 300}));
    EXPECT_EQ(ManualClock::current(), 500u);
}

TEST_F(TaskRunnerTest, RunForReturnsAsSoonAsTheTaskIsFinished)
{
    ScriptedTask task({40}, 2);
    // The task runs at 0 and 40 and finishes on its run at 80, well before the limit.
    EXPECT_TRUE(Runner(packets, task).runFor(500));
    EXPECT_EQ(ManualClock::current(), 80u);
}

TEST_F(TaskRunnerTest, RunForWithoutTimeRunsNothing)
{
    ScriptedTask task({40}, 2);
    // A zero limit returns false without running the task even once.
    EXPECT_FALSE(Runner(packets, task).runFor(0));
    EXPECT_TRUE(task.runTimes.empty());
}

TEST_F(TaskRunnerTest, RunnerDrivesASchedulerOfSeveralTasks)
{
    ScriptedTask a({50}, 2);
    ScriptedTask b({20}, 3);
    CPacketTaskScheduler<ManualClock, IPacketTask*> scheduler;
    scheduler.add(&a);
    scheduler.add(&b);
    // The scheduler is itself the task, and run ends only when both are done: a runs at 0, 50 and
    // 100, b at 0, 20, 40 and 60.
    EXPECT_TRUE(Runner(packets, scheduler).run());
    EXPECT_EQ(a.runTimes, (Times{0, 50, 100}));
    EXPECT_EQ(b.runTimes, (Times{0, 20, 40, 60}));
}

TEST_F(TaskRunnerTest, MemoryInterfaceDeliversQueuedFramesInArrivalOrderAndHonoursInterrupt)
{
    ScriptedTask task({runOnFrameOnly}, ScriptedTask::never);
    // Frame 2 is injected for 100 ms and frame 1 for 40 ms; delivery follows arrival time, not the
    // order of injection.
    packets.inject(testStation, ethernetFrame(testStation, testAdapter, 0x88E1, 46, 2), 100);
    packets.inject(testStation, ethernetFrame(testStation, testAdapter, 0x88E1, 46, 1), 40);
    packets.interrupt();
    // The pending interrupt ends this receive at once, with no frame seen and the clock unchanged.
    EXPECT_FALSE(packets.receive(*task.receiver(), 1000));
    EXPECT_EQ(task.framesSeen, 0);
    EXPECT_EQ(ManualClock::current(), 0u);
    // Frame 1 arrives at 40 and is declined, so the wait runs on to its 50 ms limit.
    EXPECT_FALSE(packets.receive(*task.receiver(), 50));
    EXPECT_EQ(task.framesSeen, 1);
    EXPECT_EQ(ManualClock::current(), 50u);
    task.acceptsFrames = true;
    // Now accepted, frame 2 ends the unlimited wait at 100 and leaves the queue empty.
    EXPECT_TRUE(packets.receive(*task.receiver(), waitWithoutLimit));
    EXPECT_EQ(ManualClock::current(), 100u);
    EXPECT_EQ(packets.queuedFrames(), 0u);
}

} // namespace
