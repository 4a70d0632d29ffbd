/*
 * Counts lines per call site in windows that begin at that site's first line after its previous
 * window ran out, so each site's windows follow its own timing rather than one shared clock.
 */
#include "common/log_burst_limiter.h"

LogBurstLimiter::LogBurstLimiter(std::size_t linesPerWindow, std::chrono::steady_clock::duration windowLength,
                                 Clock clock)
    : limit(linesPerWindow), window(windowLength), now(std::move(clock))
{}

LogBurstLimiter::Verdict LogBurstLimiter::admit(const char* sourceFile, int line)
{
    const auto time = now();
    const auto [found, fresh] = sites.try_emplace({sourceFile, line}, Site{time, 0, 0});
    Site& site = found->second;
    Verdict verdict;
    if (!fresh && time - site.windowStart >= window) {
        verdict.suppressedBefore = site.suppressed;
        site = Site{time, 0, 0};
    }
    if (site.written < limit) {
        ++site.written;
        return verdict;
    }
    ++site.suppressed;
    verdict.write = false;
    return verdict;
}
