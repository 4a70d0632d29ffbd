#pragma once
// A millisecond clock that only moves when a test moves it. It has the shape of MSCounter, so it
// can be the clock of CPacketTaskScheduler and CBasicPacketTaskRunner:
//
//     CPacketTaskScheduler<ManualClock, IPacketTask*> scheduler;
//     CBasicPacketTaskRunner<ManualClock> runner(memoryInterface, scheduler);
//
// All instances share one reading (process-wide), so a MemoryPacketInterface in manual mode and
// the scheduler under test see the same time. Call ManualClock::set in each test's set-up.

#include <cstdint>

class ManualClock {
public:
    std::uint32_t now() const { return reading; }

    static void set(std::uint32_t milliseconds) { reading = milliseconds; }
    static void advance(std::uint32_t milliseconds) { reading += milliseconds; }
    static std::uint32_t current() { return reading; }

private:
    static inline std::uint32_t reading = 0;
};
