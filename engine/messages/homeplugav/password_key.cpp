/*
 * Derives a 16-byte key from a password by iterated SHA-256, so the same password always gives the
 * same key.
 */
#include "engine/messages/homeplugav/password_key.h"

#include "common/crypto.h"

#include <algorithm>
#include <vector>

namespace HomePlugAvMMEs {

namespace {

constexpr std::size_t maxPasswordLength = 64;
constexpr std::array<std::uint8_t, 8> salt{0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x85};
constexpr int furtherRounds = 999;

} // namespace

PasswordKey hashPassword(const std::string& password)
{
    // Only the first 64 bytes count, so passwords sharing those bytes give the same key; an empty
    // password hashes the salt alone.
    const std::size_t used = std::min(password.size(), maxPasswordLength);
    std::vector<std::uint8_t> input(password.begin(), password.begin() + static_cast<std::ptrdiff_t>(used));
    input.insert(input.end(), salt.begin(), salt.end());

    crypto::Sha256Digest digest = crypto::sha256(input.data(), input.size());
    // With the first hash this makes 1000 SHA-256 calls in all.
    for (int round = 0; round < furtherRounds; ++round)
        digest = crypto::sha256(digest.data(), digest.size());
    PasswordKey key{};
    // Keeps 16 of the digest's 32 bytes and drops the rest.
    std::copy(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(key.size()), key.begin());
    return key;
}

} // namespace HomePlugAvMMEs
