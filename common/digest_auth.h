#pragma once
// HTTP digest authentication (RFC 7616, qop "auth", algorithms SHA-256 and MD5) of the protected endpoints,
// checked by the project itself on top of libmicrohttpd's request handling.
//
// libmicrohttpd's own digest code (Debian 12 ships 0.9.75) cannot be used for it: it derives the nonce from the
// second, the method, the URI, the realm and one per-process seed, so a challenge within the same second hands
// out the nonce already in use again and resets its request count, which lets a captured header be replayed; it
// accepts nc 0, does not compare the opaque value, treats an unknown algorithm as MD5, and reads an empty realm
// parameter as a missing one, so an empty realm locks every client out. Here the nonces come from
// DigestNonces (random, never issued twice, each nc accepted once), the digests from common/crypto, and every
// parameter is checked.

#include "common/auth_failure_tracker.h"
#include "common/digest_nonces.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct DigestSettings {
    std::string user;
    std::string password;
    std::string realm;
    // Precomputed H(user:realm:password) as hexadecimal text: 32 digits for MD5, 64 for SHA-256.
    std::string ha1;
};

enum class DigestAlgorithm { md5, sha256 };

struct DigestVerdict {
    bool accepted = false;
    // The credentials were right but the nonce may not be used (expired, evicted, unknown, or its nc already
    // seen): the challenge says stale=true so that the client retries with a fresh nonce without asking anew.
    bool stale = false;
    // Not checked: the client address failed too often and must wait this many seconds.
    std::uint64_t waitSeconds = 0;
    // Credentials were sent and were wrong (or unreadable): counted against the client address.
    bool failed = false;
    AuthFailureTracker::Failure failure;
    std::string user; // the user name the failed credentials named
};

// A nonce is valid this long after it was issued.
constexpr std::uint64_t digestNonceLifetimeSeconds = 300;
// At most this many nonces are remembered; the least recently used goes first.
constexpr std::size_t digestNonceTableSize = 1024;

class DigestAuthenticator {
public:
    explicit DigestAuthenticator(const DigestSettings& settings, DigestNonces::Clock clock = steadySeconds,
                                 AuthFailureTracker::Clock failureClock = std::chrono::steady_clock::now);

    // True when a user and a password or HA1 are set: only then is anything checked.
    bool configured() const { return !user.empty() && (!password.empty() || !ha1.empty()); }
    bool ready() const { return nonces.ready(); }

    // Checks the Authorization header (null when absent) of a request with `method` for `target` (the request
    // target exactly as the request line names it, query included) from the client address (group) `client`.
    // A wrong user name and a wrong password take the same steps: the digest is always computed and compared.
    DigestVerdict verify(const std::string& method, const std::string& target, const char* authorization,
                         const std::string& client = "");

    // The WWW-Authenticate values of a new challenge, one per offered algorithm, preferred first (one nonce).
    std::vector<std::string> challenges(bool stale);

    // The algorithms the configured secret can check: both with a password, the HA1's own with an HA1.
    std::vector<DigestAlgorithm> algorithms() const;

private:
    // The digest check alone, without the failure count.
    DigestVerdict check(const std::string& method, const std::string& target, const char* authorization);
    std::optional<std::string> expectedResponse(DigestAlgorithm algorithm, const std::string& method,
                                                const std::string& uri, const std::string& nonce, const std::string& nc,
                                                const std::string& cnonce) const;

    std::string user;
    std::string password;
    std::string realm;
    std::string ha1;
    DigestNonces nonces;
    AuthFailureTracker failures;
};

// Hexadecimal text (lower case) of the digest of `text`.
std::string digestHex(DigestAlgorithm algorithm, const std::string& text);

// The fixed opaque value sent with every challenge and required back.
extern const char* const digestOpaque;
