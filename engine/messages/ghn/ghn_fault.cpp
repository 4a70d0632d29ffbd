/*
 * Maps each GhnFault to the short phrase that the developer traces print after "rejected:". Each
 * enumerator has its own case and the switch has no default.
 */
#include "engine/messages/ghn/ghn_fault.h"

namespace GhnMMs {

const char* faultText(GhnFault fault)
{
    switch (fault) {
    case GhnFault::shorterThanHeader:
        return "shorter than the header";
    case GhnFault::otherMessage:
        return "other message";
    case GhnFault::lengthBeyondFrame:
        return "length beyond the frame";
    case GhnFault::unknownHeaderVersion:
        return "unknown header version";
    case GhnFault::payloadTooShort:
        return "payload too short";
    case GhnFault::payloadHead:
        return "payload head";
    case GhnFault::parameterBlockLength:
        return "parameter block length";
    case GhnFault::blockNotMultipleOfEight:
        return "encrypted block not a multiple of eight bytes";
    case GhnFault::unknownConfirmationEntryType:
        return "unknown confirmation entry type";
    case GhnFault::encryptedWithoutPassword:
        return "parameter block encrypted but no password set";
    case GhnFault::decryptionFailed:
        return "decryption failed";
    case GhnFault::entryHeaderBeyondList:
        return "entry header beyond the list";
    case GhnFault::unexpectedEntryType:
        return "unexpected entry type";
    case GhnFault::entryBeyondList:
        return "entry beyond the list";
    case GhnFault::itemBeyondEntry:
        return "item beyond its entry";
    case GhnFault::parameterNameItem:
        return "parameter name item";
    case GhnFault::valueItemFlag:
        return "value item flag";
    case GhnFault::paddingNotZero:
        return "padding not zero";
    }
    // Reached only for a value outside the enumerators, such as one cast from another number.
    return "unknown fault";
}

} // namespace GhnMMs
