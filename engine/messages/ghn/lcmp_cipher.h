#pragma once
// The LCMP parameter-block cipher: Triple DES (EDE3) in CBC mode without padding, keyed by the SHA-256
// digest of the access password (bytes 0-23 the three DES keys, bytes 24-31 the initial vector).

#include <cstdint>
#include <string>
#include <vector>

namespace GhnMMs {
namespace LCMP {

// Both work in place on a block whose length is a multiple of eight; false (block unchanged) otherwise.
bool encryptBlock(const std::string& password, std::vector<std::uint8_t>& block);
bool decryptBlock(const std::string& password, std::uint8_t* block, std::size_t length);

} // namespace LCMP
} // namespace GhnMMs
