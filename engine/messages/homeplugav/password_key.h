#pragma once
// The HomePlug AV password hashing: SHA-256 over the first 64 characters of the password and a
// fixed 8-byte salt, then 999 further SHA-256 rounds over the 32-byte result; the key is the first
// 16 bytes of the last digest.

#include <array>
#include <cstdint>
#include <string>

namespace HomePlugAvMMEs {

using PasswordKey = std::array<std::uint8_t, 16>;

PasswordKey hashPassword(const std::string& password);

} // namespace HomePlugAvMMEs
