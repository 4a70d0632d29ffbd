// The digest check on its own, with a clock the test sets: nonce lifetime, the bounded nonce table, and the
// request counts.

#include "common/digest_auth.h"

#include "support/http_client.h"

#include <gtest/gtest.h>

#include <set>

namespace {

const char* const path = "/deviceapi/v0/LedSettingsSet";

class DigestAuthTest : public ::testing::Test {
protected:
    DigestAuthenticator make(const DigestSettings& settings)
    {
        return DigestAuthenticator(settings, [this] { return seconds; });
    }

    // The Authorization value (without the header name) answering `challenge` with the password.
    static std::string credentials(const std::string& challenge, const std::string& nc = "00000001",
                                   const std::string& password = "s3cret")
    {
        // digestAuthorization builds a whole header line for user admin answering with POST to
        // `path` and count `nc`. Cutting off the prefix by its own length leaves only the value,
        // which is what verify reads.
        const std::string header = digestAuthorization(challenge, "admin", password, "POST", path, nc);
        return header.substr(std::string("Authorization: ").size());
    }

    // This is the nonce clock in seconds. It starts at 1000, and tests push it forward to cross
    // the nonce lifetime.
    std::uint64_t seconds = 1000;
};

TEST_F(DigestAuthTest, NonceExpiresAfterItsLifetimeAndIsThenStale)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    const std::string challenge = authenticator.challenges(false).front();
    // This is exactly the lifetime after issue, and the answer below is still accepted, so the
    // limit is inclusive: a nonce issued at 1000 is good through 1000 + lifetime and stale from
    // one second later.
    seconds += digestNonceLifetimeSeconds;
    EXPECT_TRUE(authenticator.verify("POST", path, credentials(challenge, "00000001").c_str()).accepted);
    seconds += 1;
    const DigestVerdict late = authenticator.verify("POST", path, credentials(challenge, "00000002").c_str());
    EXPECT_FALSE(late.accepted);
    EXPECT_TRUE(late.stale);
    // A wrong password with an expired nonce is a plain refusal: stale only tells a client with the right one.
    EXPECT_FALSE(authenticator.verify("POST", path, credentials(challenge, "00000003", "wrong").c_str()).stale);
    // After a stale verdict the server answers with challenges(true), whose challenge carries
    // stale=true with a new nonce.
    EXPECT_NE(authenticator.challenges(true).front().find(", stale=true"), std::string::npos);
}

TEST_F(DigestAuthTest, NoncesAreNeverIssuedTwice)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    std::set<std::string> nonces;
    // 2000 successive challenges go into a set, and a set size of 2000 means no nonce came twice.
    for (int i = 0; i < 2000; ++i)
        nonces.insert(challengeParameter(authenticator.challenges(false).front(), "nonce"));
    EXPECT_EQ(nonces.size(), 2000u);
}

// Once digestNonceTableSize newer nonces have been issued, the used oldest nonce is out of the
// bounded table. An answer to it is then refused as stale, and even its once-accepted count cannot
// be replayed.
TEST_F(DigestAuthTest, EvictedNonceIsStaleNeverReusable)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    const std::string oldest = authenticator.challenges(false).front();
    EXPECT_TRUE(authenticator.verify("POST", path, credentials(oldest, "00000001").c_str()).accepted);
    // Each challenge adds a nonce that is never used, so `oldest`, last used before all of them,
    // becomes the entry to drop.
    for (std::size_t i = 0; i < digestNonceTableSize; ++i)
        authenticator.challenges(false);
    const DigestVerdict evicted = authenticator.verify("POST", path, credentials(oldest, "00000002").c_str());
    EXPECT_FALSE(evicted.accepted);
    EXPECT_TRUE(evicted.stale);
    EXPECT_FALSE(authenticator.verify("POST", path, credentials(oldest, "00000001").c_str()).accepted);
}

