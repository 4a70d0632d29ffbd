/*
 * Tests the G.hn message layer against fixed frames. It covers the bytes of the Spirit MAC
 * discover request and of LCMP read and write requests, encrypted or in clear; the parsing of LCMP
 * confirmations into a parameter map; the empty map that malformed or wrongly keyed confirmations
 * must give; the password's absence from the developer log; and the routing of received frames by
 * CDispatcher. The hex constants serve both ways: request frames are compared with what the
 * request classes build, confirmation frames are parsed, and the table tests derive broken
 * variants from them through changed, padded and clearConfirm.
 */
#include "common/logging.h"
#include "engine/messages/GhnMMs.h"
#include "support/hex_bytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace GhnMMs;

// This side's interface address: requests are sent from it, and the confirmations here are
// addressed to it.
const MacAddress adapter{{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A}};
const MacAddress device{{0x00, 0x13, 0x9D, 0x00, 0x00, 0x01}};
// The encrypted request vectors are compared with, and the encrypted confirmations parsed under,
// this password.
const std::string password = defaultLcmpPassword;

std::string bytesOf(const IPacket& frame)
{
    return toHex(frame.data(), frame.size());
}

// Hex text in the spacing toHex uses.
std::string normalized(const std::string& hex)
{
    // The constants are written in line-sized literal pieces whose joins carry no space.
    // Converting to bytes and back gives the single-spaced form that toHex produces, which is what
    // the request tests compare against.
    const Bytes bytes = hexBytes(hex);
    return toHex(bytes.data(), bytes.size());
}

UnknownPacket packet(const Bytes& bytes)
{
    return UnknownPacket(bytes.data(), bytes.size());
}

// Key and initial vector are SHA-256("Tq7wXbe4KuLs9pRfzN2") = 078d28bc89b6c9cd39cc0c346b437c09
// f45bd99da1722c54 | d94a3bbf8f51d494 (openssl dgst -sha256). The encrypted blocks below were made with
// openssl enc -des-ede3-cbc -K 078d28bc89b6c9cd39cc0c346b437c09f45bd99da1722c54 -iv d94a3bbf8f51d494 -nopad.

// Read request for SYSTEM.GENERAL.FW_VERSION and NODE.GENERAL.DEVICE_NAME: a 63-byte block, one byte of padding.
const std::string readRequestFrame =
    "00 13 9D 00 00 01 02 00 00 00 00 0A 22 E3"
    "57 00 16 00 00 00 00 10 03 02 00 00 00 00 0A 4B 00 09 12"
    "00 05 00 9D 13 00 00 00 20 41 00 00"
    "A8 84 00 06 17 A1 56 11 5C E6 54 8E 59 87 D7 CF"
    "67 BB 0F 31 54 A5 B3 D7 C0 26 07 5D 66 49 05 ED"
    "B4 2F 43 4F 8A 6B 18 9C 21 D0 8C 6F FB 4E 3C 79"
    "47 3C 11 C5 2F B9 C9 99 DB 88 E5 F3 C8 6D E8 A2";

// Write request NODE.GENERAL.DEVICE_NAME = "Attic" (text): a 40-byte block, so eight bytes of padding.
const std::string writeRequestFrame =
    "00 13 9D 00 00 01 02 00 00 00 00 0A 22 E3"
    "47 20 16 00 00 00 00 10 03 02 00 00 00 00 0A 34 00 BE EF"
    "00 05 00 9D 13 00 00 00 20 31 00 00"
    "48 23 0F 82 BB E2 97 30 18 76 F0 72 E4 87 DA 72"
    "78 36 CD 6D C4 29 CB 68 20 30 B6 65 BC CD 0C 88"
    "34 0B AF 85 C3 F7 61 B5 E7 3F 4C AB D4 E2 67 61";

