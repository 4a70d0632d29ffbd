// Sequence, selector, failure task and the request/response helper, on the in-memory interface.

#include "engine/tasks/composite_tasks.h"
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
using Log = std::vector<std::string>;

// Each test starts the manual clock at 0, so the absolute times the tests check count from zero.
// The in-memory interface has testStation as its local address.
class CompositeTasksTest : public testing::Test {
protected:
    void SetUp() override { ManualClock::set(0); }
    MemoryPacketInterface packets{{testStation}};
};

// ---- sequence ----

TEST_F(CompositeTasksTest, EmptySequenceIsFinishedAndSuccessful)
{
    // With no tasks added, the sequence is finished and successful at once, and run() asks for no
    // wait.
    CPacketTaskSequence<IPacketTask*> sequence;
    EXPECT_TRUE(sequence.isFinished());
    EXPECT_TRUE(sequence.succeeded());
    EXPECT_EQ(sequence.run(), 0u);
}

TEST_F(CompositeTasksTest, SequenceRunsItsTasksOneAfterTheOther)
{
    Log log;
    ScriptedTask first({10}, 2, true, &log, "first");
    ScriptedTask second({10}, 1, true, &log, "second");
    ScriptedTask third({10}, 1, true, &log, "third");
    CPacketTaskSequence<IPacketTask*> sequence;
    for (ScriptedTask* task : {&first, &second, &third})
        sequence.add(task);
    EXPECT_TRUE(Runner(packets, sequence).run());
    // In the expected log each task's entries stand together and in the order the tasks were
    // added, so no task starts before the one before it has finished.
    EXPECT_EQ(log, (Log{"first", "first", "first", "second", "second", "third", "third"}));
}

TEST_F(CompositeTasksTest, SequenceStopsAtTheFirstFailedTask)
{
    Log log;
    ScriptedTask first({10}, 1, true, &log, "first");
    ScriptedTask second({10}, 1, false, &log, "second");
    ScriptedTask third({10}, 1, true, &log, "third");
    CPacketTaskSequence<IPacketTask*> sequence;
    for (ScriptedTask* task : {&first, &second, &third})
        sequence.add(task);
    EXPECT_FALSE(Runner(packets, sequence).run());
    EXPECT_TRUE(sequence.isFinished());
    EXPECT_FALSE(sequence.succeeded());
    // An empty runTimes shows the third task was never run once the second had failed.
    EXPECT_TRUE(third.runTimes.empty());
}

TEST_F(CompositeTasksTest, SequenceHandsFramesToTheTaskThatIsRunning)
{
    ScriptedTask first({10}, 1);
    ScriptedTask second({runOnFrameOnly}, ScriptedTask::never);
    second.acceptsFrames = true;
    CPacketTaskSequence<IPacketTask*> sequence;
    sequence.add(&first);
    sequence.add(&second);
    const BytesPacket frame(ethernetFrame(testStation, testAdapter, 0x88E1, 46));
    // This first frame reaches only the running first task, which refuses it, so receive returns
    // false.
    EXPECT_FALSE(sequence.receive(testStation, frame)) << "the first task does not accept frames";
    sequence.run();
    ManualClock::advance(10);
    sequence.run(); // first finishes
    // The same frame now goes to the second task, which accepts it. The two framesSeen counts of 1
    // show that each frame reached exactly one task.
    EXPECT_TRUE(sequence.receive(testStation, frame));
    EXPECT_EQ(first.framesSeen, 1);
    EXPECT_EQ(second.framesSeen, 1);
}

// A sequence that adds its next step when the previous one has completed.
class GrowingSequence final : public CPacketTaskSequence<IPacketTask*> {
public:
    // Only step1 is added at construction; step2 is added while the sequence runs.
    explicit GrowingSequence(Log& log) : step1({5}, 1, true, &log, "step1"), step2({5}, 1, true, &log, "step2")
    {
        add(&step1);
    }
    bool isFinished() override
    {
        // advance() runs before completedTasks() is read. Once exactly one task has completed,
        // step2 is added, and the added flag stops it being added again on later calls. step2 has
        // to be added before the base isFinished() runs, or the sequence would end after step1.
        advance();
        if (!added && completedTasks().size() == 1) {
            added = true;
            add(&step2);
        }
        return CPacketTaskSequence<IPacketTask*>::isFinished();
    }

private:
    ScriptedTask step1;
    ScriptedTask step2;
    bool added = false;
};

