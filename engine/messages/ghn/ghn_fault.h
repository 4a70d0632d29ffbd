#pragma once
// Why a received G.hn LCMP frame is refused: a closed set of faults, and the text the developer
// traces print for each.

#include <cstdint>

namespace GhnMMs {

enum class GhnFault : std::uint8_t {
    // The frame is not a well-formed confirmation.
    shorterThanHeader,
    otherMessage,
    lengthBeyondFrame,
    unknownHeaderVersion,
    payloadTooShort,
    payloadHead,
    parameterBlockLength,
    blockNotMultipleOfEight,
    // The confirmation's parameter entries cannot be read.
    unknownConfirmationEntryType,
    encryptedWithoutPassword,
    decryptionFailed,
    entryHeaderBeyondList,
    unexpectedEntryType,
    entryBeyondList,
    itemBeyondEntry,
    parameterNameItem,
    valueItemFlag,
    paddingNotZero,
};

const char* faultText(GhnFault fault);

} // namespace GhnMMs
