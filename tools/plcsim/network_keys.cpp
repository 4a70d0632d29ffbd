/*
 * Derives HomePlug AV secrets by iterated SHA-256. keyFromPassword hashes the password with an
 * 8-byte salt and then rehashes the digest; the two public key functions call it with different
 * salts. networkIdFromKey iterates over a finished key instead, and generatedDevicePassword turns
 * a MAC digest into letters.
 */
#include "tools/plcsim/network_keys.h"

#include <openssl/sha.h>

#include <algorithm>

namespace plcsim {

namespace {

constexpr std::size_t maxPasswordLength = 64;
constexpr std::uint8_t deviceKeySalt[8] = {0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x85};
constexpr std::uint8_t networkKeySalt[8] = {0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x86};
constexpr int passwordRounds = 1000;
constexpr int networkIdRounds = 5;

using Digest = std::array<std::uint8_t, SHA256_DIGEST_LENGTH>;

Digest sha256(const std::uint8_t* data, std::size_t size)
{
    Digest digest{};
    SHA256(data, size, digest.data());
    return digest;
}

AvKey keyFromPassword(const std::string& password, const std::uint8_t (&salt)[8])
{
    // Only the first 64 characters count, so longer passwords that share them give the same key.
    Bytes input(password.begin(),
                password.begin() + static_cast<std::ptrdiff_t>(std::min(password.size(), maxPasswordLength)));
    input.insert(input.end(), std::begin(salt), std::end(salt));
    Digest digest = sha256(input.data(), input.size());
    for (int round = 1; round < passwordRounds; ++round)
        digest = sha256(digest.data(), digest.size());
    AvKey key{};
    std::copy(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(key.size()), key.begin());
    return key;
}

} // namespace

const char* const defaultNetworkPassword = "HomePlugAV";

AvKey networkKeyFromPassword(const std::string& password)
{
    return keyFromPassword(password, networkKeySalt);
}

AvKey deviceKeyFromPassword(const std::string& password)
{
    return keyFromPassword(password, deviceKeySalt);
}

NetworkId networkIdFromKey(const AvKey& networkKey, std::uint8_t securityLevel)
{
    Digest digest = sha256(networkKey.data(), networkKey.size());
    for (int round = 1; round < networkIdRounds; ++round)
        digest = sha256(digest.data(), digest.size());
    NetworkId id{};
    std::copy(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(id.size()), id.begin());
    // The seventh byte's high nibble moves down beneath the security level: 0xAB with level 1
    // becomes 0x1A.
    id[6] = static_cast<std::uint8_t>((securityLevel << 4) | (id[6] >> 4));
    return id;
}

std::string generatedDevicePassword(const Mac& mac)
{
    const Digest digest = sha256(mac.data(), mac.size());
    std::string password;
    for (std::size_t i = 0; i < 16; ++i) {
        if (i > 0 && i % 4 == 0)
            password.push_back('-');
        // Each letter is a digest byte modulo 26, so a byte of 30 gives 'E'. Dashes before letters
        // 4, 8 and 12 make 19 characters in all.
        password.push_back(static_cast<char>('A' + digest[i] % 26));
    }
    return password;
}

} // namespace plcsim
