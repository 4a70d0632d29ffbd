#pragma once
// The server nonces of digest authentication: issued here, each one once, and each request count (nc)
// accepted at most once per nonce.
//
// A nonce is the hexadecimal text of 16 random bytes and an HMAC-SHA-256 over them with a key drawn at start-up,
// so a nonce this process did not issue is recognised without a look-up; it tells nothing else (no time, so
// no uptime). Every issued nonce has an entry holding its issue time and the highest nc accepted with it. The
// table is bounded: when it is full the entry used least recently goes, and a nonce without an entry (expired,
// evicted, or never issued) is refused as stale, so a client simply retries with a fresh one. A nonce can
// therefore never be used with an nc it was used with before.

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>

class DigestNonces {
public:
    // Seconds of a monotonic clock.
    using Clock = std::function<std::uint64_t()>;

    enum class Use {
        accepted, // issued here, alive, and nc above every nc accepted with it before
        stale,    // not issued by this process, expired or evicted: the client should take a fresh nonce
        replayed, // nc not above the highest already accepted with this nonce (nc 0 included)
    };

    DigestNonces(std::size_t capacity, std::uint64_t lifetimeSeconds, Clock clock);

    // False when no key could be drawn; such an instance refuses every nonce.
    bool ready() const { return keyReady; }

    std::string issue();
    // Records `nc` for `nonce` when it is accepted.
    Use use(const std::string& nonce, std::uint32_t nc);

private:
    struct Entry {
        std::uint64_t issuedAt = 0;
        std::uint32_t highestCount = 0;
        std::list<std::string>::iterator recency;
    };

    std::string mac(const unsigned char* data, std::size_t length) const;
    void evictOne();

    std::size_t capacity;
    std::uint64_t lifetime;
    Clock now;
    std::array<unsigned char, 32> key{};
    bool keyReady = false;
    // Keyed by the nonce's random part (binary); most recently used first in `recentlyUsed`.
    std::unordered_map<std::string, Entry> entries;
    std::list<std::string> recentlyUsed;
};

// Seconds of std::chrono::steady_clock.
std::uint64_t steadySeconds();
