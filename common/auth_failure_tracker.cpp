/*
 * Tracks failed authentications per address and makes each repeat offender wait longer.
 * recordFailure counts failures and sets a block time, secondsToWait reports what remains of it,
 * and recordSuccess forgets the address. An entry whose last failure is older than
 * authFailureMemory counts as absent. The table is capped at authFailureTableSize by evicting the
 * address that failed longest ago.
 */
#include "common/auth_failure_tracker.h"

#include <algorithm>

namespace {

std::chrono::seconds waitAfter(unsigned failures)
{
    // Past the free failures the wait doubles: failure authFreeFailures+1 waits 1 s, +3 waits 4 s,
    // up to authFailureLongestWait. The 16 cap keeps the shift in range.
    if (failures <= authFreeFailures)
        return std::chrono::seconds(0);
    const unsigned doublings = std::min(failures - authFreeFailures - 1, 16u);
    return std::min(std::chrono::seconds(1u << doublings), authFailureLongestWait);
}

std::uint64_t roundedUpSeconds(std::chrono::steady_clock::duration left)
{
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(left).count();
    // Rounds partial seconds up, so 1001 ms left reports 2 s and a block that has passed reports
    // 0.
    return millis <= 0 ? 0 : static_cast<std::uint64_t>((millis + 999) / 1000);
}

} // namespace

AuthFailureTracker::AuthFailureTracker(Clock clock) : now(std::move(clock)) {}

std::uint64_t AuthFailureTracker::secondsToWait(const std::string& address)
{
    const auto found = entries.find(address);
    if (found == entries.end())
        return 0;
    const auto time = now();
    if (time - found->second.lastFailure >= authFailureMemory) {
        entries.erase(found);
        return 0;
    }
    return roundedUpSeconds(found->second.blockedUntil - time);
}

AuthFailureTracker::Failure AuthFailureTracker::recordFailure(const std::string& address)
{
    const auto time = now();
    auto found = entries.find(address);
    // A stale entry restarts the count at one.
    if (found != entries.end() && time - found->second.lastFailure >= authFailureMemory) {
        entries.erase(found);
        found = entries.end();
    }
    if (found == entries.end()) {
        makeRoom();
        found = entries.emplace(address, Entry{}).first;
    }
    Entry& entry = found->second;
    ++entry.failures;
    entry.lastFailure = time;
    const auto wait = waitAfter(entry.failures);
    entry.blockedUntil = time + wait;
    return {entry.failures, static_cast<std::uint64_t>(wait.count())};
}

void AuthFailureTracker::recordSuccess(const std::string& address)
{
    entries.erase(address);
}

void AuthFailureTracker::makeRoom()
{
    if (entries.size() < authFailureTableSize)
        return;
    const auto oldest = std::min_element(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        return a.second.lastFailure < b.second.lastFailure;
    });
    entries.erase(oldest);
}
