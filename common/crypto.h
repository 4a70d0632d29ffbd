#pragma once
// The published algorithms both programs use: MD5 and SHA-256 (digest authentication, the HomePlug AV
// password key, the G.hn LCMP key), HMAC-SHA-256 (the digest nonces), Triple DES EDE3 in CBC mode (the
// LCMP parameter block), random bytes from the kernel, a comparison that takes the same time whatever the
// bytes, and a wipe the compiler does not drop. This module alone talks to the crypto library, so a port
// to another library changes this file's source and nothing else.

#include <array>
#include <cstddef>
#include <cstdint>

namespace crypto {

constexpr std::size_t md5Length = 16;
constexpr std::size_t sha256Length = 32;
constexpr std::size_t tripleDesKeyLength = 24;
constexpr std::size_t tripleDesBlockLength = 8;

using Md5Digest = std::array<std::uint8_t, md5Length>;
using Sha256Digest = std::array<std::uint8_t, sha256Length>;

Md5Digest md5(const void* data, std::size_t length);
Sha256Digest sha256(const void* data, std::size_t length);
Sha256Digest hmacSha256(const void* key, std::size_t keyLength, const void* data, std::size_t length);

// Triple DES (encrypt with K1, decrypt with K2, encrypt with K3) in CBC mode without padding, in place.
// `key` holds the 24 bytes K1 K2 K3, `iv` the 8-byte initial vector. False, data unchanged, when the length
// is not a multiple of eight.
bool tripleDesCbcEncrypt(const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* data, std::size_t length);
bool tripleDesCbcDecrypt(const std::uint8_t* key, const std::uint8_t* iv, std::uint8_t* data, std::size_t length);

// Fills the buffer from the kernel's random source; false when it cannot.
bool randomBytes(void* buffer, std::size_t length);

// True when both ranges hold the same bytes; the time taken does not depend on where they differ.
bool sameBytes(const void* first, const void* second, std::size_t length);

// Overwrites secret material with zeros.
void wipe(void* data, std::size_t length);

} // namespace crypto