// Read confirmation: FW_VERSION = "7.10.2" (flag 0, text), TCPIP.IPV4.IP_ADDRESS flagged with status
// 00 00 00 00 (type 5), NODE.GENERAL.DEVICE_NAME flagged with status 01 00 00 00, end of list, zero padding.
const std::string readConfirmFrame =
    "02 00 00 00 00 0A 00 13 9D 00 00 01 22 E3"
    "91 10 16 00 00 00 00 10 03 00 00 09 12"
    "00 05 00 9D 13 00 00 00 20 81 00 00"
    "7D 0A 69 B8 74 56 2C 27 6C 91 24 81 CA B5 53 49"
    "C4 43 21 E9 63 95 CD 86 9D 92 F3 2D E8 FE 0A FA"
    "B2 91 DA 58 EA 71 B7 4E 67 85 3F 67 65 6E C8 62"
    "85 29 86 40 03 F5 AA 54 35 37 FB 47 CC 64 50 64"
    "F2 31 96 15 4B 72 81 C8 F8 E6 65 4C F9 E0 E5 FC"
    "F5 59 B6 4B A3 20 70 C5 F6 C7 BD AE 8C 30 64 CD"
    "B5 78 A7 FB D8 04 8B D3 22 4E 57 63 1D C0 76 41"
    "2A 8B 5E 77 2F 70 74 B3 49 78 E0 EB 14 1F 01 04";

// Write confirmation: NODE.GENERAL.DEVICE_NAME flagged with status 00 00 00 00, end of list, zero padding.
const std::string writeConfirmHead =
    "02 00 00 00 00 0A 00 13 9D 00 00 01 22 E3"
    "41 30 16 00 00 00 00 10 03 00 00 BE EF"
    "00 05 00 9D 13 00 00 00 20 31 00 00"
    "4E A2 4B 4E E2 9B D2 C4 9B E6 05 6D AE C7 D7 04"
    "2A 03 98 DC 17 7D 85 B2 BD C3 90 B8 5D 40 7B D7"
    "52 BA EC 9B B9 E2 C5 20";
const std::string writeConfirmFrame = writeConfirmHead + "8C 36 ED 0B 1E 0D 81 5B";
// The same with the last padding byte 01 instead of 00.
const std::string writeConfirmNonZeroPadding = writeConfirmHead + "78 FC 0B 12 7D 9A E1 66";

// A clear (unencrypted) confirmation carrying `entries` after the payload head.
Bytes clearConfirm(std::uint16_t confirmId, const std::string& entries)
{
    const Bytes list = hexBytes(entries);
    // The length field counts from offset 22: the 5 bytes still to come before the payload head at
    // 27, the 12-byte head and the list. Example: clearEntry's 15 bytes give 5 + 12 + 15 = 32.
    const std::size_t following = 5 + 12 + list.size();
    Bytes frame = hexBytes(
        "02 00 00 00 00 0A 00 13 9D 00 00 01 22 E3 00 00 00 00 00 00 00 10 03 00 00 09 12"
        "00 05 00 9D 13 00 00 00 20 01 00 00");
    // The length's low byte goes to byte 14 and its high nibble to the low half of byte 15; the
    // confirmation ID fills the high half of byte 15 and all of byte 16. For 0x161 and 32 this
    // gives 0x20, 0x10 and 0x16, the ID bytes readConfirmFrame carries.
    frame[14] = static_cast<std::uint8_t>(following);
    frame[15] = static_cast<std::uint8_t>((following >> 8) | ((confirmId & 0x0F) << 4));
    frame[16] = static_cast<std::uint8_t>(confirmId >> 4);
    frame.insert(frame.end(), list.begin(), list.end());
    return frame;
}

// One read confirmation entry: name "N.A", value "x" (text, flag 0).
const std::string clearEntry = "24 0C 00 05 00 01 0A 4E 2E 41 03 00 00 0A 78";