// Eviction follows last use, not issue order: `busy` keeps being accepted while twice the table
// size of newer, idle nonces is issued.
TEST_F(DigestAuthTest, RecentlyUsedNonceOutlivesNewerIdleOnes)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    const std::string busy = authenticator.challenges(false).front();
    unsigned count = 0;
    for (std::size_t i = 0; i < 2 * digestNonceTableSize; ++i) {
        authenticator.challenges(false);
        // `busy` is used every quarter table; with a table of 8 that is at i = 0, 2, 4, …, so only
        // a quarter table of newer nonces arrives between uses. The table size must be at least 4,
        // or this modulo divides by zero.
        if (i % (digestNonceTableSize / 4) == 0) {
            char nc[9];
            // nc is eight lowercase hex digits, and the buffer of 9 holds them plus the
            // terminator. ++count gives 00000001, 00000002, …, so every use of the nonce has a
            // higher count.
            std::snprintf(nc, sizeof nc, "%08x", ++count);
            EXPECT_TRUE(authenticator.verify("POST", path, credentials(busy, nc).c_str()).accepted) << i;
        }
    }
}

struct AlgorithmCase {
    // The server's digest settings; the fourth member is the precomputed hash of
    // "user:realm:password", and it is empty when a password is given.
    DigestSettings settings;
    // The algorithm parameters expected in the challenges, in the order challenges() returns them.
    std::vector<std::string> offered;
};

// A plain password can answer both algorithms, with SHA-256 offered before MD5. A stored MD5 or
// SHA-256 hash of "admin:plc:s3cret" gets only a challenge of its own algorithm.
TEST_F(DigestAuthTest, OffersTheAlgorithmsItsSecretCanCheck)
{
    const AlgorithmCase cases[] = {
        {{"admin", "s3cret", "plc", ""}, {"SHA-256", "MD5"}},
        {{"admin", "", "plc", md5Hex("admin:plc:s3cret")}, {"MD5"}},
        {{"admin", "", "plc", sha256Hex("admin:plc:s3cret")}, {"SHA-256"}},
    };
    for (const AlgorithmCase& c : cases) {
        DigestAuthenticator authenticator = make(c.settings);
        std::vector<std::string> offered;
        // The challenges share one nonce, so each answer takes the next count.
        for (const std::string& challenge : authenticator.challenges(false)) {
            offered.push_back(challengeParameter(challenge, "algorithm"));
            // The count is built as "0000000" plus the position: 00000001, 00000002. This holds
            // only while there are fewer than ten challenges.
            const std::string nc = "0000000" + std::to_string(offered.size());
            EXPECT_TRUE(authenticator.verify("POST", path, credentials(challenge, nc).c_str()).accepted) << challenge;
        }
        EXPECT_EQ(offered, c.offered);
    }
}

// A missing header, the Basic scheme, a userhash parameter, and a repeated nc parameter are all
// refused. The nonce is fresh, so none of them is marked stale.
TEST_F(DigestAuthTest, MissingOrForeignHeadersAreRefusedWithoutStale)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    // back() takes the last challenge, which with a password is MD5 by the order checked above.
    // The count is the default 00000001.
    const std::string valid = credentials(authenticator.challenges(false).back());
    for (const std::string& header :
         {std::string(), std::string("Basic YWRtaW46czNjcmV0"), valid + ", userhash=true", valid + ", nc=00000002"}) {
        // The empty string stands for a request without an Authorization header, so verify gets
        // nullptr.
        const DigestVerdict verdict = authenticator.verify("POST", path, header.empty() ? nullptr : header.c_str());
        EXPECT_FALSE(verdict.accepted) << header;
        EXPECT_FALSE(verdict.stale) << header;
    }
    // The same header for another method or path does not match its digest.
    EXPECT_FALSE(authenticator.verify("GET", path, valid.c_str()).accepted);
    EXPECT_FALSE(authenticator.verify("POST", "/deviceapi/v0/FactoryResetStart", valid.c_str()).accepted);
    // This is accepted after all the refusals above with the same count 00000001, so refused
    // headers did not use up that count.
    EXPECT_TRUE(authenticator.verify("POST", path, valid.c_str()).accepted);
}

// The uri parameter must name the request target exactly as the request line does, query and escapes included.
TEST_F(DigestAuthTest, UriMustEqualTheRequestTargetExactly)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    const std::string challenge = authenticator.challenges(false).back();
    // This target has a percent escape and a query, so that both decoding and dropping the query
    // would change it.
    const std::string target = "/deviceapi/v0/Led%53ettingsSet?x=1";
    // substr(15) removes "Authorization: ", which is 15 characters long.
    const std::string header = digestAuthorization(challenge, "admin", "s3cret", "POST", target).substr(15);
    EXPECT_FALSE(authenticator.verify("POST", path, header.c_str()).accepted) << "decoded path without the query";
    EXPECT_FALSE(authenticator.verify("POST", "/deviceapi/v0/Led%53ettingsSet", header.c_str()).accepted);
    EXPECT_FALSE(authenticator.verify("POST", "/deviceapi/v0/Led%53ettingsSet?x=2", header.c_str()).accepted);
    EXPECT_TRUE(authenticator.verify("POST", target, header.c_str()).accepted);
}