TEST_F(CompositeTasksTest, DerivedSequenceMayAddStepsWhileRunning)
{
    Log log;
    GrowingSequence sequence(log);
    EXPECT_TRUE(Runner(packets, sequence).run());
    EXPECT_EQ(log, (Log{"step1", "step1", "step2", "step2"}));
}

// ---- selector and failure task ----

int livingTechnologyTasks = 0;

// Stands for the chip-specific task of technology N; records N in the task-specific value.
template <int N>
class TechnologyTask final : public IPacketTask, public IPacketReceiver {
public:
    // Each construction counts one living instance, stores N in chosen and sends one frame at
    // once. A selector that picked no TechnologyTask therefore leaves chosen at 0 and sends
    // nothing.
    TechnologyTask(IPacketInterface& packets, const MacAddress& source, const MacAddress& target, int& chosen)
    {
        ++livingTechnologyTasks;
        chosen = N;
        packets.send(source, BytesPacket(ethernetFrame(target, source, 0x88E1, 46)));
    }
    // The count goes back down on destruction, which lets the tests check that the selector
    // deletes the task it built.
    ~TechnologyTask() override { --livingTechnologyTasks; }
    IPacketReceiver* receiver() override { return this; }
    // Finishes on its first run and asks for no further wait. succeeded() reports the same flag.
    std::uint32_t run() override
    {
        finished = true;
        return 0;
    }
    bool isFinished() override { return finished; }
    bool succeeded() override { return finished; }
    bool receive(const MacAddress&, const IPacket&) override { return false; }

private:
    bool finished = false;
};

using Failure = TPacketTaskFailure<IPacketTask>;
// Shaped like the push-button selector: Thunder's task serves Panther too.
using PushButton = CPacketTaskSelector<IPacketTask, Failure, 3, TechnologyTask<3>, 4, TechnologyTask<3>, 5,
                                       TechnologyTask<5>, -6, Failure, -7, Failure, -8, Failure, -9, Failure>;

TEST_F(CompositeTasksTest, SelectorBuildsTheTaskOfTheFirstMatchingTechnology)
{
    // Technology 4 maps to TechnologyTask<3>, so its expected chosen value is 3. Within the inner
    // scope exactly one task is alive, and none is left once the selector is destroyed.
    for (auto [technology, expected] : {std::pair{3, 3}, std::pair{4, 3}, std::pair{5, 5}}) {
        int chosen = 0;
        {
            PushButton selector(technology, packets, testStation, testAdapter, chosen);
            EXPECT_EQ(selector.technology(), technology);
            EXPECT_TRUE(Runner(packets, selector).run());
            EXPECT_EQ(livingTechnologyTasks, 1);
        }
        EXPECT_EQ(chosen, expected) << technology;
        EXPECT_EQ(livingTechnologyTasks, 0) << "the selector deletes its task";
    }
}

TEST_F(CompositeTasksTest, SelectorForAnUnsupportedTechnologyFailsAtOnceWithoutSending)
{
    // 7, 1, 0 and 6 are not in PushButton's list, and -6 is listed with Failure. Every one of them
    // must fail on its first run with no frame sent and the clock still at 0.
    for (int technology : {7, 1, 0, 6, -6}) {
        int chosen = 0;
        PushButton selector(technology, packets, testStation, testAdapter, chosen);
        EXPECT_FALSE(selector.isFinished());
        EXPECT_FALSE(Runner(packets, selector).run()) << technology;
        EXPECT_TRUE(selector.isFinished());
        EXPECT_EQ(chosen, 0);
    }
    EXPECT_TRUE(packets.sentFrames().empty());
    EXPECT_EQ(ManualClock::current(), 0u);
}

TEST_F(CompositeTasksTest, FailureTaskIgnoresFramesAndFailsAtItsFirstRun)
{
    // A failure task refuses frames, is unfinished until its first run, asks for no wait, and
    // afterwards is finished and unsuccessful.
    Failure failure;
    EXPECT_FALSE(
        failure.receiver()->receive(testStation, BytesPacket(ethernetFrame(testStation, testAdapter, 0x88E1, 46))));
    EXPECT_FALSE(failure.isFinished());
    EXPECT_EQ(failure.run(), 0u);
    EXPECT_TRUE(failure.isFinished());
    EXPECT_FALSE(failure.succeeded());
}

