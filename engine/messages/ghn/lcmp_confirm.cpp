#include "common/logging.h"
#include "engine/messages/GhnMMs.h"
#include "engine/messages/ghn/lcmp_cipher.h"
#include "engine/messages/frame_fields.h"

#include <algorithm>

namespace GhnMMs {
namespace LCMP {

namespace {

constexpr std::size_t confirmPayloadOffset = 27;
constexpr std::size_t maxFrameLength = 1514;
constexpr std::size_t entriesOffset = 12; // in the payload: after the type-0x00 entry and the operation byte
constexpr std::uint8_t payloadHead[] = {0x00, 0x05, 0x00, 0x9D, 0x13, 0x00, 0x00, 0x00, 0x20};
constexpr std::uint8_t endOfList = 0x26;
constexpr std::uint8_t nameFlag = 0x01;
constexpr std::uint8_t errorFlag = 0x02;

// N: the number of bytes from offset 22 to the end of the message.
std::size_t followingBytes(const std::uint8_t* frame)
{
    return frame[14] | static_cast<std::size_t>(frame[15] & 0x0F) << 8;
}

// Length of the type-0x20 entry's value (operation byte and parameter block).
std::size_t blockEntryLength(const std::uint8_t* payload)
{
    return FrameFields::le16(payload + 9);
}

} // namespace

const char* confirmFault(const IPacket& frame, std::uint16_t confirmId)
{
    const std::uint8_t* bytes = frame.data();
    if (frame.size() <= confirmPayloadOffset)
        return "shorter than the header";
    const std::size_t following = followingBytes(bytes);
    if (messageId(frame) != confirmId)
        return "other message";
    if (following + 22 > frame.size() || following + 22 > maxFrameLength)
        return "length beyond the frame";
    if (bytes[22] != 3)
        return "unknown header version";
    if (following < 5 + entriesOffset)
        return "payload too short";
    const std::size_t payloadLength = following - 5;
    const std::uint8_t* payload = bytes + confirmPayloadOffset;
    if (!std::equal(std::begin(payloadHead), std::end(payloadHead), payload))
        return "payload head";
    const std::size_t blockLength = blockEntryLength(payload);
    if (blockLength != 1 && entriesOffset - 1 + blockLength != payloadLength)
        return "parameter block length";
    if (blockLength != 1 && (blockLength - 1) % 8 != 0)
        return "encrypted block not a multiple of eight bytes";
    return nullptr;
}

namespace {

class CEntryParser {
public:
    CEntryParser(const std::uint8_t* listBegin, const std::uint8_t* listEnd, std::uint8_t expectedType,
                 bool blockEncrypted)
        : position(listBegin), end(listEnd), entryType(expectedType),
          valueFlag(expectedType == readConfirmEntry ? 0x00 : errorFlag), encrypted(blockEncrypted)
    {}

    // Fills `parameters`; on failure returns why (and `parameters` is to be discarded).
    const char* parse(Parameters& parameters)
    {
        while (position < end) {
            if (*position == endOfList)
                return paddingFault();
            if (end - position < 3)
                return "entry header beyond the list";
            const std::uint8_t type = position[0];
            const std::size_t length = FrameFields::le16(position + 1);
            position += 3;
            if (type != entryType)
                return "unexpected entry type";
            if (length > static_cast<std::size_t>(end - position))
                return "entry beyond the list";
            if (const char* fault = parseEntry(position, position + length, parameters))
                return fault;
            position += length;
        }
        return nullptr;
    }

private:
    struct Item {
        std::uint8_t flag = 0;
        std::uint8_t type = 0;
        const std::uint8_t* data = nullptr;
        std::size_t length = 0;
    };