// Nothing of a nonce depends on the clock: it cannot tell how long the device has been up.
TEST_F(DigestAuthTest, NoncesCarryNoTime)
{
    // The clock reads a value whose hex digits the check below looks for in the nonce. The nonce
    // is taken after the clock is set.
    seconds = 0x1122334455667788;
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    const std::string nonce = challengeParameter(authenticator.challenges(false).front(), "nonce");
    // The nonce has a fixed length of 96 characters.
    EXPECT_EQ(nonce.size(), 96u);
    EXPECT_EQ(nonce.find("1122334455667788"), std::string::npos) << nonce;
    EXPECT_TRUE(
        authenticator.verify("POST", path, credentials(authenticator.challenges(false).front()).c_str()).accepted);
}

// A wrong user name and a wrong password are the same kind of failure: both counted, both with the name.
TEST_F(DigestAuthTest, WrongUserAndWrongPasswordFailAlike)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    const std::string challenge = authenticator.challenges(false).front();
    const std::string wrongPassword = credentials(challenge, "00000001", "wrong");
    const std::string wrongUser = digestAuthorization(challenge, "root", "s3cret", "POST", path, "00000002").substr(15);
    // The fourth argument is the client address, and failures are counted per address.
    const DigestVerdict password = authenticator.verify("POST", path, wrongPassword.c_str(), "192.0.2.1");
    const DigestVerdict user = authenticator.verify("POST", path, wrongUser.c_str(), "192.0.2.1");
    EXPECT_TRUE(password.failed && user.failed);
    EXPECT_FALSE(password.stale || user.stale);
    EXPECT_EQ(password.user, "admin");
    EXPECT_EQ(user.user, "root");
    EXPECT_EQ(user.failure.failures, 2u);
}

// After the free failures an address must wait; it is not even checked meanwhile, and others are not affected.
TEST_F(DigestAuthTest, RepeatedFailuresMakeOnlyThatAddressWait)
{
    std::chrono::steady_clock::time_point now{};
    // A third argument supplies the steady clock for failure waits, separate from the seconds
    // clock used for nonces. Moving `now` alone ends a wait.
    DigestAuthenticator authenticator(
        {"admin", "s3cret", "plc", ""}, [this] { return seconds; }, [&now] { return now; });
    const std::string challenge = authenticator.challenges(false).front();
    unsigned nc = 0;
    // Every attempt takes the next hex count on the same nonce, so no answer is refused for a
    // repeated count.
    auto attempt = [&](const char* password, const std::string& client) {
        char count[9];
        std::snprintf(count, sizeof count, "%08x", ++nc);
        return authenticator.verify("POST", path, credentials(challenge, count, password).c_str(), client);
    };
    // The first authFreeFailures failures cost no wait, and the one after them asks for one
    // second.
    for (unsigned i = 1; i <= authFreeFailures; ++i)
        EXPECT_EQ(attempt("wrong", "192.0.2.1").failure.waitSeconds, 0u) << i;
    EXPECT_EQ(attempt("wrong", "192.0.2.1").failure.waitSeconds, 1u);
    const DigestVerdict refused = attempt("s3cret", "192.0.2.1");
    EXPECT_FALSE(refused.accepted) << "not checked while it waits, even with the right password";
    // During a wait the verdict carries waitSeconds at its top level; no failure is recorded
    // because nothing was checked.
    EXPECT_EQ(refused.waitSeconds, 1u);
    EXPECT_TRUE(attempt("s3cret", "192.0.2.2").accepted) << "another address";
    now += std::chrono::seconds(1);
    EXPECT_TRUE(attempt("s3cret", "192.0.2.1").accepted);
    EXPECT_EQ(attempt("wrong", "192.0.2.1").failure.failures, 1u) << "a success starts afresh";
}

} // namespace
