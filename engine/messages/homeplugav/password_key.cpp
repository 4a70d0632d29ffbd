#include "engine/messages/homeplugav/password_key.h"

#include "common/logging.h"

#include <openssl/evp.h>

#include <algorithm>
#include <vector>

namespace HomePlugAvMMEs {

namespace {

constexpr std::size_t maxPasswordLength = 64;
constexpr std::array<std::uint8_t, 8> salt{0x08, 0x85, 0x6D, 0xAF, 0x7C, 0xF5, 0x81, 0x85};
constexpr int furtherRounds = 999;

bool sha256(const std::uint8_t* input, std::size_t length, std::array<std::uint8_t, 32>& digest)
{
    unsigned int digestLength = 0;
    return EVP_Digest(input, length, digest.data(), &digestLength, EVP_sha256(), nullptr) == 1 &&
           digestLength == digest.size();
}

} // namespace

bool hashPassword(const std::string& password, PasswordKey& key)
{
    key.fill(0);
    const std::size_t used = std::min(password.size(), maxPasswordLength);
    std::vector<std::uint8_t> input(password.begin(), password.begin() + static_cast<std::ptrdiff_t>(used));
    input.insert(input.end(), salt.begin(), salt.end());

    std::array<std::uint8_t, 32> digest{};
    bool ok = sha256(input.data(), input.size(), digest);
    for (int round = 0; ok && round < furtherRounds; ++round) {
        const std::array<std::uint8_t, 32> previous = digest;
        ok = sha256(previous.data(), previous.size(), digest);
    }
    if (!ok) {
        developerLog("[mme] SHA-256 failed while hashing a password\n");
        return false;
    }
    std::copy(digest.begin(), digest.begin() + static_cast<std::ptrdiff_t>(key.size()), key.begin());
    return true;
}

} // namespace HomePlugAvMMEs