// ---- request/response helper ----

constexpr std::uint16_t pingType = 0x88E1;
constexpr std::uint8_t pingRequest = 1;
constexpr std::uint8_t pingConfirm = 2;

// Decodes the test protocol: byte 14 request/confirm, byte 15 status.
class PingDispatcher : public IPacketDispatcher {
public:
    virtual ~PingDispatcher() = default;
    // Frames shorter than 16 bytes, or whose big-endian type in bytes 12 and 13 is not pingType,
    // are refused. Every ping frame is claimed, requests included. Only a confirmation reaches
    // onConfirm, with the sender from bytes 6 to 11 and the status from byte 15.
    bool dispatch(const MacAddress& interfaceAddress, const IPacket& frame) override
    {
        if (frame.size() < 16 || ((frame.data()[12] << 8) | frame.data()[13]) != pingType)
            return false;
        if (frame.data()[14] == pingConfirm)
            onConfirm(interfaceAddress, MacAddress::fromBytes(frame.data() + 6), frame.data()[15]);
        return true;
    }
    virtual void onConfirm(const MacAddress&, const MacAddress&, std::uint8_t) {}
};

// The helper calls sendRequest according to the total and retry times until acceptAnswer is
// called. onConfirm decides which confirmations count.
class PingTask final : public CPacketTaskRequestResponseHelper<PingDispatcher> {
public:
    PingTask(IPacketInterface& packetInterface, const MacAddress& sourceAddress, const MacAddress& targetAddress,
             std::uint32_t totalMs, std::uint32_t retryMs)
        : CPacketTaskRequestResponseHelper<PingDispatcher>(totalMs, retryMs), packets(packetInterface),
          source(sourceAddress), target(targetAddress)
    {}

private:
    void sendRequest() override
    {
        Bytes request = ethernetFrame(target, source, pingType, 46, 0);
        request[14] = pingRequest;
        packets.send(source, BytesPacket(request));
    }
    // All three checks must hold: the local interface, the sender and status 0. Each answer in
    // AnswersThatDoNotMatchChangeNothing breaks exactly one of them.
    void onConfirm(const MacAddress& interfaceAddress, const MacAddress& from, std::uint8_t status) override
    {
        if (interfaceAddress == source && from == target && status == 0)
            acceptAnswer();
    }

    IPacketInterface& packets;
    MacAddress source;
    MacAddress target;
};

Bytes confirmation(const MacAddress& from, std::uint8_t status)
{
    // Addressed to testStation and sent from the given address, with the type byte and status set
    // in the ping layout.
    Bytes answer = ethernetFrame(testStation, from, pingType, 46, 0);
    answer[14] = pingConfirm;
    answer[15] = status;
    return answer;
}

struct RetryCase {
    std::uint32_t total;
    std::uint32_t retry;
    std::size_t sends;
};

class RequestResponseRetries : public CompositeTasksTest, public testing::WithParamInterface<RetryCase> {};

// The expected send times are i times the retry interval, with a retry of 0 spaced as 1 ms. Total
// 1500, retry 500 sends at 0, 500 and 1000. Total 120, retry 50 sends only at 0 and 50. Total 40,
// retry 50 sends nothing. Total 3, retry 0 sends at 0, 1 and 2.
TEST_P(RequestResponseRetries, WithoutAnAnswerSendsTotalOverRetryTimesThenFails)
{
    const RetryCase& c = GetParam();
    PingTask task(packets, testStation, testAdapter, c.total, c.retry);
    EXPECT_FALSE(Runner(packets, task).run());
    ASSERT_EQ(packets.sentFrames().size(), c.sends);
    for (std::size_t i = 0; i < c.sends; ++i)
        EXPECT_EQ(packets.sentFrames()[i].atMs, i * std::max<std::uint32_t>(c.retry, 1));
}

