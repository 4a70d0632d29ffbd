/*
 * Decodes LCMP parameter requests and encodes their confirmations. parseLcmpRequest checks the
 * frame header and the fixed head entry, then takes the parameter block from the 0x20 entry that
 * follows. That block is read either in clear, when the entry's length is 1, or after decryption
 * with lcmpCipher. parseEntries then splits it into named items through readItem.
 * buildLcmpConfirmation runs the other way: it builds entries with appendItem and appendLe16,
 * closes them with an end marker, pads and optionally encrypts the block, and wraps it in the same
 * head entry and frame header.
 */
#include "tools/plcsim/lcmp_codec.h"

#include <openssl/evp.h>

#include <memory>

namespace plcsim {

namespace {

// Eight bytes that open every request payload at offset 33 and every confirmation payload at
// offset 27; a request without them is NotLcmp.
constexpr std::uint8_t headEntry[8] = {0x00, 0x05, 0x00, 0x9D, 0x13, 0x00, 0x00, 0x00};
constexpr std::size_t requestPayloadStart = 33;
constexpr std::size_t confirmPayloadStart = 27;
// Largest Ethernet frame without its checksum; a longer confirmation payload is cut to 1514 - 27 =
// 1487 bytes.
constexpr std::size_t maxFrame = 1514;
constexpr std::uint8_t entryReadRequest = 0x23;
constexpr std::uint8_t entryWriteRequest = 0x21;
constexpr std::uint8_t entryReadConfirm = 0x24;
constexpr std::uint8_t entryWriteConfirm = 0x22;
constexpr std::uint8_t entryEnd = 0x26;

struct Item {
    std::uint8_t flag = 0;
    std::uint8_t type = 0;
    Bytes data;
};

// Reads the item at `at` inside [at, end); advances `at`.
bool readItem(const Bytes& block, std::size_t& at, std::size_t end, Item& item)
{
    if (at + 4 > end)
        return false;
    const std::size_t length = static_cast<std::size_t>(block[at] | (block[at + 1] << 8));
    // The length counts the flag and type bytes, so a length under 2 is malformed. A length of 6
    // at offset 3 yields 4 data bytes, at offsets 7 to 10, and moves `at` to 11.
    if (length < 2 || at + 2 + length > end)
        return false;
    item.flag = block[at + 2];
    item.type = block[at + 3];
    item.data.assign(block.begin() + static_cast<std::ptrdiff_t>(at + 4),
                     block.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
    at += 2 + length;
    return true;
}

bool allZero(const Bytes& block, std::size_t from)
{
    for (std::size_t i = from; i < block.size(); ++i) {
        if (block[i] != 0)
            return false;
    }
    return true;
}

// Parses request entries; stops at the end marker or at trailing zero padding. Returns the
// offset where the padding starts, or 0 on a malformed block.
std::size_t parseEntries(const Bytes& block, std::uint16_t messageId, std::vector<LcmpParameter>& parameters)
{
    const std::uint8_t expected = messageId == lcmpReadRequest ? entryReadRequest : entryWriteRequest;
    std::size_t at = 0;
    // The loop stops where only zero bytes remain, so the returned offset is where padding begins;
    // an empty or all-zero block therefore also returns 0.
    while (at < block.size() && !allZero(block, at)) {
        // An end marker counts the whole rest of the block as used, so the caller sees no padding
        // after it.
        if (block[at] == entryEnd)
            return block.size();
        if (block[at] != expected || at + 3 > block.size())
            return 0;
        const std::size_t length = static_cast<std::size_t>(block[at + 1] | (block[at + 2] << 8));
        const std::size_t end = at + 3 + length;
        if (end > block.size())
            return 0;
        std::size_t itemAt = at + 3;
        Item name;
        // Every entry opens with a text name item flagged 0x01; a write adds a value item flagged
        // 0x00, and the items must fill the entry exactly.
        if (!readItem(block, itemAt, end, name) || name.flag != 0x01 || name.type != lcmpTypeText)
            return 0;
        LcmpParameter parameter;
        parameter.name.assign(name.data.begin(), name.data.end());
        if (expected == entryWriteRequest) {
            Item value;
            if (!readItem(block, itemAt, end, value) || value.flag != 0x00)
                return 0;
            parameter.value.value = value.data;
            parameter.value.type = value.type;
        }
        if (itemAt != end)
            return 0;
        parameters.push_back(std::move(parameter));
        at = end;
    }
    return at;
}

void appendLe16(Bytes& out, std::size_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendItem(Bytes& out, std::uint8_t flag, std::uint8_t type, const Bytes& data)
{
    appendLe16(out, data.size() + 2);
    out.push_back(flag);
    out.push_back(type);
    out.insert(out.end(), data.begin(), data.end());
}

} // namespace

bool lcmpCipher(const std::string& password, Bytes& data, bool encrypt)
{
    if (data.size() % 8 != 0)
        return false;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    // The 32-byte digest supplies the 24-byte key from its start and the 8-byte vector from bytes
    // 24 to 31.
    if (EVP_Digest(password.data(), password.size(), digest, &digestLength, EVP_sha256(), nullptr) != 1 ||
        digestLength != 32) {
        return false;
    }
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context ||
        EVP_CipherInit_ex(context.get(), EVP_des_ede3_cbc(), nullptr, digest, digest + 24, encrypt ? 1 : 0) != 1) {
        return false;
    }
    // With padding off, the output is as long as the input. `data` is replaced only on success, so
    // any failure leaves it untouched.
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    Bytes result(data.size() + 8, 0);
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context.get(), result.data(), &written, data.data(), static_cast<int>(data.size())) != 1 ||
        EVP_CipherFinal_ex(context.get(), result.data() + written, &finalWritten) != 1) {
        return false;
    }
    result.resize(static_cast<std::size_t>(written) + static_cast<std::size_t>(finalWritten));
    data = std::move(result);
    return data.size() % 8 == 0;
}

