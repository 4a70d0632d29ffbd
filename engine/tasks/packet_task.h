#pragma once
// A packet task: sends frames when run, reacts to frames it receives, and knows when it is
// finished and whether it succeeded. Tasks never block; a runner or a scheduler drives them.

#include "engine/tasks/packet_receiver.h"

#include <cstdint>

// Result of `IPacketTask::run`: run again only when a frame the task accepts arrives.
inline constexpr std::uint32_t runOnFrameOnly = 0xFFFFFFFFu;

class IPacketTask {
public:
    // The receiver that gets every frame arriving while this task runs.
    virtual IPacketReceiver* receiver() = 0;
    // Does the next step; returns the milliseconds after which the task wants `run` again
    // (0: at once; `runOnFrameOnly`: when a frame it accepts arrives).
    virtual std::uint32_t run() = 0;
    virtual bool isFinished() = 0;
    // Meaningful once finished: the task reached its goal.
    virtual bool succeeded() = 0;
    virtual ~IPacketTask() = default;
};
