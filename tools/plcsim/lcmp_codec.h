#pragma once
// The adapter's side of LCMP (EtherType 0x22E3): reading parameter read and write requests,
// whose parameter block travels Triple-DES encrypted with a key taken from the access
// password, and building the matching confirmations.

#include "tools/plcsim/bytes.h"

#include <optional>

namespace plcsim {

constexpr std::uint16_t lcmpReadRequest = 0x160;
constexpr std::uint16_t lcmpReadConfirm = 0x161;
constexpr std::uint16_t lcmpWriteRequest = 0x162;
constexpr std::uint16_t lcmpWriteConfirm = 0x163;

constexpr std::uint8_t lcmpTypeText = 0x0A;
constexpr std::uint8_t lcmpTypeStatus = 0x05;
constexpr std::uint8_t lcmpTypeByte = 0x07;
constexpr std::uint8_t lcmpTypeBinary = 0x0C;

struct LcmpValue {
    Bytes value;
    std::uint8_t type = lcmpTypeBinary;
    bool error = false;
};

struct LcmpParameter {
    std::string name;
    LcmpValue value; // empty for reads
};

struct LcmpRequest {
    std::uint16_t messageId = 0;
    std::vector<LcmpParameter> parameters;
};

enum class LcmpParseResult { Ok, NotLcmp, Refused };

// Refused: the block does not decrypt and parse with `password` (a wrong password), or an
// unencrypted request reached an adapter that has a password.
LcmpParseResult parseLcmpRequest(const FrameView& frame, const std::string& password, LcmpRequest& request);

// A confirmation for `messageId` (0x161 or 0x163) with one entry per parameter.
Bytes buildLcmpConfirmation(const Mac& destination, const Mac& source, std::uint16_t messageId,
                            const std::vector<LcmpParameter>& parameters, const std::string& password);

// Triple DES (EDE3) in CBC mode with key and vector from SHA-256 of the password; the data
// length must be a multiple of 8.
bool lcmpCipher(const std::string& password, Bytes& data, bool encrypt);

} // namespace plcsim
