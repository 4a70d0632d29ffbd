/*
 * Builds LCMP request frames that read or write named parameters. Read::CRequest and
 * Write::CRequest each turn their names or values into a parameter block of length-prefixed
 * entries and pass it to the CRequestFrame constructor. That constructor pads and encrypts the
 * block when a password is given, appends it to a fixed payload head and writes the frame header
 * around it. A block too large for one frame, or a failed encryption, makes the constructor return
 * before the frame bytes are assigned.
 */
#include "common/logging.h"
#include "engine/messages/GhnMMs.h"
#include "engine/messages/ghn/lcmp_cipher.h"
#include "engine/messages/frame_fields.h"

#include <algorithm>

namespace GhnMMs {
namespace LCMP {

namespace {

// The payload starts after the 14-byte Ethernet header and the 19 LCMP header bytes that the
// constructor fills at offsets 14 to 32.
constexpr std::size_t payloadOffset = 33;
constexpr std::uint8_t paramReadEntry = 0x23;
constexpr std::uint8_t paramWriteEntry = 0x21;
constexpr std::uint8_t nameFlag = 0x01;
constexpr std::uint8_t valueFlag = 0x00;

// Only the low 16 bits of value are kept, least significant byte first.
void appendLe16(std::vector<std::uint8_t>& bytes, std::size_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value));
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

// An item: LE length (data length + 2), flag, type, data.
void appendItem(std::vector<std::uint8_t>& bytes, std::uint8_t flag, std::uint8_t type, const std::uint8_t* data,
                std::size_t length)
{
    // The item length counts the flag and type bytes as well as the data, so a 5-byte name gives
    // 7.
    appendLe16(bytes, length + 2);
    bytes.push_back(flag);
    bytes.push_back(type);
    bytes.insert(bytes.end(), data, data + length);
}

void appendName(std::vector<std::uint8_t>& bytes, const std::string& name)
{
    appendItem(bytes, nameFlag, textType, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
}

// The head of every payload: the fixed type-0x00 entry, then the type-0x20 entry with its operation byte
// (its length is set once the parameter block is final).
std::vector<std::uint8_t> payloadHead()
{
    return {0x00, 0x05, 0x00, 0x9D, 0x13, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00};
}
constexpr std::size_t blockEntryLengthOffset = 9;

} // namespace

CRequestFrame::CRequestFrame(const MacAddress& destination, const MacAddress& source, std::uint16_t messageId,
                             std::uint16_t marker, const std::string& password,
                             std::vector<std::uint8_t> parameterBlock)
{
    const bool encrypted = !password.empty();
    // Encryption needs a multiple of 8 bytes, so a 13-byte block gets 3 bytes of padding, and a
    // block that is already a multiple of 8 gets a full 8.
    const std::size_t padding = encrypted ? 8 - parameterBlock.size() % 8 : 0;
    std::vector<std::uint8_t> payload = payloadHead();
    // The padding is counted before it is added, so a block that would only overflow once padded
    // is also refused.
    if (payload.size() + parameterBlock.size() + padding > maxPayloadLength) {
        developerLog("[ghn] LCMP request 0x%03x not built: %zu parameter bytes exceed one frame\n", messageId,
                     parameterBlock.size());
        return;
    }
    if (encrypted) {
        parameterBlock.resize(parameterBlock.size() + padding, 0);
        if (!encryptBlock(password, parameterBlock)) {
            developerLog("[ghn] LCMP request 0x%03x not built: encryption failed\n", messageId);
            return;
        }
        // On the encrypted path the type-0x20 entry length becomes the operation byte plus the
        // padded, encrypted block; the plain path keeps the length given in payloadHead.
        FrameFields::putLe16(&payload[blockEntryLengthOffset], static_cast<std::uint16_t>(1 + parameterBlock.size()));
    }
    payload.insert(payload.end(), parameterBlock.begin(), parameterBlock.end());
    // Counts the bytes from offset 22 to the frame's end: the 11 header bytes from 22 to 32 plus
    // the payload, e.g. 41 for a 30-byte payload.
    const std::size_t followingBytes = payloadOffset - 22 + payload.size(); // N: from offset 22 to the end
    // The whole frame is zero-filled first, so bytes 17 to 20 and any other field not written
    // below stay 0, and the buffer is large enough before writeEthernetHeader writes into it.
    bytes.assign(payloadOffset + payload.size(), 0);
    writeEthernetHeader(destination, source, lcmpEtherType);
    // Bytes 14 and 15 pack the 12-bit following length with the low nibble of messageId; length 41
    // and messageId 0x123 give 0x29 and 0x30, and byte 16 takes 0x12.
    bytes[14] = static_cast<std::uint8_t>(followingBytes);
    bytes[15] = static_cast<std::uint8_t>(((followingBytes >> 8) & 0x0F) | ((messageId & 0x0F) << 4));
    bytes[16] = static_cast<std::uint8_t>(messageId >> 4);
    bytes[21] = 0x10;
    bytes[22] = 3;
    source.copyTo(&bytes[23]);
    // The recorded payload length leaves out the padding bytes.
    FrameFields::putLe16(&bytes[29], static_cast<std::uint16_t>(payload.size() - padding));
    FrameFields::putBe16(&bytes[31], marker);
    std::copy(payload.begin(), payload.end(), bytes.begin() + payloadOffset);
}

namespace {

std::vector<std::uint8_t> readBlock(const std::vector<std::string>& names)
{
    std::vector<std::uint8_t> block;
    for (const std::string& name : names) {
        block.push_back(paramReadEntry);
        // The entry length, 4 plus the name length, covers the name item that follows: its 2
        // length bytes, flag, type and text.
        appendLe16(block, name.size() + 4);
        appendName(block, name);
    }
    return block;
}

std::vector<std::uint8_t> writeBlock(const Values& values)
{
    std::vector<std::uint8_t> block;
    for (const auto& [name, value] : values) {
        block.push_back(paramWriteEntry);
        // The 8 covers the 4-byte headers of both items, so a 5-byte name with a 2-byte value
        // gives 15.
        appendLe16(block, name.size() + value.bytes.size() + 8);
        appendName(block, name);
        appendItem(block, valueFlag, value.type, value.bytes.data(), value.bytes.size());
    }
    return block;
}

} // namespace

Read::CRequest::CRequest(const MacAddress& destination, const MacAddress& source, const std::string& password,
                         const std::vector<std::string>& names)
    : CRequestFrame(destination, source, requestId, marker, password, readBlock(names))
{}

Write::CRequest::CRequest(const MacAddress& destination, const MacAddress& source, const std::string& password,
                          const Values& values)
    : CRequestFrame(destination, source, requestId, marker, password, writeBlock(values))
{}

} // namespace LCMP
} // namespace GhnMMs
