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
        const std::string header = digestAuthorization(challenge, "admin", password, "POST", path, nc);
        return header.substr(std::string("Authorization: ").size());
    }

    std::uint64_t seconds = 1000;
};

TEST_F(DigestAuthTest, NonceExpiresAfterItsLifetimeAndIsThenStale)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    const std::string challenge = authenticator.challenges(false).front();
    seconds += digestNonceLifetimeSeconds;
    EXPECT_TRUE(authenticator.verify("POST", path, credentials(challenge, "00000001").c_str()).accepted);
    seconds += 1;
    const DigestVerdict late = authenticator.verify("POST", path, credentials(challenge, "00000002").c_str());
    EXPECT_FALSE(late.accepted);
    EXPECT_TRUE(late.stale);
    // A wrong password with an expired nonce is a plain refusal: stale only tells a client with the right one.
    EXPECT_FALSE(authenticator.verify("POST", path, credentials(challenge, "00000003", "wrong").c_str()).stale);
    EXPECT_NE(authenticator.challenges(true).front().find(", stale=true"), std::string::npos);
}

TEST_F(DigestAuthTest, NoncesAreNeverIssuedTwice)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    std::set<std::string> nonces;
    for (int i = 0; i < 2000; ++i)
        nonces.insert(challengeParameter(authenticator.challenges(false).front(), "nonce"));
    EXPECT_EQ(nonces.size(), 2000u);
}

TEST_F(DigestAuthTest, EvictedNonceIsStaleNeverReusable)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    const std::string oldest = authenticator.challenges(false).front();
    EXPECT_TRUE(authenticator.verify("POST", path, credentials(oldest, "00000001").c_str()).accepted);
    for (std::size_t i = 0; i < digestNonceTableSize; ++i)
        authenticator.challenges(false);
    const DigestVerdict evicted = authenticator.verify("POST", path, credentials(oldest, "00000002").c_str());
    EXPECT_FALSE(evicted.accepted);
    EXPECT_TRUE(evicted.stale);
    EXPECT_FALSE(authenticator.verify("POST", path, credentials(oldest, "00000001").c_str()).accepted);
}

TEST_F(DigestAuthTest, RecentlyUsedNonceOutlivesNewerIdleOnes)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    const std::string busy = authenticator.challenges(false).front();
    unsigned count = 0;
    for (std::size_t i = 0; i < 2 * digestNonceTableSize; ++i) {
        authenticator.challenges(false);
        if (i % (digestNonceTableSize / 4) == 0) {
            char nc[9];
            std::snprintf(nc, sizeof nc, "%08x", ++count);
            EXPECT_TRUE(authenticator.verify("POST", path, credentials(busy, nc).c_str()).accepted) << i;
        }
    }
}

struct AlgorithmCase {
    DigestSettings settings;
    std::vector<std::string> offered;
};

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
            const std::string nc = "0000000" + std::to_string(offered.size());
            EXPECT_TRUE(authenticator.verify("POST", path, credentials(challenge, nc).c_str()).accepted) << challenge;
        }
        EXPECT_EQ(offered, c.offered);
    }
}

TEST_F(DigestAuthTest, MissingOrForeignHeadersAreRefusedWithoutStale)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    const std::string valid = credentials(authenticator.challenges(false).back());
    for (const std::string& header :
         {std::string(), std::string("Basic YWRtaW46czNjcmV0"), valid + ", userhash=true", valid + ", nc=00000002"}) {
        const DigestVerdict verdict = authenticator.verify("POST", path, header.empty() ? nullptr : header.c_str());
        EXPECT_FALSE(verdict.accepted) << header;
        EXPECT_FALSE(verdict.stale) << header;
    }
    // The same header for another method or path does not match its digest.
    EXPECT_FALSE(authenticator.verify("GET", path, valid.c_str()).accepted);
    EXPECT_FALSE(authenticator.verify("POST", "/deviceapi/v0/FactoryResetStart", valid.c_str()).accepted);
    EXPECT_TRUE(authenticator.verify("POST", path, valid.c_str()).accepted);
}

TEST_F(DigestAuthTest, PercentEncodedUriMatchesTheDecodedPath)
{
    DigestAuthenticator authenticator = make({"admin", "s3cret", "plc", ""});
    const std::string challenge = authenticator.challenges(false).back();
    const std::string header =
        digestAuthorization(challenge, "admin", "s3cret", "POST", "/deviceapi/v0/Led%53ettingsSet?x=1");
    EXPECT_TRUE(authenticator.verify("POST", path, header.substr(15).c_str()).accepted);
}

} // namespace