TEST(GhnSpiritMacDiscover, RequestFrame)
{
    std::string expected = "01 19 A7 52 76 96 02 00 00 00 00 0A 00 2E AA AA 03 00 13 9D 0C 01";
    // The discover request is zero-filled to 60 bytes: 22 given bytes and 38 zeros.
    for (int i = 0; i < 38; ++i)
        expected += " 00";
    EXPECT_EQ(bytesOf(SpiritMacDiscover::CRequest(SpiritMacDiscover::multicastAddress, adapter)), expected);
}

TEST(GhnLcmpRequest, ReadRequestMatchesTheIndependentVector)
{
    // The encrypted block of readRequestFrame follows from the names. Each costs 7 header bytes
    // plus its text: 7 + 25 for SYSTEM.GENERAL.FW_VERSION and 7 + 24 for NODE.GENERAL.DEVICE_NAME,
    // 63 in all. One byte of padding brings this to 64, the ciphertext length after the payload
    // head.
    const LCMP::Read::CRequest request(device, adapter, password,
                                       {"SYSTEM.GENERAL.FW_VERSION", "NODE.GENERAL.DEVICE_NAME"});
    EXPECT_EQ(bytesOf(request), normalized(readRequestFrame));
}

TEST(GhnLcmpRequest, AlignedWriteBlockGetsEightBytesOfPadding)
{
    const LCMP::Write::CRequest request(device, adapter, password,
                                        {{"NODE.GENERAL.DEVICE_NAME", {{'A', 't', 't', 'i', 'c'}, LCMP::textType}}});
    EXPECT_EQ(bytesOf(request), normalized(writeRequestFrame));
}

TEST(GhnLcmpRequest, WriteValuesGoInNameOrder)
{
    // The values are passed B first, yet the expected bytes hold A first. Offset 45 skips the
    // 14-byte Ethernet header, the 19 bytes after it and the 12-byte payload head, so only the
    // entries are compared.
    const LCMP::Write::CRequest request(device, adapter, "",
                                        {{"B", {{0x01}, LCMP::byteType}}, {"A", {{0x00}, LCMP::byteType}}});
    // Clear payload: head, then "A" = 00 and "B" = 01 (one-byte values of type 7).
    EXPECT_EQ(toHex(request.data() + 45, request.size() - 45),
              "21 0A 00 03 00 01 0A 41 03 00 00 07 00 21 0A 00 03 00 01 0A 42 03 00 00 07 01");
}

TEST(GhnLcmpRequest, EmptyPasswordSendsTheBlockInClear)
{
    // With an empty password, the block goes in clear and unpadded: the 31 bytes after the payload
    // head are the 7 header bytes and the 24-byte name.
    const LCMP::Read::CRequest request(device, adapter, "", {"NODE.GENERAL.DEVICE_NAME"});
    EXPECT_EQ(bytesOf(request),
              "00 13 9D 00 00 01 02 00 00 00 00 0A 22 E3 "
              "36 00 16 00 00 00 00 10 03 02 00 00 00 00 0A 2B 00 09 12 "
              "00 05 00 9D 13 00 00 00 20 01 00 00 "
              "23 1C 00 1A 00 01 0A 4E 4F 44 45 2E 47 45 4E 45 52 41 4C 2E 44 45 56 49 43 45 5F "
              "4E 41 4D 45");
}

