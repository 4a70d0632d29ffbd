// Every request class against the literal bytes of its layout.

#include "tests/engine/homeplugav_test_support.h"

#include <functional>
#include <memory>

using namespace HomePlugAvMMEs;
using hpavtest::Bytes;
using hpavtest::hex;

namespace {

// Checks each request class by building it with fixed arguments and comparing its bytes with a hex
// literal, then checks the size and length fields of requests whose payload length varies. Each
// `GoldenRequest` pairs a test name, a factory that constructs the request and the expected frame,
// written as an Ethernet header prefix plus body bytes. The parameterized suite runs one test per
// table row. The size tests at the end cover cases too long for a literal: large payloads, many
// modules and over-long names cut down to what the frame holds.
const MacAddress device = hpavtest::deviceMac;
const MacAddress local = hpavtest::localMac;

// Ethernet header prefixes: destination, source, EtherType.
const std::string toDevice = "00 B0 52 AA BB CC  00 11 22 33 44 55  88 E1 ";
// Each prefix is 14 bytes, so the bodies in the table start at offset 14. 88 E1 is the HomePlug AV
// EtherType, and the Gigle prefixes use 89 12 instead.
const std::string toAll = "FF FF FF FF FF FF  00 11 22 33 44 55  88 E1 ";
const std::string gigleToDevice = "00 B0 52 AA BB CC  00 11 22 33 44 55  89 12 ";
const std::string gigleToAll = "FF FF FF FF FF FF  00 11 22 33 44 55  89 12 ";

// One table row: `name` becomes the test name once testName cleans it, `build` makes a new request
// on each call, and `expected` is the whole frame in hex.
struct GoldenRequest {
    const char* name;
    std::function<std::unique_ptr<IPacket>()> build;
    std::string expected;
};

// Wraps construction in a lambda that copies the arguments, so every build() call creates a new
// request; pointer arguments such as eightBytes.data() stay valid because they point into
// namespace-scope constants.
template <typename Request, typename... Args>
std::function<std::unique_ptr<IPacket>()> make(Args... args)
{
    return [=] { return std::unique_ptr<IPacket>(new Request(args...)); };
}

// Payload buffers whose contents appear verbatim at the end of the expected frames that use them.
const Bytes eightBytes{1, 2, 3, 4, 5, 6, 7, 8};
const Bytes fourBytes{0xAA, 0xBB, 0xCC, 0xDD};
const Bytes abc{'a', 'b', 'c'};

// Two module entries; in the session frame each becomes 12 bytes with its numbers written
// little-endian, e.g. 0x7002 as 02 70 and 0xAABBCCDD as DD CC BB AA.
const std::vector<ThunderModuleOperationStartWriteSession::ModuleEntry> twoModules{
    {0x7002, 0x0000, 0x100, 0xAABBCCDD},
    {0x7003, 0x0001, 0x020, 0x01020304},
};

// Numeric arguments appear little-endian in the bodies, e.g. in the user-data read, offset 238
// becomes EE 00 and length 6 becomes 06 00 00 00, and the session key 0x12345678 becomes 78 56 34
// 12.
const GoldenRequest goldenRequests[] = {
    {"ThunderGetVersion", make<ThunderGetVersion::CRequest>(broadcastMac, local),
     toAll + "00 00 A0 00 B0 52 00 00 00 00"},
    {"ThunderGetManufacturingString", make<ThunderGetManufacturingString::CRequest>(device, local),
     toDevice + "00 54 A0 00 B0 52"},
    {"ThunderGetDeviceAttributes ordinary", make<ThunderGetDeviceAttributes::CRequest>(device, local),
     toDevice + "00 68 A0 00 B0 52 00 00 00 00 00"},
    {"ThunderGetDeviceAttributes magic",
     make<ThunderGetDeviceAttributes::CRequest>(device, local, ThunderGetDeviceAttributes::magicCookie,
                                                std::uint8_t{0}),
     toDevice + "00 68 A0 00 B0 52 02 20 00 00 00"},
    {"ThunderEthernetPhySettings first port", make<ThunderEthernetPhySettings::CRequest>(device, local),
     toDevice + "00 6C A0 00 B0 52 00 00 00 00 00 00"},
    {"ThunderEthernetPhySettings second port",
     make<ThunderEthernetPhySettings::CRequest>(device, local, ThunderEthernetPhySettings::secondPort),
     toDevice + "00 6C A0 00 B0 52 10 00 00 00 00 00"},
    {"BridgingInformation", make<BridgingInformation::CRequest>(device, local), toDevice + "01 20 60 00 00"},
    {"ThunderNetworkInfo", make<ThunderNetworkInfo::CRequest>(device, local), toDevice + "00 38 A0 00 B0 52"},
    {"ThunderNetworkInfoV1", make<ThunderNetworkInfoV1::CRequest>(device, local),
     toDevice + "01 38 A0 00 00 00 B0 52 00 00 00 00"},
    {"ThunderReadModuleData user data",
     make<ThunderReadModuleData::CRequest>(device, local, std::uint8_t{2}, std::uint16_t{238}, std::uint32_t{6}),
     toDevice + "00 24 A0 00 B0 52 02 00 EE 00 06 00 00 00"},
    {"ThunderWriteModuleData",
     make<ThunderWriteModuleData::CRequest>(device, local, std::uint8_t{2}, std::uint32_t{0x400}, eightBytes.data(),
                                            eightBytes.size()),
     toDevice + "00 20 A0 00 B0 52 02 00 08 00 00 04 00 00 FB FB FB F3 01 02 03 04 05 06 07 08"},
    {"ThunderWriteModuleDataToNvram",
     make<ThunderWriteModuleDataToNvram::CRequest>(device, local, std::uint8_t{2}, std::uint8_t{1}),
     toDevice + "00 28 A0 00 B0 52 02 01"},
    // Key of the empty password, computed independently (Python hashlib).
    {"ThunderWriteModuleDataToNvramPTS empty password",
     make<ThunderWriteModuleDataToNvramPTS::CRequest>(device, local, std::uint8_t{2}),
     toDevice + "00 80 A0 00 B0 52 02 00 E3 86 5D 6C C5 2C 0C E0 F5 1D 94 AA 52 2B 81 05"},
    {"ThunderWriteModuleDataToNvramPTS password",
     make<ThunderWriteModuleDataToNvramPTS::CRequest>(device, local, std::uint8_t{2}, std::string("HomePlugAV")),
     toDevice + "00 80 A0 00 B0 52 02 00 68 9F 07 4B 8B 02 75 A2 71 0B 0B 57 79 AD 16 30"},
    {"ThunderModuleOperationRead NVM header",
     make<ThunderModuleOperationRead::CRequest>(device, local, std::uint16_t{0x7002}, std::uint16_t{0},
                                                std::uint16_t{96}, std::uint32_t{0}),
     toDevice + "00 B0 A0 00 B0 52 00 00 00 00 01 00 00 12 00 00 00 00 00 02 70 00 00 60 00 00 00 00 00"},
    {"ThunderModuleOperationStartWriteSession two modules",
     make<ThunderModuleOperationStartWriteSession::CRequest>(device, local, std::uint32_t{0x12345678}, twoModules),
     toDevice + "00 B0 A0 00 B0 52 00 00 00 00 01 10 00 25 00 00 00 00 00 78 56 34 12 02"
                " 02 70 00 00 00 01 00 00 DD CC BB AA"
                " 03 70 01 00 20 00 00 00 04 03 02 01"},
    {"ThunderModuleOperationWriteModule",
     make<ThunderModuleOperationWriteModule::CRequest>(device, local, std::uint32_t{0x01020304}, std::uint8_t{0},
                                                       std::uint16_t{0x7002}, std::uint16_t{0}, std::uint32_t{0x500},
                                                       fourBytes.data(), fourBytes.size()),
     toDevice + "00 B0 A0 00 B0 52 00 00 00 00 01 11 00 1B 00 00 00 00 00 04 03 02 01 00 02 70 00 00 04 00"
                " 00 05 00 00 AA BB CC DD"},
    {"ThunderModuleOperationCommitModules",
     make<ThunderModuleOperationCommitModules::CRequest>(device, local, std::uint32_t{0x01020304}, std::uint32_t{3}),
     toDevice + "00 B0 A0 00 B0 52 00 00 00 00 01 12 00 24 00 00 00 00 00 04 03 02 01 03 00 00 00"
                " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
    {"ThunderResetDevice", make<ThunderResetDevice::CRequest>(device, local), toDevice + "00 1C A0 00 B0 52"},
    {"ThunderResetToFactoryDefaults", make<ThunderResetToFactoryDefaults::CRequest>(device, local),
     toDevice + "00 7C A0 00 B0 52"},
    {"ThunderStartPushButtonEnc", make<ThunderStartPushButtonEnc::CRequest>(device, local, std::uint8_t{1}),
     toDevice + "00 00 80 01"},
    {"ThunderGPIOStateChange", make<ThunderGPIOStateChange::CRequest>(device, local),
     toDevice + "00 BC A0 00 B0 52 00 01 00 00 00 00"},
    {"GigleDiscovery", make<GigleDiscovery::CRequest>(broadcastMac, local),
     gigleToAll + "01 70 A0 00 00 00 1F 84 01 5C 21 E7 0A 93 4D B8 16 F2 6E 0B 9A 47 D3 28 C5"},
    {"GigleInfo", make<GigleInfo::CRequest>(device, local), gigleToDevice + "01 4C A0 00 00 00 1F 84 01"},
    {"GigleGetParam", make<GigleGetParam::CRequest>(device, local, std::uint16_t{0x0148}),
     gigleToDevice + "01 5C A0 00 00 00 1F 84 48 48 01"},
    {"GigleNetworkInfo", make<GigleNetworkInfo::CRequest>(device, local),
     gigleToDevice + "01 28 A0 00 00 00 1F 84 01 00 00"},
    {"GigleNetworkStats", make<GigleNetworkStats::CRequest>(device, local),
     gigleToDevice + "01 2C A0 00 00 00 1F 84 01 00 00 00 00 00 00 00 00"},
    {"GigleSetParam", make<GigleSetParam::CRequest>(device, local, std::uint16_t{75}, abc.data(), abc.size()),
     gigleToDevice + "01 58 A0 00 00 00 1F 84 4B 4B 00 01 03 00 61 62 63"},
    {"GigleStaRestart", make<GigleStaRestart::CRequest>(device, local), gigleToDevice + "01 20 A0 00 00 00 1F 84 01"},
    {"GigleUkeCmd", make<GigleUkeCmd::CRequest>(device, local, std::uint8_t{1}),
     gigleToDevice + "01 8C A0 00 00 00 1F 84 00 01"},
    {"SigmaPing", make<SigmaPing::CRequest>(broadcastMac, local), toAll + "01 00 A0 00 00 00 16 E8 06 00"},
    {"SigmaNetworkInfo", make<SigmaNetworkInfo::CRequest>(device, local), toDevice + "01 00 B0 00 00 00 16 E8 17 00"},
    {"SigmaReadMemRxRates", make<SigmaReadMemRxRates::CRequest>(device, local),
     toDevice + "01 00 B0 00 00 00 16 E8 02 00 88 04 00 00 00 EC 00 00"},
    {"SigmaReadMemTxRates", make<SigmaReadMemTxRates::CRequest>(device, local),
     toDevice + "01 00 B0 00 00 00 16 E8 02 00 4C 04 00 00 80 E6 00 00"},
    {"SigmaFlashReadParam", make<SigmaFlashReadParam::CRequest>(device, local, std::string("Mfrhfid")),
     toDevice + "01 00 B0 00 00 00 16 E8 08 00 4D 66 72 68 66 69 64"
                " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00"},
};

// Parameterized over the table rows; the instantiation below turns each row into its own test.
class GoldenRequestTest : public testing::TestWithParam<GoldenRequest> {};

TEST_P(GoldenRequestTest, BuildsTheLiteralFrame)
{
    // build() constructs the request anew, and frameBytes reads out its bytes for comparison with
    // the parsed hex literal.
    const auto request = GetParam().build();
    EXPECT_EQ(hpavtest::frameBytes(*request), hex(GetParam().expected));
}

std::string testName(const testing::TestParamInfo<GoldenRequest>& param)
{
    // Test names may only hold letters, digits and underscores, so "ThunderEthernetPhySettings
    // first port" becomes ThunderEthernetPhySettings_first_port.
    std::string name = param.param.name;
    // The cast to unsigned char keeps std::isalnum defined for chars that have the high bit set.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// Row names must stay distinct after cleaning, since each becomes a test name in this suite.
INSTANTIATE_TEST_SUITE_P(HomePlugAvRequests, GoldenRequestTest, testing::ValuesIn(goldenRequests), testName);

TEST(HomePlugAvRequestSizes, WriteModuleWithHundredBytesIs148BytesWithOperationLength123)
{
    // 100 bytes after a 48-byte header give 148. The operation length in bytes 27-28 is
    // little-endian 123, the frame size less 25, just as 37 is for the 62-byte session below.
    const Bytes chunk(100, 0x5A);
    const ThunderModuleOperationWriteModule::CRequest request(device, local, 1, 0, 0x7002, 0, 0, chunk.data(),
                                                              chunk.size());
    ASSERT_EQ(request.size(), 148u);
    EXPECT_EQ(request.data()[27], 123);
    EXPECT_EQ(request.data()[28], 0);
    // The chunk is copied unchanged right after the 48-byte header.
    EXPECT_EQ(Bytes(request.data() + 48, request.data() + 148), chunk);
}

TEST(HomePlugAvRequestSizes, StartWriteSessionForTwoModulesIs62Bytes)
{
    // The frame is 38 bytes up to and including the module count at byte 37, plus 12 per module:
    // 38 + 24 = 62.
    const ThunderModuleOperationStartWriteSession::CRequest request(device, local, 1, twoModules);
    EXPECT_EQ(request.size(), 62u);
    // This is the same operation length field as in the WriteModule frame: 62 - 25 = 37.
    EXPECT_EQ(request.data()[27], 37);
}

TEST(HomePlugAvRequestSizes, GigleSetParamWith64ByteValueIs92Bytes)
{
    const Bytes name(64, 'n');
    // A 28-byte header plus the 64-byte value gives 92.
    const GigleSetParam::CRequest request(device, local, 37, name.data(), name.size());
    ASSERT_EQ(request.size(), 92u);
    // Bytes 26-27 hold the value length little-endian, 64 = 0x40, just as they hold 03 00 for the
    // three-byte value in the table.
    EXPECT_EQ(request.data()[26], 0x40);
    EXPECT_EQ(request.data()[27], 0x00);
}

// Oversized payloads are cut to what the frame holds, and the length fields say what was sent,
// so `size` never reaches past the frame buffer.
TEST(HomePlugAvRequestSizes, OversizedPayloadsAreCutToTheirMaximum)
{
    // 5000 bytes are more than every payload limit below, so each request stops at its own cap.
    const Bytes big(5000, 0x11);
    const ThunderWriteModuleData::CRequest write(device, local, 2, 0, big.data(), big.size());
    // At most 1024 data bytes follow the 32-byte header.
    EXPECT_EQ(write.size(), 32u + 1024u);
    const ThunderModuleOperationWriteModule::CRequest chunk(device, local, 1, 0, 0x7002, 0, 0, big.data(), big.size());
    // The module chunk stops at 1400 bytes after its 48-byte header.
    EXPECT_EQ(chunk.size(), 48u + 1400u);
    const GigleSetParam::CRequest parameter(device, local, 37, big.data(), big.size());
    // 1474 value bytes after 28 header bytes give 1502, which must fit within the request's buffer
    // capacity.
    EXPECT_EQ(parameter.size(), 28u + 1474u);
    EXPECT_LE(parameter.size(), GigleSetParam::CRequest::capacity);

    // 200 entries are more than maxModules, so both the count byte at 37 and the frame size must
    // stop at maxModules.
    const std::vector<ThunderModuleOperationStartWriteSession::ModuleEntry> many(200, {1, 0, 4, 0});
    const ThunderModuleOperationStartWriteSession::CRequest session(device, local, 1, many);
    EXPECT_EQ(session.data()[37], ThunderModuleOperationStartWriteSession::maxModules);
    EXPECT_EQ(session.size(), 38u + 12u * ThunderModuleOperationStartWriteSession::maxModules);
    // 1514 is the largest Ethernet frame without its checksum, so even the capped session fits in
    // one frame.
    EXPECT_LE(session.size(), 1514u);
}

TEST(HomePlugAvRequestSizes, FlashReadParamNameIsCutTo23Bytes)
{
    // A 40-character name is longer than the name field can hold.
    const SigmaFlashReadParam::CRequest request(device, local, std::string(40, 'x'));
    // In the table row the name starts at byte 24, so 23 characters fill bytes 24-46 and byte 47
    // stays zero as a terminator; the field runs to byte 48, giving 49 bytes, the same as for
    // "Mfrhfid" with its padding.
    EXPECT_EQ(request.data()[46], 'x');
    EXPECT_EQ(request.data()[47], 0);
    EXPECT_EQ(request.size(), 49u);
}

} // namespace