    // Reads one item from `cursor`, advancing it; false when it does not fit before `entryEnd`.
    static bool readItem(const std::uint8_t*& cursor, const std::uint8_t* entryEnd, Item& item)
    {
        if (entryEnd - cursor < 4)
            return false;
        const std::size_t itemLength = FrameFields::le16(cursor);
        if (itemLength < 2 || itemLength - 2 > static_cast<std::size_t>(entryEnd - cursor - 4))
            return false;
        item.flag = cursor[2];
        item.type = cursor[3];
        item.data = cursor + 4;
        item.length = itemLength - 2;
        cursor += 2 + itemLength;
        return true;
    }

    const char* parseEntry(const std::uint8_t* cursor, const std::uint8_t* entryEnd, Parameters& parameters) const
    {
        Item name;
        Item value;
        if (!readItem(cursor, entryEnd, name) || !readItem(cursor, entryEnd, value))
            return "item beyond its entry";
        if (name.flag != nameFlag || name.type != textType)
            return "parameter name item";
        if (value.flag != valueFlag && value.flag != errorFlag)
            return "value item flag";
        Parameter& parameter = parameters[std::string(name.data, name.data + name.length)];
        parameter.value.assign(value.data, value.data + value.length);
        parameter.type = value.type;
        parameter.error = value.flag == errorFlag;
        return nullptr;
    }

    // After the end of the list an encrypted block holds only zero padding; anything else means the
    // block did not decrypt to what the adapter sent.
    const char* paddingFault() const
    {
        if (encrypted && std::any_of(position + 1, end, [](std::uint8_t b) { return b != 0; }))
            return "padding not zero";
        return nullptr;
    }

    const std::uint8_t* position;
    const std::uint8_t* end;
    const std::uint8_t entryType;
    const std::uint8_t valueFlag;
    const bool encrypted;
};

// The parameter entries of a confirmation that passed confirmFault, decrypted when needed.
const char* parseEntries(const IPacket& frame, const std::string& password, std::uint8_t expectedEntryType,
                         Parameters& parameters)
{
    const std::uint8_t* payload = frame.data() + confirmPayloadOffset;
    std::vector<std::uint8_t> entries(payload + entriesOffset, payload + followingBytes(frame.data()) - 5);
    const bool encrypted = blockEntryLength(payload) != 1;
    if (encrypted && password.empty())
        return "parameter block encrypted but no password set";
    if (encrypted && !decryptBlock(password, entries.data(), entries.size()))
        return "decryption failed";
    CEntryParser parser(entries.data(), entries.data() + entries.size(), expectedEntryType, encrypted);
    return parser.parse(parameters);
}

} // namespace

bool Parameter::isGood() const
{
    if (!error)
        return true;
    return type == statusType && value.size() >= 4 &&
           std::all_of(value.begin(), value.begin() + 4, [](std::uint8_t b) { return b == 0; });
}

std::uint16_t messageId(const IPacket& frame)
{
    if (frame.size() < 17)
        return 0;
    return static_cast<std::uint16_t>(frame.data()[16] << 4 | frame.data()[15] >> 4);
}

bool isConfirm(const IPacket& frame, std::uint16_t confirmId)
{
    return confirmFault(frame, confirmId) == nullptr;
}

Parameters parseConfirm(const IPacket& frame, const std::string& password, std::uint8_t expectedEntryType)
{
    Parameters parameters;
    const std::uint16_t confirmId = expectedEntryType == readConfirmEntry ? Read::confirmId : Write::confirmId;
    const char* fault = expectedEntryType == readConfirmEntry || expectedEntryType == writeConfirmEntry
                            ? confirmFault(frame, confirmId)
                            : "unknown confirmation entry type";
    if (fault == nullptr)
        fault = parseEntries(frame, password, expectedEntryType, parameters);
    if (fault != nullptr) {
        developerLog("[ghn] LCMP confirmation from %s rejected: %s\n", FrameFields::senderText(frame).c_str(), fault);
        parameters.clear();
    }
    return parameters;
}

} // namespace LCMP
} // namespace GhnMMs
