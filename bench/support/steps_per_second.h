#pragma once
// The timing loop of the throughput benchmarks: a step is called in batches, so that reading the clock costs
// little against the work measured, until the time is used up.

#include <chrono>
#include <cstdint>

// Calls `step` in batches of `batch` for at least `seconds` (one batch at the least); returns the calls per second.
template <typename Step>
double stepsPerSecond(double seconds, int batch, Step&& step)
{
    using Clock = std::chrono::steady_clock;
    std::uint64_t steps = 0;
    const Clock::time_point start = Clock::now();
    std::chrono::duration<double> elapsed{};
    do {
        for (int i = 0; i < batch; ++i)
            step();
        steps += static_cast<std::uint64_t>(batch);
        elapsed = Clock::now() - start;
    } while (elapsed.count() < seconds);
    return static_cast<double>(steps) / elapsed.count();
}
