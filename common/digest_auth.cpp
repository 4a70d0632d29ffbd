/*
 * Checks HTTP Digest credentials (qop=auth, MD5 or SHA-256) against one configured user, given as
 * a password or a precomputed HA1, and writes the matching challenges. verify first asks the
 * failure tracker whether the client must wait. Then check parses the header and compares user
 * name and response in constant time. Only when both match does it spend the nonce in
 * DigestNonces. challenges issues one fresh nonce and shares it across one header per offered
 * algorithm. An accepted login resets the client's failures, a stale one neither counts nor
 * resets, and any other rejection is counted.
 */
#include "common/digest_auth.h"

#include "common/crypto.h"
#include "common/digest_header.h"

#include <microhttpd.h>

#include <algorithm>
#include <cctype>
#include <map>

const char* const digestOpaque = "c3e81f07d2b94a6650fe17c8a2d93b4e0761c5da";

namespace {

// Returns the raw digest bytes: 16 for MD5, 32 for SHA-256.
std::vector<std::uint8_t> digestOf(DigestAlgorithm algorithm, const std::string& text)
{
    if (algorithm == DigestAlgorithm::md5) {
        const crypto::Md5Digest digest = crypto::md5(text.data(), text.size());
        return {digest.begin(), digest.end()};
    }
    const crypto::Sha256Digest digest = crypto::sha256(text.data(), text.size());
    return {digest.begin(), digest.end()};
}

std::size_t hexLength(DigestAlgorithm algorithm)
{
    return algorithm == DigestAlgorithm::md5 ? 32 : 64;
}

const char* algorithmName(DigestAlgorithm algorithm)
{
    return algorithm == DigestAlgorithm::md5 ? "MD5" : "SHA-256";
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Absent means MD5 (RFC 7616); the session variants and anything else are not offered and not accepted.
std::optional<DigestAlgorithm> parseAlgorithm(const std::map<std::string, std::string>& parameters)
{
    const auto found = parameters.find("algorithm");
    if (found == parameters.end())
        return DigestAlgorithm::md5;
    const std::string name = lowerCase(found->second);
    if (name == "md5")
        return DigestAlgorithm::md5;
    if (name == "sha-256")
        return DigestAlgorithm::sha256;
    return std::nullopt;
}

// nc: exactly eight hexadecimal digits.
std::optional<std::uint32_t> parseCount(const std::string& text)
{
    if (text.size() != 8 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return std::nullopt;
    // Eight hex digits always fit in 32 bits: "ffffffff" gives 4294967295.
    return static_cast<std::uint32_t>(std::stoul(text, nullptr, 16));
}

std::string valueOf(const std::map<std::string, std::string>& parameters, const char* name)
{
    const auto found = parameters.find(name);
    // An absent parameter and an empty one read the same here, so check uses count where presence
    // itself matters.
    return found == parameters.end() ? std::string() : found->second;
}

// Compares in a time that depends on neither text's content nor length.
bool sameSecretText(const std::string& a, const std::string& b)
{
    // Hashing first gives two 64-digit texts, so the byte comparison always covers equal lengths
    // whatever the inputs were.
    const std::string hashA = digestHex(DigestAlgorithm::sha256, a);
    const std::string hashB = digestHex(DigestAlgorithm::sha256, b);
    return hashA.size() == hashB.size() && crypto::sameBytes(hashA.data(), hashB.data(), hashA.size());
}

bool isHexText(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isxdigit(c); });
}

} // namespace

std::string digestHex(DigestAlgorithm algorithm, const std::string& text)
{
    // Lower-case digits, to match the response lower-cased in check and the HA1 lower-cased by the
    // constructor.
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : digestOf(algorithm, text)) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0f];
    }
    return hex;
}

DigestAuthenticator::DigestAuthenticator(const DigestSettings& settings, DigestNonces::Clock clock,
                                         AuthFailureTracker::Clock failureClock)
    : user(settings.user), password(settings.password), realm(settings.realm), ha1(lowerCase(settings.ha1)),
      nonces(digestNonceTableSize, digestNonceLifetimeSeconds, std::move(clock)), failures(std::move(failureClock))
{}

std::vector<DigestAlgorithm> DigestAuthenticator::algorithms() const
{
    // With a password both algorithms are offered, SHA-256 first. With only an HA1, its length
    // fixes one: 64 digits means SHA-256, anything else MD5.
    if (!password.empty())
        return {DigestAlgorithm::sha256, DigestAlgorithm::md5};
    if (ha1.size() == hexLength(DigestAlgorithm::sha256))
        return {DigestAlgorithm::sha256};
    return {DigestAlgorithm::md5};
}