TEST(GhnLcmpRequest, ParametersThatDoNotFitOneFrameGiveAnEmptyRequest)
{
    // Encrypted: 12 head bytes + a padded block of at most 1464 (the largest multiple of eight that fits
    // 1481), so a 1456-byte name (7 + 1456 = 1463, one byte of padding) is the longest that fits.
    EXPECT_EQ(LCMP::Read::CRequest(device, adapter, password, {std::string(1456, 'n')}).size(), 1509u);
    // One byte more gives 7 + 1457 = 1464, which fills the block exactly; the padding, added even
    // to an aligned block, would make it 1472, past the 1464 that fit, so the request is built
    // empty. The fitting case above is 45 bytes of headers and payload head plus 1464, which is
    // 1509.
    EXPECT_EQ(LCMP::Read::CRequest(device, adapter, password, {std::string(1457, 'n')}).size(), 0u);
    // Clear: 12 + 7 + 1462 = 1481.
    EXPECT_EQ(LCMP::Read::CRequest(device, adapter, "", {std::string(1462, 'n')}).size(), 1514u);
    // In clear there is no padding: 45 + 7 + 1462 = 1514 fits, and one more name byte gives 1515,
    // past a full-size Ethernet frame without its checksum.
    EXPECT_EQ(LCMP::Read::CRequest(device, adapter, "", {std::string(1463, 'n')}).size(), 0u);
}

