/*
 * Wraps nettle behind byte-oriented calls. Each hash runs init, update and digest in one call.
 * HMAC and Triple DES wipe their contexts before returning. Both CBC directions share
 * runTripleDesCbc, which works on a copy of the initial vector. Random bytes come from getrandom
 * in a loop until the buffer is full, the comparison is nettle's memeql_sec, and the wipe is
 * explicit_bzero.
 */
#include "common/crypto.h"

#include <nettle/cbc.h>
#include <nettle/des.h>
#include <nettle/hmac.h>
#include <nettle/md5.h>
#include <nettle/memops.h>
#include <nettle/sha2.h>

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace crypto {

namespace {

// nettle's CBC mode takes the block function as a callback on an untyped context.
void des3EncryptBlocks(const void* context, std::size_t length, std::uint8_t* destination, const std::uint8_t* source)
{
    des3_encrypt(static_cast<const des3_ctx*>(context), length, destination, source);
}

void des3DecryptBlocks(const void* context, std::size_t length, std::uint8_t* destination, const std::uint8_t* source)
{
    des3_decrypt(static_cast<const des3_ctx*>(context), length, destination, source);
}

bool runTripleDesCbc(bool encrypt, const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* data,
                     std::size_t length)
{
    // The length is checked before anything is touched, which leaves the data unchanged on
    // refusal; a length of zero passes and changes nothing.
    if (length % tripleDesBlockLength != 0)
        return false;
    des3_ctx context;
    // The answer only tells whether one of the three keys is a weak DES key; the keys are set either way, and
    // keys derived from a password are used as they come.
    (void)des3_set_key(&context, key);
    // cbc_encrypt and cbc_decrypt advance the chain block in place, so working on a copy leaves
    // the caller's initial vector as it was.
    std::uint8_t chain[tripleDesBlockLength];
    std::memcpy(chain, iv, sizeof chain);
    if (encrypt)
        cbc_encrypt(&context, des3EncryptBlocks, tripleDesBlockLength, chain, length, data, data);
    else
        cbc_decrypt(&context, des3DecryptBlocks, tripleDesBlockLength, chain, length, data, data);
    // The key schedule and the last chain block are cleared before returning.
    wipe(&context, sizeof context);
    wipe(chain, sizeof chain);
    return true;
}

} // namespace

Md5Digest md5(const void* data, std::size_t length)
{
    md5_ctx context;
    md5_init(&context);
    md5_update(&context, length, static_cast<const std::uint8_t*>(data));
    Md5Digest digest{};
    md5_digest(&context, digest.size(), digest.data());
    return digest;
}

Sha256Digest sha256(const void* data, std::size_t length)
{
    sha256_ctx context;
    sha256_init(&context);
    sha256_update(&context, length, static_cast<const std::uint8_t*>(data));
    Sha256Digest digest{};
    sha256_digest(&context, digest.size(), digest.data());
    return digest;
}

Sha256Digest hmacSha256(const void* key, std::size_t keyLength, const void* data, std::size_t length)
{
    hmac_sha256_ctx context;
    hmac_sha256_set_key(&context, keyLength, static_cast<const std::uint8_t*>(key));
    hmac_sha256_update(&context, length, static_cast<const std::uint8_t*>(data));
    Sha256Digest digest{};
    hmac_sha256_digest(&context, digest.size(), digest.data());
    wipe(&context, sizeof context);
    return digest;
}

bool tripleDesCbcEncrypt(const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* data, std::size_t length)
{
    return runTripleDesCbc(true, key, iv, data, length);
}

bool tripleDesCbcDecrypt(const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* data, std::size_t length)
{
    return runTripleDesCbc(false, key, iv, data, length);
}

bool randomBytes(void* buffer, std::size_t length)
{
    auto* next = static_cast<std::uint8_t*>(buffer);
    while (length > 0) {
        // getrandom may fill fewer bytes than asked or be interrupted by a signal, so the loop
        // moves on by what it got and retries EINTR.
        const ssize_t got = getrandom(next, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += got;
        length -= static_cast<std::size_t>(got);
    }
    return true;
}

bool sameBytes(const void* first, const void* second, std::size_t length)
{
    // memeql_sec answers non-zero when the ranges are equal.
    return memeql_sec(first, second, length) != 0;
}

void wipe(void* data, std::size_t length)
{
    explicit_bzero(data, length);
}

} // namespace crypto
