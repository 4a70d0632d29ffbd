#pragma once
// Slows password guessing down: counts failed digest checks per client address and, after a few, makes the
// address wait a growing time before its next attempt is checked at all. The server thread never waits for
// it: a request from a waiting address is refused at once (429 with Retry-After). A correct login resets the
// address; other addresses are never affected.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

// These many failures in a row cost nothing; each further one makes the address wait twice as long as the
// one before, from 1 s up to authFailureLongestWait.
constexpr unsigned authFreeFailures = 5;
constexpr std::chrono::seconds authFailureLongestWait{60};
// An address that has not failed for this long starts afresh.
constexpr std::chrono::minutes authFailureMemory{15};
// At most this many addresses are remembered; when full, the one that failed least recently goes.
constexpr std::size_t authFailureTableSize = 4096;

class AuthFailureTracker {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    struct Failure {
        unsigned failures = 0;         // in a row from this address, this one included
        std::uint64_t waitSeconds = 0; // before the address's next attempt is checked (0: none)
    };

    explicit AuthFailureTracker(Clock clock = std::chrono::steady_clock::now);

    // Seconds (rounded up) before an attempt from `address` is checked again; 0 when it may be checked now.
    std::uint64_t secondsToWait(const std::string& address);
    Failure recordFailure(const std::string& address);
    void recordSuccess(const std::string& address);

private:
    struct Entry {
        unsigned failures = 0;
        std::chrono::steady_clock::time_point lastFailure;
        std::chrono::steady_clock::time_point blockedUntil;
    };

    void makeRoom();

    Clock now;
    std::unordered_map<std::string, Entry> entries;
};