TEST(GhnLcmpConfirm, ReadConfirmationDecryptsAndParses)
{
    const UnknownPacket frame = packet(hexBytes(readConfirmFrame));
    ASSERT_TRUE(LCMP::isConfirm(frame, LCMP::Read::confirmId));
    const LCMP::Parameters parameters = LCMP::parseConfirm(frame, password, LCMP::readConfirmEntry);
    // The two flagged entries stay in the map; whether they count is left to isGood.
    ASSERT_EQ(parameters.size(), 3u);

    const LCMP::Parameter& version = parameters.at("SYSTEM.GENERAL.FW_VERSION");
    EXPECT_EQ(version.text(), "7.10.2");
    EXPECT_EQ(version.type, LCMP::textType);
    EXPECT_FALSE(version.error);
    EXPECT_TRUE(version.isGood());

    const LCMP::Parameter& address = parameters.at("TCPIP.IPV4.IP_ADDRESS");
    EXPECT_EQ(address.value, (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(address.type, LCMP::statusType);
    EXPECT_TRUE(address.error);
    EXPECT_TRUE(address.isGood());

    const LCMP::Parameter& name = parameters.at("NODE.GENERAL.DEVICE_NAME");
    EXPECT_TRUE(name.error);
    EXPECT_FALSE(name.isGood());
}

TEST(GhnLcmpConfirm, WriteConfirmation)
{
    const UnknownPacket frame = packet(hexBytes(writeConfirmFrame));
    const LCMP::Parameters parameters = LCMP::parseConfirm(frame, password, LCMP::writeConfirmEntry);
    ASSERT_EQ(parameters.count("NODE.GENERAL.DEVICE_NAME"), 1u);
    EXPECT_TRUE(parameters.at("NODE.GENERAL.DEVICE_NAME").isGood());
    // The requested entry type must match the frame's entries: read as a read confirmation, the
    // same frame yields nothing.
    EXPECT_TRUE(LCMP::parseConfirm(frame, password, LCMP::readConfirmEntry).empty());
}

TEST(GhnLcmpConfirm, GoodValueRule)
{
    struct Case {
        Bytes value;
        std::uint8_t type;
        bool error;
        bool good;
    };
    // The rows pin isGood. It is good for the unflagged value, and for flagged type-5 values whose
    // first four bytes are zero, with or without a fifth byte. It is bad for a nonzero first byte,
    // a three-byte value, or type 7.
    const Case cases[] = {
        {{0x01}, 0x0A, false, true},    {{0, 0, 0, 0}, 5, true, true}, {{0, 0, 0, 0, 9}, 5, true, true},
        {{1, 0, 0, 0}, 5, true, false}, {{0, 0, 0}, 5, true, false},   {{0, 0, 0, 0}, 7, true, false},
    };
    for (const Case& c : cases) {
        LCMP::Parameter parameter;
        parameter.value = c.value;
        parameter.type = c.type;
        parameter.error = c.error;
        EXPECT_EQ(parameter.isGood(), c.good) << toHex(c.value.data(), c.value.size()) << " type " << int(c.type);
    }
}

// One malformed or wrongly keyed confirmation. The name becomes the test's suffix, the frame is
// built when the test runs, and the password is the one handed to parseConfirm.
struct HostileConfirm {
    const char* name;
    std::function<Bytes()> frame;
    std::string password;
    // Only NonZeroPadding, a write confirmation, changes this.
    std::uint8_t entryType = LCMP::readConfirmEntry;
};

class GhnLcmpHostileConfirm : public ::testing::TestWithParam<HostileConfirm> {};

TEST_P(GhnLcmpHostileConfirm, YieldsAnEmptyMap)
{
    const UnknownPacket frame = packet(GetParam().frame());
    EXPECT_TRUE(LCMP::parseConfirm(frame, GetParam().password, GetParam().entryType).empty());
}

Bytes changed(const std::string& hex, const std::function<void(Bytes&)>& change)
{
    Bytes bytes = hexBytes(hex);
    change(bytes);
    return bytes;
}

// Each row changes one thing in a valid frame. WrongPassword differs only in the last character.
// In readConfirmFrame, byte 22 holds header version 3, byte 30 lies in the payload head, and the
// high half of byte 15 holds the ID's low nibble, so 0x30 turns 0x161 into the write ID 0x163. The
// clear rows alter clearEntry: an entry length of 0x0D overruns the 15-byte list by one, "24 01"
// is a cut entry header, a value item length of 4 needs six bytes where five remain, and an item
// length of 1 cannot hold the flag and type bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, GhnLcmpHostileConfirm,
    ::testing::Values(
        HostileConfirm{"WrongPassword", [] { return hexBytes(readConfirmFrame); }, "Tq6vDtw9LtJu8fTagP4"},
        HostileConfirm{"EncryptedButNoPassword", [] { return hexBytes(readConfirmFrame); }, ""},
        HostileConfirm{"TruncatedByOneByte", [] { return changed(readConfirmFrame, [](Bytes& f) { f.pop_back(); }); },
                       password},
        HostileConfirm{"Runt", [] { return changed(readConfirmFrame, [](Bytes& f) { f.resize(27); }); }, password},
        HostileConfirm{"LengthBelowPayloadHead",
                       [] {
                           return changed(readConfirmFrame, [](Bytes& f) {
                               // Byte 14 is the length's low byte, and 16 is one short of the 5 +
                               // 12 needed to reach the end of the payload head. The 0x10 keeps
                               // the ID nibble and clears the length's high bits.
                               f[14] = 16;
                               f[15] = 0x10;
                           });
                       },
                       password},
        HostileConfirm{"HeaderVersion", [] { return changed(readConfirmFrame, [](Bytes& f) { f[22] = 4; }); },
                       password},
        HostileConfirm{"WriteConfirmationId", [] { return changed(readConfirmFrame, [](Bytes& f) { f[15] = 0x30; }); },
                       password},
        HostileConfirm{"PayloadHead", [] { return changed(readConfirmFrame, [](Bytes& f) { f[30] = 0x9E; }); },
                       password},
        HostileConfirm{"BlockShortOfPayloadEnd",
                       [] { return changed(readConfirmFrame, [](Bytes& f) { f[36] = 0x80; }); }, password},
        HostileConfirm{"BlockNotMultipleOfEight",
                       [] {
                           return changed(readConfirmFrame, [](Bytes& f) {
                               f.resize(f.size() - 4);
                               // Dropping four bytes and lowering bytes 14 and 36 by four each
                               // keeps those lengths in step with the frame
                               // (BlockShortOfPayloadEnd moves byte 36 by one). Only the block
                               // size is wrong, because it is no longer a multiple of eight.
                               f[14] = static_cast<std::uint8_t>(f[14] - 4);
                               f[36] = static_cast<std::uint8_t>(f[36] - 4);
                           });
                       },
                       password},
        HostileConfirm{"NonZeroPadding", [] { return hexBytes(writeConfirmNonZeroPadding); }, password,
                       LCMP::writeConfirmEntry},
        HostileConfirm{"UnexpectedEntryType", [] { return clearConfirm(0x161, "22" + clearEntry.substr(2)); }, ""},
        HostileConfirm{"EntryBeyondList", [] { return clearConfirm(0x161, "24 0D" + clearEntry.substr(5)); }, ""},
        HostileConfirm{"EntryHeaderCut", [] { return clearConfirm(0x161, clearEntry + " 24 01"); }, ""},
        HostileConfirm{"NameItemBeyondEntry",
                       [] { return clearConfirm(0x161, "24 0C 00 0A 00 01 0A 4E 2E 41 03 00 00 0A 78"); }, ""},
        HostileConfirm{"ValueItemBeyondEntry",
                       [] { return clearConfirm(0x161, "24 0C 00 05 00 01 0A 4E 2E 41 04 00 00 0A 78"); }, ""},
        HostileConfirm{"ItemLengthBelowTwo",
                       [] { return clearConfirm(0x161, "24 0C 00 05 00 01 0A 4E 2E 41 01 00 00 0A 78"); }, ""},
        HostileConfirm{"NameFlag", [] { return clearConfirm(0x161, "24 0C 00 05 00 00 0A 4E 2E 41 03 00 00 0A 78"); },
                       ""},
        HostileConfirm{"NameType", [] { return clearConfirm(0x161, "24 0C 00 05 00 01 07 4E 2E 41 03 00 00 0A 78"); },
                       ""},
        HostileConfirm{"ValueFlag", [] { return clearConfirm(0x161, "24 0C 00 05 00 01 0A 4E 2E 41 03 00 01 0A 78"); },
                       ""},
        HostileConfirm{"ZeroBytesWithoutEndOfList", [] { return clearConfirm(0x161, clearEntry + " 00 00 00"); }, ""}),
    [](const ::testing::TestParamInfo<HostileConfirm>& testInfo) { return testInfo.param.name; });

TEST(GhnLcmpConfirm, ClearConfirmationsParseWithOrWithoutPassword)
{
    // The key decides nothing here: a clear block parses the same under the empty and the default
    // password. After the 26 that ends the list, AB CD are accepted in clear, whereas
    // NonZeroPadding shows that bytes after the list must be zero in a decrypted block.
    for (const std::string& key : {std::string(), password}) {
        const LCMP::Parameters parameters =
            LCMP::parseConfirm(packet(clearConfirm(0x161, clearEntry + " 26 AB CD")), key, LCMP::readConfirmEntry);
        ASSERT_EQ(parameters.size(), 1u);
        EXPECT_EQ(parameters.at("N.A").text(), "x");
    }
}

TEST(GhnLcmpConfirm, ConfirmationLongerThanAFullFrameIsRefused)
{
    Bytes frame = clearConfirm(0x161, clearEntry + " 26");
    frame.resize(1600, 0);
    // The length field is set to match the 1600-byte frame, so only the size is at fault: 1600 -
    // 22 = 1578 = 0x62A puts 0x2A in byte 14 and 0x16 in byte 15, with 0x10 keeping the read ID's
    // nibble.
    const std::size_t following = frame.size() - 22;
    frame[14] = static_cast<std::uint8_t>(following);
    frame[15] = static_cast<std::uint8_t>(0x10 | following >> 8);
    EXPECT_FALSE(LCMP::isConfirm(packet(frame), LCMP::Read::confirmId));
}

// Drives three paths that log while a password is at hand: a request too large to build, a
// decrypted block with nonzero padding, and a confirmation parsed under a wrong password. The
// searched pieces are the start both passwords share and the end of the wrong one.
TEST(GhnLcmpPassword, NeverAppearsInTheDeveloperLog)
{
    developerLogging = true;
    testing::internal::CaptureStdout();
    LCMP::Read::CRequest(device, adapter, password, {std::string(2000, 'n')});
    LCMP::parseConfirm(packet(hexBytes(writeConfirmNonZeroPadding)), password, LCMP::writeConfirmEntry);
    LCMP::parseConfirm(packet(hexBytes(readConfirmFrame)), "Tq6vDtw9LtJu8fTagP4", LCMP::readConfirmEntry);
    const std::string trace = testing::internal::GetCapturedStdout();
    developerLogging = false;
    // Requiring some [ghn] output keeps an empty capture from passing.
    EXPECT_NE(trace.find("[ghn]"), std::string::npos);
    EXPECT_EQ(trace.find("Tq7wXbe4"), std::string::npos);
    EXPECT_EQ(trace.find("fzN3"), std::string::npos);
}

struct Call {
    std::string handler;
    Bytes bytes;
};

// Records which handler ran and the bytes it got, so the table can check both the routing and the
// length of the handed-over copy.
class CRecordingDispatcher : public CDispatcher {
public:
    std::vector<Call> calls;

    void onLcmpReadConfirm(const MacAddress&, const IPacket& m) override { record("ReadConfirm", m); }
    void onLcmpWriteConfirm(const MacAddress&, const IPacket& m) override { record("WriteConfirm", m); }
    void onSpiritMacDiscoverResponse(const MacAddress&, const IPacket& m) override { record("Discover", m); }
    void onUnhandled(const MacAddress&, const IPacket& m) override { record("Unhandled", m); }

private:
    // Copies the bytes during the call so they can still be checked after dispatch returns.
    void record(const char* handler, const IPacket& m) { calls.push_back({handler, {m.data(), m.data() + m.size()}}); }
};

// Its field at offset 12 is a length, 0x2E = 46, not an EtherType, so a well-formed frame holds 14
// + 46 = 60 bytes; when padded to only 59, it is refused (LengthFieldBeyondFrame).
const std::string discoverResponse = "02 00 00 00 00 0A 00 13 9D 00 00 01 00 2E AA AA 03 00 13 9D 0C 02";

Bytes padded(const std::string& hex, std::size_t length)
{
    Bytes bytes = hexBytes(hex);
    // Never shortens: a frame already longer keeps its length.
    bytes.resize(std::max(length, bytes.size()), 0);
    return bytes;
}

struct DispatchCase {
    const char* name;
    std::function<Bytes()> frame;
    bool claimed;
    std::string handler;    // empty when not claimed
    std::size_t copyLength; // 0: the frame itself is handed over
};

class GhnDispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(GhnDispatch, RoutesTheFrame)
{
    const DispatchCase& c = GetParam();
    const Bytes frame = c.frame();
    CRecordingDispatcher dispatcher;
    // dispatch reports whether it claimed the frame; an unclaimed frame must reach no handler, not
    // even onUnhandled.
    EXPECT_EQ(dispatcher.dispatch(adapter, packet(frame)), c.claimed);
    if (!c.claimed) {
        EXPECT_TRUE(dispatcher.calls.empty());
        return;
    }
    ASSERT_EQ(dispatcher.calls.size(), 1u);
    EXPECT_EQ(dispatcher.calls[0].handler, c.handler);
    Bytes expected = frame;
    // resize also truncates: the 64-byte DiscoverResponseToAnyDestination frame is expected as its
    // first 60 bytes, while the 167-byte read confirmation is expected zero-filled to 1514.
    if (c.copyLength != 0)
        expected.resize(c.copyLength, 0);
    EXPECT_EQ(dispatcher.calls[0].bytes, expected);
}

// Some frames are claimed but unhandled because they are for this side yet are not the expected
// answer: a read request with this adapter as destination, a read confirmation cut to 100 bytes, a
// discover request, and any other length-field frame. Discover responses are routed whatever their
// destination. An LCMP frame for another unicast address, EtherType 0x0800, a length of 0x0600 and
// a 13-byte runt are not claimed at all.
INSTANTIATE_TEST_SUITE_P(
    Table, GhnDispatch,
    ::testing::Values(
        DispatchCase{"ReadConfirm", [] { return hexBytes(readConfirmFrame); }, true, "ReadConfirm", 1514},
        DispatchCase{"WriteConfirm", [] { return hexBytes(writeConfirmFrame); }, true, "WriteConfirm", 1514},
        DispatchCase{
            "BroadcastReadConfirm",
            [] { return changed(readConfirmFrame, [](Bytes& f) { std::fill(f.begin(), f.begin() + 6, 0xFF); }); }, true,
            "ReadConfirm", 1514},
        DispatchCase{"ReadRequestEcho",
                     [] { return changed(readRequestFrame, [](Bytes& f) { adapter.copyTo(f.data()); }); }, true,
                     "Unhandled", 0},
        DispatchCase{"TruncatedReadConfirm", [] { return changed(readConfirmFrame, [](Bytes& f) { f.resize(100); }); },
                     true, "Unhandled", 0},
        DispatchCase{"LcmpForAnotherAdapter", [] { return changed(readConfirmFrame, [](Bytes& f) { f[5] = 0x0B; }); },
                     false, "", 0},
        DispatchCase{"DiscoverResponse", [] { return padded(discoverResponse, 60); }, true, "Discover", 60},
        DispatchCase{"DiscoverResponseToAnyDestination",
                     [] { return padded("02 00 00 00 00 0B" + discoverResponse.substr(17), 64); }, true, "Discover",
                     60},
        DispatchCase{"DiscoverRequestEcho",
                     [] {
                         return changed(discoverResponse, [](Bytes& f) {
                             // Byte 21, the last of discoverResponse, goes from 02 to 01, the
                             // value the built discover request ends with.
                             f[21] = 0x01;
                             f.resize(60, 0);
                         });
                     },
                     true, "Unhandled", 0},
        DispatchCase{"OtherLengthFrame",
                     [] { return padded("01 80 C2 00 00 00 00 0B 0C 0D 0E 0F 00 26 42 42 03", 60); }, true, "Unhandled",
                     0},
        DispatchCase{"LengthFieldBeyondFrame", [] { return padded(discoverResponse, 59); }, false, "", 0},
        DispatchCase{"LengthFieldAbove1535",
                     [] {
                         return changed(discoverResponse, [](Bytes& f) {
                             f[12] = 0x06;
                             // 0x0600 = 1536, and the frame is made long enough to hold that
                             // length, so only the value itself keeps the frame unclaimed.
                             f[13] = 0x00;
                             f.resize(1600, 0);
                         });
                     },
                     false, "", 0},
        DispatchCase{"Ipv4Frame", [] { return padded("FF FF FF FF FF FF 00 0B 0C 0D 0E 0F 08 00 45", 60); }, false, "",
                     0},
        DispatchCase{"Runt", [] { return hexBytes("02 00 00 00 00 0A 00 13 9D 00 00 01 00"); }, false, "", 0}),
    [](const ::testing::TestParamInfo<DispatchCase>& testInfo) { return testInfo.param.name; });

TEST(GhnDispatcher, HandlerCopyParsesLikeTheFrame)
{
    struct CParsingDispatcher : CDispatcher {
        LCMP::Parameters parameters;
        void onLcmpReadConfirm(const MacAddress&, const IPacket& copy) override
        {
            parameters = LCMP::parseConfirm(copy, password, LCMP::readConfirmEntry);
        }
    } dispatcher;
    // The handler gets the copy zero-filled to 1514 bytes, and parsing it still gives all three
    // parameters, so the trailing zeros do not disturb the parse.
    dispatcher.dispatch(adapter, packet(hexBytes(readConfirmFrame)));
    EXPECT_EQ(dispatcher.parameters.size(), 3u);
}

} // namespace
