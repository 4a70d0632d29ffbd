#pragma once
// One WARNING line for a G.hn adapter that answers discovery but none of its parameter reads, which is what a
// wrong LCMP password looks like from here. At most one line per adapter per hour, so that an overview polled
// every few seconds does not flood the log; the password itself is never named.

#include "engine/packet/mac_address.h"

#include <chrono>
#include <map>
#include <mutex>
#include <set>

class ParameterReadWarnings {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration interval = std::chrono::hours(1);

    // Warns about each of `devices` not warned about within the last interval.
    void report(const std::set<MacAddress>& devices, Clock::time_point now);

private:
    std::mutex mutex;
    std::map<MacAddress, Clock::time_point> lastWarned;
};