LcmpParseResult parseLcmpRequest(const FrameView& frame, const std::string& password, LcmpRequest& request)
{
    // The 12-bit length n and the message id share byte 15. Bytes 14=0x20, 15=0x01 and 16=0x16
    // give n = 0x120 and id 0x160.
    const std::size_t n = static_cast<std::size_t>(frame.u8(14) | ((frame.u8(15) & 0x0F) << 8));
    request.messageId = static_cast<std::uint16_t>((frame.u8(16) << 4) | (frame.u8(15) >> 4));
    const bool known = request.messageId == lcmpReadRequest || request.messageId == lcmpWriteRequest;
    // n must cover at least 11 + 8 + 4 = 23 bytes, and the frame must hold n + 22 bytes.
    if (!known || frame.etherType() != 0x22E3 || n < 11 + sizeof headEntry + 4 || frame.size() < n + 22 ||
        frame.u8(22) != 3) {
        return LcmpParseResult::NotLcmp;
    }
    const std::size_t payloadEnd = n + 22;
    for (std::size_t i = 0; i < sizeof headEntry; ++i) {
        if (frame.u8(requestPayloadStart + i) != headEntry[i])
            return LcmpParseResult::NotLcmp;
    }
    // The 0x20 entry sits at 41. Its length at 42 counts the extra byte at 44, so a length of 1
    // means no encrypted data; the block starts at 45.
    const std::size_t cipherEntry = requestPayloadStart + sizeof headEntry;
    const std::size_t entryLength = frame.le16(cipherEntry + 1);
    if (frame.u8(cipherEntry) != 0x20 || entryLength < 1)
        return LcmpParseResult::NotLcmp;
    const std::size_t blockStart = cipherEntry + 4;
    const std::size_t encryptedLength = entryLength - 1;
    Bytes block;
    if (encryptedLength == 0) {
        if (!password.empty())
            return LcmpParseResult::Refused;
        // A clear block ends where the 16-bit length at 29, counted from offset 33, says. An empty
        // block is accepted with no parameters.
        const std::size_t unpaddedEnd = requestPayloadStart + frame.le16(29);
        if (unpaddedEnd < blockStart || unpaddedEnd > payloadEnd)
            return LcmpParseResult::NotLcmp;
        block = frame.slice(blockStart, unpaddedEnd - blockStart);
        return parseEntries(block, request.messageId, request.parameters) != 0 || block.empty()
                   ? LcmpParseResult::Ok
                   : LcmpParseResult::NotLcmp;
    }
    if (password.empty() || blockStart + encryptedLength > payloadEnd || encryptedLength % 8 != 0) {
        return LcmpParseResult::Refused;
    }
    block = frame.slice(blockStart, encryptedLength);
    if (!lcmpCipher(password, block, false))
        return LcmpParseResult::Refused;
    // The sender pads the block with 1 to 8 zero bytes before encrypting it.
    const std::size_t paddingStart = parseEntries(block, request.messageId, request.parameters);
    const std::size_t padding = block.size() - paddingStart;
    // A wrong password leaves data that fails these checks; entries parsed before the failure are
    // discarded.
    if (paddingStart == 0 || padding < 1 || padding > 8 || request.parameters.empty()) {
        request.parameters.clear();
        return LcmpParseResult::Refused;
    }
    return LcmpParseResult::Ok;
}

