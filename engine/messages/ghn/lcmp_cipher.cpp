#include "engine/messages/ghn/lcmp_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

namespace GhnMMs {
namespace LCMP {

namespace {

constexpr std::size_t blockSize = 8;
constexpr std::size_t keyLength = 24;

// SHA-256 of the password: three DES keys and the initial vector. Wiped when it goes out of scope.
class CKeyMaterial {
public:
    explicit CKeyMaterial(const std::string& password)
    {
        unsigned int length = 0;
        valid = EVP_Digest(password.data(), password.size(), digest.data(), &length, EVP_sha256(), nullptr) == 1 &&
                length == digest.size();
    }
    ~CKeyMaterial() { OPENSSL_cleanse(digest.data(), digest.size()); }
    CKeyMaterial(const CKeyMaterial&) = delete;
    CKeyMaterial& operator=(const CKeyMaterial&) = delete;

    bool valid = false;
    const unsigned char* key() const { return digest.data(); }
    const unsigned char* iv() const { return digest.data() + keyLength; }

private:
    std::array<unsigned char, 32> digest{};
};

bool runCipher(const std::string& password, std::uint8_t* block, std::size_t length, bool encrypt)
{
    if (length % blockSize != 0 || length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return false;
    const CKeyMaterial keys(password);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!keys.valid || !context ||
        EVP_CipherInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, keys.key(), keys.iv(), encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(context.get(), 0) != 1)
        return false;
    std::vector<std::uint8_t> output(length + blockSize);
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context.get(), output.data(), &written, block, static_cast<int>(length)) != 1 ||
        EVP_CipherFinal_ex(context.get(), output.data() + written, &finalWritten) != 1 ||
        static_cast<std::size_t>(written) + static_cast<std::size_t>(finalWritten) != length)
        return false;
    std::copy(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(length), block);
    OPENSSL_cleanse(output.data(), output.size());
    return true;
}

} // namespace

bool encryptBlock(const std::string& password, std::vector<std::uint8_t>& block)
{
    return runCipher(password, block.data(), block.size(), true);
}

bool decryptBlock(const std::string& password, std::uint8_t* block, std::size_t length)
{
    return runCipher(password, block, length, false);
}

} // namespace LCMP
} // namespace GhnMMs
