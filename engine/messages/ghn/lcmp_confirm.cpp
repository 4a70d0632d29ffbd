/*
 * Checks and reads LCMP read and write confirmations. confirmFault validates the header, the
 * lengths and the fixed payload head. parseConfirm runs it, then parseEntries copies the parameter
 * block and decrypts it with the password when the block entry length is not 1; CEntryParser then
 * fills the name-to-parameter map. On any fault parseConfirm traces it and returns an empty map.
 * The layout: N at 14-15, message ID across 15-16, header version at 22, payload from 27.
 */
#include "common/byte_view.h"
#include "common/logging.h"
#include "engine/messages/GhnMMs.h"
#include "engine/messages/ghn/lcmp_cipher.h"
#include "engine/messages/frame_fields.h"

#include <algorithm>

namespace GhnMMs {
namespace LCMP {

namespace {

constexpr std::size_t confirmMarkerOffset = 25;
constexpr std::size_t confirmPayloadOffset = 27;
constexpr std::size_t maxFrameLength = 1514;
constexpr std::size_t entriesOffset = 12; // in the payload: after the type-0x00 entry and the operation byte
constexpr std::uint8_t payloadHead[] = {0x00, 0x05, 0x00, 0x9D, 0x13, 0x00, 0x00, 0x00, 0x20};
constexpr std::uint8_t endOfList = 0x26;
constexpr std::uint8_t nameFlag = 0x01;
constexpr std::uint8_t errorFlag = 0x02;

// N: the number of bytes from offset 22 to the end of the message.
std::size_t followingBytes(ByteView frame)
{
    // N has 12 bits, because the high nibble of byte 15 belongs to the message ID. Example: byte
    // 14 = 0x40 and byte 15 = 0x31 give 0x140 = 320.
    return frame.u8(14).value_or(0) | static_cast<std::size_t>(frame.u8(15).value_or(0) & 0x0F) << 8;
}

// Length of the type-0x20 entry's value (operation byte and parameter block).
std::size_t blockEntryLength(ByteView payload)
{
    // Little-endian at payload 9-10, after the 9-byte head. Its value 1 means the operation byte
    // alone, with no parameter block, which is why entries start at 12.
    return payload.u16le(9).value_or(0);
}

bool startsWithPayloadHead(ByteView payload)
{
    const std::optional<ByteView> head = payload.sub(0, sizeof payloadHead);
    return head && std::equal(std::begin(payloadHead), std::end(payloadHead), head->data());
}

bool allZero(ByteView bytes)
{
    return std::all_of(bytes.data(), bytes.data() + bytes.size(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

// Checks run in order and the first failure is returned. Payload length is N - 5 because bytes
// 22-26 precede the payload.
std::optional<GhnFault> confirmFault(const IPacket& received, std::uint16_t confirmId)
{
    const ByteView frame(received);
    if (frame.size() <= confirmPayloadOffset)
        return GhnFault::shorterThanHeader;
    const std::size_t following = followingBytes(frame);
    if (messageId(received) != confirmId)
        return GhnFault::otherMessage;
    if (following + 22 > frame.size() || following + 22 > maxFrameLength)
        return GhnFault::lengthBeyondFrame;
    if (frame.u8(22) != 3)
        return GhnFault::unknownHeaderVersion;
    if (following < 5 + entriesOffset)
        return GhnFault::payloadTooShort;
    const std::size_t payloadLength = following - 5;
    const ByteView payload = frame.tail(confirmPayloadOffset);
    if (!startsWithPayloadHead(payload))
        return GhnFault::payloadHead;
    const std::size_t blockLength = blockEntryLength(payload);
    // A block entry longer than 1 must run exactly to the payload end: its value starts at 11, so
    // 11 + length = payload length. Example: payload length 28 needs length 17, which is an
    // operation byte plus 16 block bytes, a multiple of eight.
    if (blockLength != 1 && entriesOffset - 1 + blockLength != payloadLength)
        return GhnFault::parameterBlockLength;
    if (blockLength != 1 && (blockLength - 1) % 8 != 0)
        return GhnFault::blockNotMultipleOfEight;
    return std::nullopt;
}

namespace {

class CEntryParser {
public:
    // Read confirmations accept value flag 0 or the error flag; write confirmations accept only
    // the error flag.
    CEntryParser(ByteView entryList, std::uint8_t expectedType, bool blockEncrypted)
        : list(entryList), entryType(expectedType), valueFlag(expectedType == readConfirmEntry ? 0x00 : errorFlag),
          encrypted(blockEncrypted)
    {}

    // Fills `parameters`; on failure returns why (and `parameters` is to be discarded).
    std::optional<GhnFault> parse(Parameters& parameters)
    {
        // Each entry is a type byte, a 16-bit little-endian length and then its data. Parsing
        // stops at the end-of-list marker or at the list end; reaching the end without a marker
        // also succeeds.
        while (position < list.size()) {
            const std::uint8_t type = list.u8(position).value_or(0);
            if (type == endOfList)
                return paddingFault();
            const std::optional<std::uint16_t> length = list.u16le(position + 1);
            if (!length)
                return GhnFault::entryHeaderBeyondList;
            position += 3;
            if (type != entryType)
                return GhnFault::unexpectedEntryType;
            const std::optional<ByteView> entry = list.sub(position, *length);
            if (!entry)
                return GhnFault::entryBeyondList;
            if (const std::optional<GhnFault> fault = parseEntry(*entry, parameters))
                return fault;
            position += *length;
        }
        return std::nullopt;
    }

private:
    struct Item {
        std::uint8_t flag = 0;
        std::uint8_t type = 0;
        ByteView data;
    };

    // Reads one item of `entry` from `cursor`, advancing it; false when it does not fit into the entry.
    static bool readItem(ByteView entry, std::size_t& cursor, Item& item)
    {
        const std::optional<std::uint16_t> itemLength = entry.u16le(cursor);
        if (!entry.holds(cursor, 4) || !itemLength || *itemLength < 2)
            return false;
        const std::optional<ByteView> data = entry.sub(cursor + 4, *itemLength - 2u);
        if (!data)
            return false;
        item.flag = entry.u8(cursor + 2).value_or(0);
        item.type = entry.u8(cursor + 3).value_or(0);
        item.data = *data;
        cursor += 2 + *itemLength;
        return true;
    }

    // Reads exactly two items and ignores any bytes after them. A repeated name overwrites the
    // earlier parameter's value, type and error flag.
    std::optional<GhnFault> parseEntry(ByteView entry, Parameters& parameters) const
    {
        std::size_t cursor = 0;
        Item name;
        Item value;
        if (!readItem(entry, cursor, name) || !readItem(entry, cursor, value))
            return GhnFault::itemBeyondEntry;
        if (name.flag != nameFlag || name.type != textType)
            return GhnFault::parameterNameItem;
        if (value.flag != valueFlag && value.flag != errorFlag)
            return GhnFault::valueItemFlag;
        Parameter& parameter = parameters[std::string(name.data.data(), name.data.data() + name.data.size())];
        parameter.value.assign(value.data.data(), value.data.data() + value.data.size());
        parameter.type = value.type;
        parameter.error = value.flag == errorFlag;
        return std::nullopt;
    }

    // After the end of the list an encrypted block holds only zero padding; anything else means the
    // block did not decrypt to what the adapter sent.
    std::optional<GhnFault> paddingFault() const
    {
        // Everything after the end-of-list marker byte must be zero.
        if (encrypted && !allZero(list.tail(position + 1)))
            return GhnFault::paddingNotZero;
        return std::nullopt;
    }

    const ByteView list;
    std::size_t position = 0;
    const std::uint8_t entryType;
    const std::uint8_t valueFlag;
    const bool encrypted;
};

// The parameter entries of a confirmation that passed confirmFault, decrypted when needed.
std::optional<GhnFault> parseEntries(const IPacket& frame, const std::string& password, std::uint8_t expectedEntryType,
                                     Parameters& parameters)
{
    // Relies on confirmFault having passed, so payloadLength is at least entriesOffset and the
    // subtraction cannot wrap.
    const ByteView payload = ByteView(frame).tail(confirmPayloadOffset);
    const std::size_t payloadLength = followingBytes(frame) - 5;
    const ByteView block = payload.sub(entriesOffset, payloadLength - entriesOffset).value_or(ByteView());
    std::vector<std::uint8_t> entries(block.data(), block.data() + block.size());
    // The same length-not-1 rule that confirmFault uses to decide whether there is a block to
    // check.
    const bool encrypted = blockEntryLength(payload) != 1;
    if (encrypted && password.empty())
        return GhnFault::encryptedWithoutPassword;
    if (encrypted && !decryptBlock(password, entries.data(), entries.size()))
        return GhnFault::decryptionFailed;
    CEntryParser parser(entries, expectedEntryType, encrypted);
    return parser.parse(parameters);
}

} // namespace

// A parameter without the error flag is good. A flagged one is also good when it is a status whose
// first four value bytes are zero.
bool Parameter::isGood() const
{
    if (!error)
        return true;
    return type == statusType && value.size() >= 4 &&
           std::all_of(value.begin(), value.begin() + 4, [](std::uint8_t b) { return b == 0; });
}

std::uint16_t messageId(const IPacket& frame)
{
    const ByteView bytes(frame);
    const std::optional<std::uint8_t> low = bytes.u8(15);
    const std::optional<std::uint8_t> high = bytes.u8(16);
    if (!low || !high)
        return 0;
    // The high 8 bits come from byte 16 and the low 4 bits from the high nibble of byte 15.
    // Example: 0x31 and 0x0A give 0x0A3. A frame shorter than 17 bytes gives 0.
    return static_cast<std::uint16_t>(*high << 4 | *low >> 4);
}

std::optional<std::uint16_t> confirmMarker(const IPacket& frame)
{
    return ByteView(frame).u16be(confirmMarkerOffset);
}

bool isConfirm(const IPacket& frame, std::uint16_t confirmId)
{
    return !confirmFault(frame, confirmId);
}

Parameters parseConfirm(const IPacket& frame, const std::string& password, std::uint8_t expectedEntryType)
{
    Parameters parameters;
    const std::uint16_t confirmId = expectedEntryType == readConfirmEntry ? Read::confirmId : Write::confirmId;
    // An entry type other than read or write fails without checking the frame, even though
    // confirmId was set above.
    std::optional<GhnFault> fault = expectedEntryType == readConfirmEntry || expectedEntryType == writeConfirmEntry
                                        ? confirmFault(frame, confirmId)
                                        : GhnFault::unknownConfirmationEntryType;
    if (!fault)
        fault = parseEntries(frame, password, expectedEntryType, parameters);
    if (fault) {
        developerLog("[ghn] LCMP confirmation from %s rejected: %s\n", FrameFields::senderText(frame).c_str(),
                     faultText(*fault));
        parameters.clear();
    }
    return parameters;
}

} // namespace LCMP
} // namespace GhnMMs
