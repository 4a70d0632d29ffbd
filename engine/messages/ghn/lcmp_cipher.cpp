#include "engine/messages/ghn/lcmp_cipher.h"

#include "common/crypto.h"

namespace GhnMMs {
namespace LCMP {

namespace {

// SHA-256 of the password: three DES keys and the initial vector. Wiped when it goes out of scope.
class CKeyMaterial {
public:
    explicit CKeyMaterial(const std::string& password) : digest(crypto::sha256(password.data(), password.size())) {}
    ~CKeyMaterial() { crypto::wipe(digest.data(), digest.size()); }
    CKeyMaterial(const CKeyMaterial&) = delete;
    CKeyMaterial& operator=(const CKeyMaterial&) = delete;

    const std::uint8_t* key() const { return digest.data(); }
    const std::uint8_t* iv() const { return digest.data() + crypto::tripleDesKeyLength; }

private:
    crypto::Sha256Digest digest;
};

} // namespace

bool encryptBlock(const std::string& password, std::vector<std::uint8_t>& block)
{
    const CKeyMaterial keys(password);
    return crypto::tripleDesCbcEncrypt(keys.key(), keys.iv(), block.data(), block.size());
}

bool decryptBlock(const std::string& password, std::uint8_t* block, std::size_t length)
{
    const CKeyMaterial keys(password);
    return crypto::tripleDesCbcDecrypt(keys.key(), keys.iv(), block, length);
}

} // namespace LCMP
} // namespace GhnMMs
