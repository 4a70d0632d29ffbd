/*
 * Builds request frames for the simulator as raw byte vectors. header() writes the 14-byte
 * Ethernet header with hostMac as the source. v0() and modOp() add the vendor management header on
 * top, and each public builder fills its own fields at fixed frame offsets and fixes the frame
 * size with resize. The LCMP builders put together a block of tagged entries, optionally pad and
 * encrypt it with lcmpCipher, and wrap it with lcmpFrame; lcmpConfirmEntries walks the same entry
 * layout back out of an answer. The rename helpers edit a stored block or module in place and then
 * recompute every checksum that covers the edit.
 */
#include "tools/plcsim_requests.h"

#include "tools/plcsim/lcmp_codec.h"

namespace plcsim_test {

using namespace plcsim;

namespace {

// Destination first, then hostMac as the source, then the EtherType big-endian, unlike the
// little-endian payload fields written later.
Bytes header(const Mac& destination, std::uint16_t etherType)
{
    Bytes frame(14, 0);
    putMac(frame, 0, destination);
    putMac(frame, 6, hostMac);
    putBe16(frame, 12, etherType);
    return frame;
}

// Version-0 vendor form: MMV 0, MMTYPE little-endian at 15-16, OUI at 17-19. The resize zero-fills
// or cuts the frame to exactly length bytes, so each builder gets a fixed-size frame whatever
// fields it sets afterwards.
Bytes v0(const Mac& destination, std::uint16_t mmtype, std::size_t length)
{
    Bytes frame = header(destination, 0x88E1);
    put8(frame, 14, 0x00);
    putLe16(frame, 15, mmtype);
    put8(frame, 17, 0x00);
    put8(frame, 18, 0xB0);
    put8(frame, 19, 0x52);
    frame.resize(length, 0);
    return frame;
}

// Byte 24 is set to 1, the operation goes at 25-26 and dataLength at 27-28, and the frame is sized
// to 25 + dataLength. For modOpRead, dataLength 18 gives 43 bytes, which ends right after its
// offset field at 39-42.
Bytes modOp(const Mac& destination, std::uint16_t operation, std::size_t dataLength)
{
    Bytes frame = v0(destination, 0xA0B0, 25 + dataLength);
    put8(frame, 24, 1);
    putLe16(frame, 25, operation);
    putLe16(frame, 27, static_cast<std::uint16_t>(dataLength));
    return frame;
}

// Only the low 16 bits are kept; larger values are cut by the casts.
void appendLe16(Bytes& out, std::size_t value)
{
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// With a password, the block is padded to a multiple of 8 with at least one byte of padding: 13
// bytes get 3, while 16 bytes get a full 8. Payload bytes 9-10 then hold the encrypted length plus
// one, little-endian, in place of the 0x01 0x00 kept when the password is empty.
Bytes lcmpFrame(const Mac& destination, std::uint16_t messageId, std::uint16_t marker, const std::string& password,
                Bytes block)
{
    Bytes payload{0x00, 0x05, 0x00, 0x9D, 0x13, 0x00, 0x00, 0x00, 0x20, 0x01, 0x00, 0x00};
    std::size_t padding = 0;
    if (!password.empty()) {
        padding = 8 - block.size() % 8;
        block.resize(block.size() + padding, 0);
        lcmpCipher(password, block, true);
        payload[9] = static_cast<std::uint8_t>(block.size() + 1);
        payload[10] = static_cast<std::uint8_t>((block.size() + 1) >> 8);
    }
    payload.insert(payload.end(), block.begin(), block.end());
    // n is a 12-bit field: the low byte goes at 14 and the high nibble in the low half of 15.
    // messageId fills the high half of 15 and continues in 16, so lcmpRead's 0x160 puts 0 there
    // and 0x16 in byte 16.
    const std::size_t n = payload.size() + 11;
    Bytes frame = header(destination, 0x22E3);
    put8(frame, 14, static_cast<std::uint8_t>(n));
    put8(frame, 15, static_cast<std::uint8_t>(((n >> 8) & 0x0F) | ((messageId & 0x0F) << 4)));
    put8(frame, 16, static_cast<std::uint8_t>(messageId >> 4));
    put8(frame, 21, 0x10);
    put8(frame, 22, 3);
    putMac(frame, 23, hostMac);
    // Counts the payload without the cipher padding, while the bytes copied from 33 on include it.
    putLe16(frame, 29, static_cast<std::uint16_t>(payload.size() - padding));
    putBe16(frame, 31, marker);
    putBytes(frame, 33, payload.data(), payload.size());
    return frame;
}

// The LE16 length is name + 2, covering the two fixed bytes and the name. The name has no
// terminator; lcmpConfirmEntries reads names back in this layout, from entry offset 7.
void nameItem(Bytes& out, const std::string& name)
{
    appendLe16(out, name.size() + 2);
    out.push_back(0x01);
    out.push_back(0x0A);
    out.insert(out.end(), name.begin(), name.end());
}

} // namespace

// Starts from a zeroed Mac; whether the text parsed is not passed on to the caller.
Mac mac(const char* text)
{
    Mac result{};
    parseMacText(text, result);
    return result;
}

Bytes thunderGetVersion(const Mac& destination)
{
    return v0(destination, 0xA000, 24);
}

// The cookie goes at 20-23, directly after the OUI, in a 25-byte frame.
Bytes thunderDeviceAttributes(const Mac& destination, std::uint32_t cookie)
{
    Bytes frame = v0(destination, 0xA068, 25);
    putLe32(frame, 20, cookie);
    return frame;
}

Bytes thunderEthernetPhySettings(const Mac& destination, std::uint8_t port)
{
    Bytes frame = v0(destination, 0xA06C, 26);
    put8(frame, 20, port);
    return frame;
}

Bytes thunderManufacturingString(const Mac& destination)
{
    return v0(destination, 0xA054, 20);
}
Bytes thunderNetworkInfo(const Mac& destination)
{
    return v0(destination, 0xA038, 20);
}

// Same MMTYPE as thunderNetworkInfo but in MMV 1 form, which puts two bytes after the MMTYPE, so
// the OUI moves to 19-21. The frame is then zero-filled to 26 bytes.
Bytes thunderNetworkInfoV1(const Mac& destination)
{
    Bytes frame = header(destination, 0x88E1);
    const std::uint8_t head[] = {0x01, 0x38, 0xA0, 0x00, 0x00, 0x00, 0xB0, 0x52};
    putBytes(frame, 14, head, sizeof head);
    frame.resize(26, 0);
    return frame;
}

// No resize: the frame ends after these five bytes, 19 bytes in all.
Bytes bridgingInformation(const Mac& destination)
{
    Bytes frame = header(destination, 0x88E1);
    const std::uint8_t head[] = {0x01, 0x20, 0x60, 0x00, 0x00};
    putBytes(frame, 14, head, sizeof head);
    return frame;
}

// The module at 20, a zero byte at 21, the length at 22-23 and the offset at 24-27 fill the
// 28-byte frame exactly.
Bytes thunderReadModuleData(const Mac& destination, std::uint8_t module, std::uint16_t length, std::uint32_t offset)
{
    Bytes frame = v0(destination, 0xA024, 28);
    put8(frame, 20, module);
    putLe16(frame, 22, length);
    putLe32(frame, 24, offset);
    return frame;
}

// The length at 22-23 is piece.size() cut to 16 bits. The checksum of piece sits at 28-31, and
// piece follows from 32, past the 32 bytes given to v0.
Bytes thunderWriteModuleData(const Mac& destination, std::uint8_t module, std::uint32_t offset, const Bytes& piece)
{
    Bytes frame = v0(destination, 0xA020, 32);
    put8(frame, 20, module);
    putLe16(frame, 22, static_cast<std::uint16_t>(piece.size()));
    putLe32(frame, 24, offset);
    const auto sum = checksum32(piece);
    putBytes(frame, 28, sum.data(), 4);
    putBytes(frame, 32, piece.data(), piece.size());
    return frame;
}

Bytes thunderWriteModuleDataToNvram(const Mac& destination, std::uint8_t module)
{
    Bytes frame = v0(destination, 0xA028, 22);
    put8(frame, 20, module);
    put8(frame, 21, 1);
    return frame;
}

Bytes thunderResetDevice(const Mac& destination)
{
    return v0(destination, 0xA01C, 20);
}

Bytes thunderGpioStateChange(const Mac& destination)
{
    Bytes frame = v0(destination, 0xA0BC, 26);
    put8(frame, 21, 1);
    return frame;
}

// Only 18 bytes: action is the last byte of the frame.
Bytes startPushButton(const Mac& destination, std::uint8_t action)
{
    Bytes frame = header(destination, 0x88E1);
    const std::uint8_t body[] = {0x00, 0x00, 0x80, action};
    putBytes(frame, 14, body, sizeof body);
    return frame;
}

Bytes modOpRead(const Mac& destination, std::uint16_t module, std::uint16_t length, std::uint32_t offset)
{
    Bytes frame = modOp(destination, 0x0000, 18);
    putLe16(frame, 33, module);
    putLe16(frame, 35, 0);
    putLe16(frame, 37, length);
    putLe32(frame, 39, offset);
    return frame;
}

// Announces the full module size at 42-45 and its checksum at 46-49 before any data is sent; the
// pieces from modOpWriteModule and the commit carry the same session value at 33-36.
Bytes modOpStartWrite(const Mac& destination, std::uint32_t session, const Bytes& module)
{
    Bytes frame = modOp(destination, 0x0010, 13 + 12);
    putLe32(frame, 33, session);
    put8(frame, 37, 1);
    putLe16(frame, 38, 0x7002);
    putLe16(frame, 40, 0);
    putLe32(frame, 42, static_cast<std::uint32_t>(module.size()));
    const auto sum = checksum32(module);
    putBytes(frame, 46, sum.data(), 4);
    return frame;
}

// Copies module[offset, offset + length) from byte 48 on; offset + length must not exceed
// module.size().
Bytes modOpWriteModule(const Mac& destination, std::uint32_t session, const Bytes& module, std::size_t offset,
                       std::size_t length)
{
    Bytes frame = modOp(destination, 0x0011, 23 + length);
    putLe32(frame, 33, session);
    put8(frame, 37, 0);
    putLe16(frame, 38, 0x7002);
    putLe16(frame, 40, 0);
    putLe16(frame, 42, static_cast<std::uint16_t>(length));
    putLe32(frame, 44, static_cast<std::uint32_t>(offset));
    putBytes(frame, 48, module.data() + offset, length);
    return frame;
}

Bytes modOpCommit(const Mac& destination, std::uint32_t session)
{
    Bytes frame = modOp(destination, 0x0012, 36);
    putLe32(frame, 33, session);
    putLe32(frame, 37, 0);
    return frame;
}

Bytes sigmaPing()
{
    Bytes frame = header(broadcastAddress, 0x88E1);
    const std::uint8_t body[] = {0x01, 0x00, 0xA0, 0x00, 0x00, 0x00, 0x16, 0xE8, 0x06, 0x00};
    putBytes(frame, 14, body, sizeof body);
    return frame;
}

Bytes sigmaFlashReadParam(const Mac& destination, const std::string& name)
{
    Bytes frame = header(destination, 0x88E1);
    const std::uint8_t body[] = {0x01, 0x00, 0xB0, 0x00, 0x00, 0x00, 0x16, 0xE8, 0x08, 0x00};
    putBytes(frame, 14, body, sizeof body);
    putText(frame, 24, name, 23);
    frame.resize(49, 0);
    return frame;
}

Bytes sigmaReadMemory(const Mac& destination, std::uint16_t length, const std::array<std::uint8_t, 4>& address)
{
    Bytes frame = header(destination, 0x88E1);
    const std::uint8_t body[] = {0x01, 0x00, 0xB0, 0x00, 0x00, 0x00, 0x16, 0xE8, 0x02, 0x00};
    putBytes(frame, 14, body, sizeof body);
    putLe16(frame, 24, length);
    putBytes(frame, 26, address.data(), address.size());
    frame.resize(32, 0);
    return frame;
}

Bytes gigleDiscovery()
{
    Bytes frame = header(broadcastAddress, 0x8912);
    const std::uint8_t body[] = {0x01, 0x70, 0xA0, 0x00, 0x00, 0x00, 0x1F, 0x84, 0x01, 0x5C, 0x21, 0xE7, 0x0A,
                                 0x93, 0x4D, 0xB8, 0x16, 0xF2, 0x6E, 0x0B, 0x9A, 0x47, 0xD3, 0x28, 0xC5};
    putBytes(frame, 14, body, sizeof body);
    return frame;
}

Bytes gigleNetworkStats(const Mac& destination)
{
    Bytes frame = header(destination, 0x8912);
    const std::uint8_t body[] = {0x01, 0x2C, 0xA0, 0x00, 0x00, 0x00, 0x1F, 0x84, 0x01};
    putBytes(frame, 14, body, sizeof body);
    frame.resize(31, 0);
    return frame;
}

// The value 46 in the EtherType position is a length, not a type, so the LLC/SNAP bytes follow at
// 14; the frame is padded to 60 bytes.
Bytes ghnDiscovery(const Mac& destination)
{
    Bytes frame = header(destination, 46);
    const std::uint8_t body[] = {0xAA, 0xAA, 0x03, 0x00, 0x13, 0x9D, 0x0C, 0x01};
    putBytes(frame, 14, body, sizeof body);
    frame.resize(60, 0);
    return frame;
}

// Each name becomes a 0x23 entry whose length, name.size() + 4, covers the whole name item. A
// 24-character name gives 28 here and 26 inside the item.
Bytes lcmpRead(const Mac& destination, const std::string& password, const std::vector<std::string>& names)
{
    Bytes block;
    for (const auto& name : names) {
        block.push_back(0x23);
        appendLe16(block, name.size() + 4);
        nameItem(block, name);
    }
    return lcmpFrame(destination, 0x160, 0x0912, password, block);
}

// The entry length name + value + 8 covers the name item (4 + name) and the value item (4 +
// value). The value item's own length counts its flag and type bytes plus the value.
Bytes lcmpWrite(const Mac& destination, const std::string& password, const std::string& name, const Bytes& value,
                std::uint8_t type)
{
    Bytes block;
    block.push_back(0x21);
    appendLe16(block, name.size() + value.size() + 8);
    nameItem(block, name);
    appendLe16(block, value.size() + 2);
    block.push_back(0x00);
    block.push_back(type);
    block.insert(block.end(), value.begin(), value.end());
    return lcmpFrame(destination, 0x162, 0xBEEF, password, block);
}

std::vector<std::pair<std::string, LcmpEntry>> lcmpConfirmEntries(const Bytes& frame, const std::string& password)
{
    const FrameView view(frame);
    const std::size_t n = static_cast<std::size_t>(view.u8(14) | ((view.u8(15) & 0x0F) << 8));
    // n is read from the same 12-bit field that lcmpFrame writes; a frame shorter than n + 22
    // bytes gives an empty result.
    if (frame.size() < n + 22 || n < 13)
        return {};
    Bytes payload(frame.begin() + 27, frame.begin() + static_cast<std::ptrdiff_t>(n + 22));
    // Payload bytes 9-10 hold the cipher length plus one. A stored 1 means zero, and the block is
    // then read without decrypting; otherwise the block must be exactly that long and must decrypt
    // with password, or nothing is returned.
    const std::size_t cipherLength = static_cast<std::size_t>(payload[9] | (payload[10] << 8)) - 1;
    Bytes block(payload.begin() + 12, payload.end());
    if (cipherLength > 0 && (cipherLength != block.size() || !lcmpCipher(password, block, false)))
        return {};
    std::vector<std::pair<std::string, LcmpEntry>> entries;
    std::size_t at = 0;
    // Each entry is a tag, an LE16 length and a body. A 0x26 tag, or fewer than three bytes left,
    // ends the walk; an entry that runs past the block makes the whole result empty rather than
    // partial.
    while (at + 3 <= block.size() && block[at] != 0x26) {
        const std::size_t end = at + 3 + static_cast<std::size_t>(block[at + 1] | (block[at + 2] << 8));
        if (end > block.size())
            return {};
        const FrameView entry(block.data(), end);
        // Both length fields count two fixed bytes, which are taken off here. The value item
        // follows the name and holds the flag at +2, the type at +3 and the bytes from +4.
        const std::size_t nameLength = entry.le16(at + 3) - 2u;
        const std::string name(block.begin() + static_cast<std::ptrdiff_t>(at + 7),
                               block.begin() + static_cast<std::ptrdiff_t>(at + 7 + nameLength));
        const std::size_t valueAt = at + 7 + nameLength;
        LcmpEntry value;
        value.flag = entry.u8(valueAt + 2);
        value.type = entry.u8(valueAt + 3);
        value.value = entry.slice(valueAt + 4, entry.le16(valueAt) - 2u);
        entries.emplace_back(name, value);
        at = end;
    }
    return entries;
}

Bytes homePlugStatRequest()
{
    Bytes frame = header(broadcastAddress, 0x887B);
    const std::uint8_t body[] = {0x01, 0x07, 0x00};
    putBytes(frame, 14, body, sizeof body);
    return frame;
}

Bytes int51NetStatRequest()
{
    Bytes frame = header(broadcastAddress, 0x887B);
    const std::uint8_t body[] = {0x01, 0x1A, 0xBB, 0x80};
    putBytes(frame, 14, body, sizeof body);
    frame.resize(204, 0);
    return frame;
}

Bytes verevWhoIsThere()
{
    Bytes frame = header(broadcastAddress, 0x0800);
    // A 20-byte IPv4 header and an 8-byte UDP header with five data bytes, 33 bytes in all. The
    // identification comes from the last two bytes of hostMac.
    const std::uint8_t ip[] = {0x45, 0x00, 0x00, 33, hostMac[4], hostMac[5], 0x40, 0x00, 255, 17,
                               0,    0,    0,    0,  0,          0,          255,  255,  255, 255};
    putBytes(frame, 14, ip, sizeof ip);
    // The checksum is computed while its field at 24-25 still holds the zeros from the array.
    putBe16(frame, 24, internetChecksum(frame.data() + 14, 20));
    const std::uint8_t udp[] = {0x3C, 0x70, 0x3C, 0x70, 0x00, 13, 0x00, 0x00, 0x8B, 0x30, 0xB6, 0x01, 0x01};
    putBytes(frame, 34, udp, sizeof udp);
    return frame;
}

void renameThunderBlock(Bytes& block, const std::string& name)
{
    // Names longer than 64 bytes are cut, and shorter ones are zero-filled to 64.
    for (std::size_t i = 0; i < 64; ++i)
        block[116 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
    // The checksum field is zeroed before checksum32 runs over the whole block, so the stored sum
    // covers the block with that field at zero.
    putLe32(block, 8, 0);
    const auto sum = checksum32(block);
    putBytes(block, 8, sum.data(), 4);
}

void renamePantherModule(Bytes& module, const std::string& name)
{
    const FrameView view(module);
    // The LE32 at 28 is the offset of the second image's header. Its block length is at +16, and
    // the block itself starts at +96.
    const std::size_t second = view.le32(28);
    const std::size_t length = view.le32(second + 16);
    Bytes block(module.begin() + static_cast<std::ptrdiff_t>(second + 96),
                module.begin() + static_cast<std::ptrdiff_t>(second + 96 + length));
    for (std::size_t i = 0; i < 64; ++i)
        block[116 + i] = i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0;
    putBytes(module, second + 96, block.data(), block.size());
    // The image checksum goes to +20 before the header checksum is taken, because +20 lies inside
    // the 92 header bytes that checksum covers.
    const auto imageSum = checksum32(block);
    putBytes(module, second + 20, imageSum.data(), 4);
    putLe32(module, second + 92, 0);
    const auto headerSum = checksum32(module.data() + second, 92);
    putBytes(module, second + 92, headerSum.data(), 4);
}

} // namespace plcsim_test