Bytes buildLcmpConfirmation(const Mac& destination, const Mac& source, std::uint16_t messageId,
                            const std::vector<LcmpParameter>& parameters, const std::string& password)
{
    const std::uint8_t entryType = messageId == lcmpReadConfirm ? entryReadConfirm : entryWriteConfirm;
    Bytes block;
    for (const auto& parameter : parameters) {
        Bytes entry;
        appendItem(entry, 0x01, lcmpTypeText, Bytes(parameter.name.begin(), parameter.name.end()));
        // Write confirmations always flag the value item 0x02, just as an error value is flagged.
        const bool errorFlag = parameter.value.error || entryType == entryWriteConfirm;
        appendItem(entry, errorFlag ? 0x02 : 0x00, parameter.value.type, parameter.value.value);
        block.push_back(entryType);
        appendLe16(block, entry.size());
        block.insert(block.end(), entry.begin(), entry.end());
    }
    block.push_back(entryEnd);
    appendLe16(block, 0);
    // The end marker and its zero length are followed by zeros up to a multiple of 8, as
    // lcmpCipher requires; 13 bytes become 16.
    block.resize((block.size() + 7) / 8 * 8, 0);
    const bool encrypted = !password.empty() && lcmpCipher(password, block, true);

    Bytes payload(headEntry, headEntry + sizeof headEntry);
    payload.push_back(0x20);
    // When no password is set, the block follows an entry length of 1, which parseLcmpRequest
    // reads as clear text.
    appendLe16(payload, encrypted ? block.size() + 1 : 1);
    payload.push_back(0x00);
    payload.insert(payload.end(), block.begin(), block.end());
    if (confirmPayloadStart + payload.size() > maxFrame)
        payload.resize(maxFrame - confirmPayloadStart);

    const std::size_t n = payload.size() + 5;
    Bytes frame(confirmPayloadStart, 0);
    putMac(frame, 0, destination);
    putMac(frame, 6, source);
    putBe16(frame, 12, 0x22E3);
    put8(frame, 14, static_cast<std::uint8_t>(n));
    // The packing matches requests: for 0x161, byte 15 gets 1 in its high nibble and byte 16 gets
    // 0x16.
    put8(frame, 15, static_cast<std::uint8_t>(((n >> 8) & 0x0F) | ((messageId & 0x0F) << 4)));
    put8(frame, 16, static_cast<std::uint8_t>(messageId >> 4));
    put8(frame, 21, 0x10);
    put8(frame, 22, 3);
    put8(frame, 25, messageId == lcmpReadConfirm ? 0x09 : 0xBE);
    put8(frame, 26, messageId == lcmpReadConfirm ? 0x12 : 0xEF);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

} // namespace plcsim