std::optional<std::string> DigestAuthenticator::expectedResponse(DigestAlgorithm algorithm, const std::string& method,
                                                                 const std::string& uri, const std::string& nonce,
                                                                 const std::string& nc, const std::string& cnonce) const
{
    std::string secret;
    // HA1 is H(user:realm:password), computed from the password on each request in the algorithm
    // the client chose.
    if (!password.empty())
        secret = digestHex(algorithm, user + ":" + realm + ":" + password);
    else if (ha1.size() == hexLength(algorithm) && isHexText(ha1))
        secret = ha1;
    else
        return std::nullopt; // an HA1 of the other algorithm, or no valid HA1 at all
    const std::string ha2 = digestHex(algorithm, method + ":" + uri);
    // The response for qop=auth is H(HA1:nonce:nc:cnonce:auth:HA2). nc goes in as the exact text
    // received, since that is what the client hashed.
    return digestHex(algorithm, secret + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
}

DigestVerdict DigestAuthenticator::verify(const std::string& method, const std::string& target,
                                          const char* authorization, const std::string& client)
{
    DigestVerdict verdict;
    // The wait is checked before the header is even parsed. During a wait even correct credentials
    // are refused, and nothing is counted; a missing header is not counted either.
    verdict.waitSeconds = failures.secondsToWait(client);
    if (verdict.waitSeconds != 0 || authorization == nullptr)
        return verdict;
    verdict = check(method, target, authorization);
    // Stale means correct credentials with a nonce DigestNonces would not accept, so it neither
    // counts as a failure nor resets the count.
    if (verdict.accepted)
        failures.recordSuccess(client);
    else if (!verdict.stale) {
        verdict.failed = true;
        verdict.failure = failures.recordFailure(client);
    }
    return verdict;
}

DigestVerdict DigestAuthenticator::check(const std::string& method, const std::string& target,
                                         const char* authorization)
{
    DigestVerdict verdict;
    // A header that does not parse leaves the verdict neither accepted nor stale, so verify counts
    // it as a failure.
    const auto parameters = parseDigestCredentials(authorization);
    if (!parameters)
        return verdict;
    // The user name is taken before the other checks, so the verdict carries it even when
    // rejected.
    verdict.user = valueOf(*parameters, "username");
    const auto algorithm = parseAlgorithm(*parameters);
    const auto count = parseCount(valueOf(*parameters, "nc"));
    const std::string uri = valueOf(*parameters, "uri");
    const std::string nonce = valueOf(*parameters, "nonce");
    const std::string cnonce = valueOf(*parameters, "cnonce");
    const std::string response = lowerCase(valueOf(*parameters, "response"));
    // userhash and the extended username* are not offered, so not accepted either.
    if (!algorithm || !count || parameters->count("username") == 0 || parameters->count("realm") == 0 ||
        valueOf(*parameters, "realm") != realm || valueOf(*parameters, "opaque") != digestOpaque ||
        valueOf(*parameters, "qop") != "auth" || parameters->count("userhash") != 0 || nonce.empty() ||
        cnonce.empty() || uri != target)
        return verdict;
    // The user name is judged together with the digest, never before it, so that a wrong user name cannot be
    // told from a wrong password by the time the answer takes.
    const bool userMatches = sameSecretText(verdict.user, user);
    const auto expected = expectedResponse(*algorithm, method, uri, nonce, valueOf(*parameters, "nc"), cnonce);
    const bool digestMatches = expected && response.size() == expected->size() &&
                               crypto::sameBytes(response.data(), expected->data(), expected->size());
    if (!userMatches || !digestMatches)
        return verdict;
    // Only a matching response reaches the nonce table, so wrong guesses leave nonces and their
    // counts untouched.
    switch (nonces.use(nonce, *count)) {
    case DigestNonces::Use::accepted:
        verdict.accepted = true;
        return verdict;
    case DigestNonces::Use::stale:
    case DigestNonces::Use::replayed:
        break;
    }
    // Both stale and replayed nonces answer as stale, which leads verify to neither count nor
    // reset the client.
    verdict.stale = true;
    return verdict;
}

std::vector<std::string> DigestAuthenticator::challenges(bool stale)
{
    // One nonce serves every header of this response, whichever algorithm the client picks.
    const std::string nonce = nonces.issue();
    std::vector<std::string> values;
    for (const DigestAlgorithm algorithm : algorithms()) {
        std::string value = "Digest realm=\"" + realm + "\", qop=\"auth\", algorithm=" + algorithmName(algorithm) +
                            ", nonce=\"" + nonce + "\", opaque=\"" + digestOpaque + "\"";
        // stale=true tells the client that its credentials were right and that it only needs to
        // retry with the new nonce.
        if (stale)
            value += ", stale=true";
        values.push_back(value);
    }
    return values;
}