INSTANTIATE_TEST_SUITE_P(TotalAndRetry, RequestResponseRetries,
                         testing::Values(RetryCase{100, 50, 2}, RetryCase{1500, 500, 3}, RetryCase{120, 50, 2},
                                         RetryCase{40, 50, 0}, RetryCase{3, 0, 3}),
                         [](const auto& caseInfo) {
                             // Builds each case's name, such as "Total1500Retry500". The names
                             // stay unique because no two cases share both numbers.
                             return "Total" + std::to_string(caseInfo.param.total) + "Retry" +
                                    std::to_string(caseInfo.param.retry);
                         });

TEST_F(CompositeTasksTest, AnswerAfterTheFirstSendFinishesWithoutASecond)
{
    // Each request is answered with a good confirmation 10 ms later. The task ends at 10 ms after
    // one send, before the 50-ms retry falls due.
    packets.setResponder([](const SentFrame&) {
        return std::vector<ScriptedAnswer>{{confirmation(testAdapter, 0), 10}};
    });
    PingTask task(packets, testStation, testAdapter, 100, 50);
    EXPECT_TRUE(Runner(packets, task).run());
    EXPECT_EQ(packets.sentFrames().size(), 1u);
    EXPECT_EQ(ManualClock::current(), 10u);
}

TEST_F(CompositeTasksTest, AnswersThatDoNotMatchChangeNothing)
{
    // A second local address lets the third answer arrive on an interface other than the task's
    // own.
    const MacAddress otherInterface{{0x02, 0, 0, 0, 0, 0x09}};
    packets.setLocalAddresses({testStation, otherInterface});
    packets.setResponder([&otherInterface](const SentFrame&) {
        return std::vector<ScriptedAnswer>{
            {confirmation(testAdapter, 1), 5, std::nullopt},   // error status
            {confirmation(testStation, 0), 6, std::nullopt},   // from another device
            {confirmation(testAdapter, 0), 7, otherInterface}, // on another interface
        };
    });
    PingTask task(packets, testStation, testAdapter, 100, 50);
    // No answer is accepted, so the task runs its whole 100 ms, sends at 0 and 50, and fails.
    EXPECT_FALSE(Runner(packets, task).run());
    EXPECT_EQ(packets.sentFrames().size(), 2u);
}

TEST_F(CompositeTasksTest, WithoutATotalTimeTheRequestRepeatsUntilAnswered)
{
    int requests = 0;
    packets.setResponder([&requests](const SentFrame&) {
        // The first three requests get no answer and the fourth is confirmed 1 ms later. With no
        // total time the requests repeat every 500 ms, so they go out at 0, 500, 1000 and 1500 and
        // the task ends at 1501.
        return ++requests < 4 ? std::vector<ScriptedAnswer>{}
                              : std::vector<ScriptedAnswer>{{confirmation(testAdapter, 0), 1}};
    });
    PingTask task(packets, testStation, testAdapter, 0, 500);
    EXPECT_TRUE(Runner(packets, task).run());
    EXPECT_EQ(packets.sentFrames().size(), 4u);
    EXPECT_EQ(ManualClock::current(), 1501u);
}

TEST_F(CompositeTasksTest, RequestResponseTasksRunSideBySideUnderAScheduler)
{
    const MacAddress secondAdapter{{0x02, 0, 0, 0, 0, 0x03}};
    packets.setResponder([](const SentFrame& sent) {
        // The target is the destination address in the first six bytes of the sent frame.
        // testAdapter answers at 30 ms and the second adapter at 70 ms.
        const MacAddress target = MacAddress::fromBytes(sent.bytes.data());
        return std::vector<ScriptedAnswer>{{confirmation(target, 0), target == testAdapter ? 30u : 70u}};
    });
    PingTask first(packets, testStation, testAdapter, 1500, 500);
    PingTask second(packets, testStation, secondAdapter, 1500, 500);
    CPacketTaskScheduler<ManualClock, IPacketTask*> scheduler;
    scheduler.add(&first);
    scheduler.add(&second);
    EXPECT_TRUE(Runner(packets, scheduler).run());
    // One send each and an end at 70 ms show that both tasks were in flight at once; one after the
    // other they would not both have been answered within 70 ms of the start.
    EXPECT_EQ(packets.sentFrames().size(), 2u);
    EXPECT_EQ(ManualClock::current(), 70u);
}

} // namespace
