#pragma once
// A scripted task for the scheduler, runner and composite task tests. Time is ManualClock's.

#include "engine/tasks/packet_task.h"
#include "support/manual_clock.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace packettest {

class ScriptedTask final : public IPacketTask, public IPacketReceiver {
public:
    static constexpr std::size_t never = std::numeric_limits<std::size_t>::max();

    // `run` returns the delays in turn (the last one again once they are used up) and finishes the
    // task at run number `runsToFinish` (counting from 0) instead, with result `succeeds`.
    ScriptedTask(std::vector<std::uint32_t> delaysToReturn, std::size_t runsToFinish, bool succeeds = true,
                 std::vector<std::string>* sharedLog = nullptr, std::string taskName = {})
        : delays(std::move(delaysToReturn)), finishAt(runsToFinish), success(succeeds), log(sharedLog),
          name(std::move(taskName))
    {}

    IPacketReceiver* receiver() override { return this; }

    std::uint32_t run() override
    {
        runTimes.push_back(ManualClock::current());
        if (log != nullptr)
            log->push_back(name);
        if (runTimes.size() - 1 >= finishAt) {
            finished = true;
            return 0;
        }
        const std::size_t index = std::min(runTimes.size() - 1, delays.size() - 1);
        return delays.empty() ? 0 : delays[index];
    }

    bool isFinished() override { return finished; }
    bool succeeded() override { return finished && success; }

    bool receive(const MacAddress&, const IPacket&) override
    {
        ++framesSeen;
        if (finishOnFrame)
            finished = true;
        return acceptsFrames;
    }

    std::vector<std::uint32_t> runTimes;
    int framesSeen = 0;
    bool acceptsFrames = false;
    bool finishOnFrame = false;

private:
    std::vector<std::uint32_t> delays;
    std::size_t finishAt;
    bool success;
    bool finished = false;
    std::vector<std::string>* log;
    std::string name;
};

} // namespace packettest
