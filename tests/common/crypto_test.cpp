// The daemons' crypto module checked against published test vectors and, over many inputs, against OpenSSL: an
// implementation independent of the library the daemons use.

#include "common/crypto.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Lower-case hex, two digits per byte with the high nibble first, so results from both libraries
// compare as strings and a mismatch prints readably.
template <typename Range>
std::string hexOf(const Range& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0x0f];
    }
    return hex;
}

// Draws length bytes uniformly from 0 to 255. The fixed seed in each test gives every run the same
// inputs.
Bytes randomInput(std::mt19937& generator, std::size_t length)
{
    Bytes bytes(length);
    std::uniform_int_distribution<int> byte(0, 255);
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<std::uint8_t>(byte(generator)); });
    return bytes;
}

// A one-shot digest through OpenSSL's EVP interface. The buffer starts at the largest digest size
// and is cut to the length OpenSSL reports.
Bytes opensslDigest(const EVP_MD* type, const Bytes& input)
{
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros need a function returning void.
    EXPECT_EQ(EVP_Digest(input.data(), input.size(), digest.data(), &length, type, nullptr), 1);
    digest.resize(length);
    return digest;
}

Bytes opensslHmacSha256(const Bytes& key, const Bytes& input)
{
    Bytes digest(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // OpenSSL reads a null key as "the key set before": an empty key needs an address.
    static const std::uint8_t noKey = 0;
    EXPECT_NE(HMAC(EVP_sha256(), key.empty() ? &noKey : key.data(), static_cast<int>(key.size()), input.data(),
                   input.size(), digest.data(), &length),
              nullptr);
    digest.resize(length);
    return digest;
}

// Reference 3DES in CBC mode through OpenSSL. Padding is off, so the output has exactly the
// input's length, like the module's in-place result.
Bytes opensslTripleDesCbc(bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& input)
{
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    // Leaves slack for the final call; the resize keeps only the bytes actually written.
    Bytes output(input.size() + 8);
    int written = 0;
    int finalWritten = 0;
    // The last argument picks the direction: 1 encrypts, 0 decrypts.
    EXPECT_EQ(EVP_CipherInit_ex(context, EVP_des_ede3_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0), 1);
    EVP_CIPHER_CTX_set_padding(context, 0);
    EXPECT_EQ(EVP_CipherUpdate(context, output.data(), &written, input.data(), static_cast<int>(input.size())), 1);
    EXPECT_EQ(EVP_CipherFinal_ex(context, output.data() + written, &finalWritten), 1);
    EVP_CIPHER_CTX_free(context);
    output.resize(static_cast<std::size_t>(written + finalWritten));
    return output;
}

TEST(CryptoTest, PublishedTestVectors)
{
    const std::string abc = "abc";
    EXPECT_EQ(hexOf(crypto::md5(abc.data(), abc.size())), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(hexOf(crypto::md5("", 0)), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(hexOf(crypto::sha256(abc.data(), abc.size())),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexOf(crypto::sha256("", 0)), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // RFC 4231, test case 2.
    const std::string key = "Jefe";
    const std::string data = "what do ya want for nothing?";
    EXPECT_EQ(hexOf(crypto::hmacSha256(key.data(), key.size(), data.data(), data.size())),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(CryptoTest, DigestsAndHmacMatchOpensslOverManyLengths)
{
    std::mt19937 generator(25);
    // Lengths 0, 7, 14 up to 294 cross the 64-byte block boundary at many offsets.
    for (std::size_t length = 0; length <= 300; length += 7) {
        const Bytes input = randomInput(generator, length);
        SCOPED_TRACE("input of " + std::to_string(length) + " bytes");
        EXPECT_EQ(hexOf(crypto::md5(input.data(), input.size())), hexOf(opensslDigest(EVP_md5(), input)));
        EXPECT_EQ(hexOf(crypto::sha256(input.data(), input.size())), hexOf(opensslDigest(EVP_sha256(), input)));
        // Keys shorter than, equal to and longer than the hash's 64-byte block.
        for (const std::size_t keyLength : {0, 16, 32, 64, 65, 200}) {
            const Bytes key = randomInput(generator, keyLength);
            EXPECT_EQ(hexOf(crypto::hmacSha256(key.data(), key.size(), input.data(), input.size())),
                      hexOf(opensslHmacSha256(key, input)))
                << "key of " << keyLength << " bytes";
        }
    }
}

TEST(CryptoTest, TripleDesCbcMatchesOpensslBothWays)
{
    std::mt19937 generator(3);
    // Runs 0, 3, 6 up to 39 whole blocks, with a fresh key and IV each round.
    for (std::size_t blocks = 0; blocks <= 40; blocks += 3) {
        const Bytes key = randomInput(generator, crypto::tripleDesKeyLength);
        const Bytes iv = randomInput(generator, crypto::tripleDesBlockLength);
        const Bytes plain = randomInput(generator, blocks * crypto::tripleDesBlockLength);
        SCOPED_TRACE(std::to_string(blocks) + " blocks");

        // The module works in place, so data is a copy and plain stays as the expected result.
        Bytes data = plain;
        ASSERT_TRUE(crypto::tripleDesCbcEncrypt(key.data(), iv.data(), data.data(), data.size()));
        EXPECT_EQ(hexOf(data), hexOf(opensslTripleDesCbc(true, key, iv, plain)));

        // Kept so that OpenSSL decrypts the same ciphertext on its own, apart from the module's
        // decrypt.
        const Bytes cipher = data;
        ASSERT_TRUE(crypto::tripleDesCbcDecrypt(key.data(), iv.data(), data.data(), data.size()));
        EXPECT_EQ(hexOf(data), hexOf(plain));
        EXPECT_EQ(hexOf(opensslTripleDesCbc(false, key, iv, cipher)), hexOf(plain));
    }
}

TEST(CryptoTest, TripleDesRefusesAPartialBlockAndLeavesTheDataAlone)
{
    const Bytes key(crypto::tripleDesKeyLength, 0x5a);
    const Bytes iv(crypto::tripleDesBlockLength, 0x01);
    // None of these lengths is a multiple of 8. Both directions must refuse each one and leave the
    // buffer untouched.
    for (const std::size_t length : {1, 7, 9, 15}) {
        const Bytes original(length, 0x42);
        Bytes data = original;
        EXPECT_FALSE(crypto::tripleDesCbcEncrypt(key.data(), iv.data(), data.data(), data.size())) << length;
        EXPECT_FALSE(crypto::tripleDesCbcDecrypt(key.data(), iv.data(), data.data(), data.size())) << length;
        EXPECT_EQ(data, original);
    }
}

TEST(CryptoTest, RandomBytesFillLargeBuffersAndDiffer)
{
    // Larger than the 256 bytes the kernel always hands out in one call.
    Bytes first(4096, 0);
    Bytes second(4096, 0);
    ASSERT_TRUE(crypto::randomBytes(first.data(), first.size()));
    ASSERT_TRUE(crypto::randomBytes(second.data(), second.size()));
    // Two 4096-byte draws coming out equal would mean the source repeats itself.
    EXPECT_NE(first, second);
    // Checks the last 32 bytes, which catches a fill that stops after the first chunk.
    EXPECT_NE(Bytes(first.end() - 32, first.end()), Bytes(32, 0)) << "the tail was filled too";
}

TEST(CryptoTest, SameBytesSeesADifferenceAnywhere)
{
    const Bytes reference(48, 0x33);
    // Bytes(reference) is a temporary copy at another address, so equality must come from content.
    EXPECT_TRUE(crypto::sameBytes(reference.data(), Bytes(reference).data(), reference.size()));
    // A zero length must compare equal even when one side is null.
    EXPECT_TRUE(crypto::sameBytes(reference.data(), nullptr, 0));
    // Flipping the top bit at the first, a middle and the last byte shows that no position is
    // skipped.
    for (const std::size_t position : {0, 23, 47}) {
        Bytes other = reference;
        other[position] ^= 0x80;
        EXPECT_FALSE(crypto::sameBytes(reference.data(), other.data(), other.size())) << position;
    }
}

} // namespace
