#include "engine/monitor/aged.h"

std::uint64_t nextObservationVersion()
{
    // Monitors run on one thread at a time each; a counter per thread keeps versions unique
    // without a lock.
    thread_local std::uint64_t counter = 0;
    return ++counter;
}
