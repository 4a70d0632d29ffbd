// The millisecond scheduler on a manual clock.

#include "engine/tasks/task_scheduler.h"
#include "support/manual_clock.h"
#include "tests/engine/task_test_helpers.h"
#include "tests/engine/test_frames.h"

#include <gtest/gtest.h>

namespace {

using namespace packettest;
using Scheduler = CPacketTaskScheduler<ManualClock, IPacketTask*>;
using Times = std::vector<std::uint32_t>;

class TaskSchedulerTest : public testing::Test {
protected:
    // Starting at 1000 keeps run times apart from zero; at turns an offset into a clock reading.
    void SetUp() override { ManualClock::set(1000); }
    static std::uint32_t at(std::uint32_t offset) { return 1000 + offset; }
    const BytesPacket frame{ethernetFrame(testStation, testAdapter, 0x88E1, 46)};
};

TEST_F(TaskSchedulerTest, WithoutTasksItIsFinishedAndSuccessfulAtOnce)
{
    Scheduler scheduler;
    EXPECT_TRUE(scheduler.isFinished());
    EXPECT_TRUE(scheduler.succeeded());
    // With no tasks, run returns 0.
    EXPECT_EQ(scheduler.run(), 0u);
}

TEST_F(TaskSchedulerTest, RunsDueTasksAndReturnsTheTimeToTheNextOne)
{
    ScriptedTask a({50, 50}, ScriptedTask::never);
    ScriptedTask b({20, 20}, ScriptedTask::never);
    Scheduler scheduler;
    scheduler.add(&a);
    scheduler.add(&b);
    // Both tasks run at once, and b, due at 20, is the next one.
    EXPECT_EQ(scheduler.run(), 20u);
    ManualClock::advance(20);
    EXPECT_EQ(scheduler.run(), 20u); // B again in 20, A in 30
    EXPECT_EQ(a.runTimes, Times{at(0)});
    EXPECT_EQ(b.runTimes, (Times{at(0), at(20)}));
    ManualClock::advance(20);
    EXPECT_EQ(scheduler.run(), 10u); // B ran at 40, A is due at 50
    ManualClock::advance(10);
    // At 50 a is due again and runs, so its delay counts from its own last run.
    scheduler.run();
    EXPECT_EQ(a.runTimes, (Times{at(0), at(50)}));
}

TEST_F(TaskSchedulerTest, ALateTaskCountsItsNextDelayFromWhenItWasDue)
{
    ScriptedTask task({100, 100}, ScriptedTask::never);
    Scheduler scheduler;
    scheduler.add(&task);
    EXPECT_EQ(scheduler.run(), 100u);
    ManualClock::advance(105);
    // The task was due at 100 but ran at 105; its next run is due at 200, so 95 ms away, not 100.
    EXPECT_EQ(scheduler.run(), 95u);
}

TEST_F(TaskSchedulerTest, AcceptedFrameMakesThatTaskDueAndOthersOnlyAge)
{
    ScriptedTask waiting({50}, ScriptedTask::never);
    ScriptedTask listening({80}, ScriptedTask::never);
    listening.acceptsFrames = true;
    Scheduler scheduler;
    scheduler.add(&waiting);
    scheduler.add(&listening);
    scheduler.run();
    ManualClock::advance(10);
    // At 10 ms waiting is offered the frame but declines it; listening accepts, so the scheduler
    // returns true.
    EXPECT_TRUE(scheduler.receive(testStation, frame));
    EXPECT_EQ(waiting.framesSeen, 1);
    // listening runs at once at 10 instead of 80, while waiting stays due at 50, 40 ms away.
    EXPECT_EQ(scheduler.run(), 40u);
    EXPECT_EQ(listening.runTimes, (Times{at(0), at(10)}));
    EXPECT_EQ(waiting.runTimes, Times{at(0)});
}

TEST_F(TaskSchedulerTest, EveryActiveTaskSeesEveryFrame)
{
    ScriptedTask first({50}, ScriptedTask::never);
    ScriptedTask second({50}, ScriptedTask::never);
    first.acceptsFrames = true;
    second.acceptsFrames = true;
    Scheduler scheduler;
    scheduler.add(&first);
    scheduler.add(&second);
    // The second task is offered the frame even though the first has already accepted it.
    EXPECT_TRUE(scheduler.receive(testStation, frame));
    EXPECT_EQ(first.framesSeen, 1);
    EXPECT_EQ(second.framesSeen, 1);
}

TEST_F(TaskSchedulerTest, FrameNobodyAcceptsIsNotAccepted)
{
    ScriptedTask task({50}, ScriptedTask::never);
    Scheduler scheduler;
    scheduler.add(&task);
    EXPECT_FALSE(scheduler.receive(testStation, frame));
}

TEST_F(TaskSchedulerTest, OneFailedTaskMakesTheSchedulerFailWhateverTheOrder)
{
    for (std::size_t failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(failing);
        // Each task finishes on its second run; only the one at index failing finishes with false.
        ScriptedTask tasks[3] = {{{10}, 1, failing != 0}, {{20}, 1, failing != 1}, {{30}, 1, failing != 2}};
        Scheduler scheduler;
        for (ScriptedTask& task : tasks)
            scheduler.add(&task);
        std::uint32_t delay = scheduler.run();
        // The loop advances the clock by each returned delay; ten rounds are a cap, more than the
        // three tasks need to finish by 30 ms.
        for (int round = 0; round < 10 && !scheduler.isFinished(); ++round) {
            ManualClock::advance(delay);
            delay = scheduler.run();
        }
        EXPECT_TRUE(scheduler.isFinished());
        EXPECT_FALSE(scheduler.succeeded());
        ASSERT_EQ(scheduler.finishedTasks().size(), 3u);
        // The failed task comes first whichever position it was added in.
        EXPECT_EQ(scheduler.finishedTasks().front(), &tasks[failing]) << "failed tasks lead the finished list";
    }
}

TEST_F(TaskSchedulerTest, IsSuccessfulOnlyOnceEveryTaskHasFinishedWell)
{
    ScriptedTask quick({0}, 1);
    ScriptedTask slow({30}, 1);
    Scheduler scheduler;
    scheduler.add(&quick);
    scheduler.add(&slow);
    // The first run runs both tasks; quick returned 0, so the second run at the same time finishes
    // it, while slow waits until 30.
    scheduler.run();
    scheduler.run();
    EXPECT_FALSE(scheduler.isFinished());
    EXPECT_FALSE(scheduler.succeeded());
    ManualClock::advance(30);
    scheduler.run();
    EXPECT_TRUE(scheduler.isFinished());
    EXPECT_TRUE(scheduler.succeeded());
}

TEST_F(TaskSchedulerTest, TaskAddedLaterIsDueAtOnce)
{
    ScriptedTask first({100}, ScriptedTask::never);
    ScriptedTask later({100}, ScriptedTask::never);
    Scheduler scheduler;
    scheduler.add(&first);
    scheduler.run();
    ManualClock::advance(30);
    scheduler.add(&later);
    // later, added at 30, runs at once; first is still due at 100, 70 ms away.
    EXPECT_EQ(scheduler.run(), 70u);
    EXPECT_EQ(later.runTimes, Times{at(30)});
}

TEST_F(TaskSchedulerTest, TaskWaitingOnlyForAFrameIsNotRunUntilOneArrives)
{
    // After the first delay of 10 the task asks for runOnFrameOnly, and the scheduler must keep
    // returning that value while no frame arrives.
    ScriptedTask task({10, runOnFrameOnly}, ScriptedTask::never);
    task.acceptsFrames = true;
    Scheduler scheduler;
    scheduler.add(&task);
    scheduler.run();
    ManualClock::advance(15); // late: its next delay must not wrap round to "due at once"
    EXPECT_EQ(scheduler.run(), runOnFrameOnly);
    ManualClock::advance(100000);
    EXPECT_EQ(scheduler.run(), runOnFrameOnly);
    // Only the runs at 0 and at 15 are recorded; 100000 ms later the task still has not run.
    EXPECT_EQ(task.runTimes.size(), 2u);
    // The accepted frame makes the task due, so the next scheduler run runs it a third time.
    EXPECT_TRUE(scheduler.receive(testStation, frame));
    scheduler.run();
    EXPECT_EQ(task.runTimes.size(), 3u);
}

TEST_F(TaskSchedulerTest, KeepsTimeAcrossTheWrapOfTheClock)
{
    // 16 ms before the 32-bit clock wraps.
    ManualClock::set(0xFFFFFFF0u);
    ScriptedTask task({50, 50}, ScriptedTask::never);
    Scheduler scheduler;
    scheduler.add(&task);
    EXPECT_EQ(scheduler.run(), 50u);
    ManualClock::advance(50);
    EXPECT_EQ(scheduler.run(), 50u);
    // 0xFFFFFFF0 plus 50 wraps to 0x22, and the delay returned is still 50.
    EXPECT_EQ(task.runTimes, (Times{0xFFFFFFF0u, 0x22u}));
}

} // namespace
