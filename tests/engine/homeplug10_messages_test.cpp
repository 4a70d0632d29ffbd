/*
 * Tests the HomePlug 1.0 (EtherType 0x887B) messages: the exact bytes of the requests, how
 * HomePlugMMEs::CDispatcher claims answer frames and hands each handler a zero-padded copy, and
 * the readers that take stations, description strings and capacities out of such a copy. hp10Frame
 * puts the Ethernet header in front of the bytes from offset 14 and zero-fills them to a length.
 * The reader tests pad with CFrameBuffer::zeroPaddedCopy to the copy lengths the dispatch table
 * expects for each handler.
 */
#include "engine/messages/HomePlugMMEs.h"
#include "support/hex_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const MacAddress adapter{{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A}};
const MacAddress device{{0x00, 0xB0, 0x52, 0x00, 0x00, 0x01}};
const std::string adapterHex = "02 00 00 00 00 0A";
const std::string deviceHex = "00 B0 52 00 00 01";

std::string bytesOf(const IPacket& frame)
{
    return toHex(frame.data(), frame.size());
}

// A 0x887B frame from the device to `destinationHex` with the given bytes from offset 14, zero-filled
// up to `length` bytes when that is longer.
UnknownPacket hp10Frame(const std::string& fromOffset14, std::size_t length = 0,
                        const std::string& destinationHex = "02 00 00 00 00 0A")
{
    // Destination, then the device as source, then 88 7B; a length of 0, or one not above the byte
    // count, adds nothing.
    std::vector<std::uint8_t> bytes = hexBytes(destinationHex + deviceHex + "88 7B" + fromOffset14);
    if (bytes.size() < length)
        bytes.resize(length, 0);
    return UnknownPacket(bytes.data(), bytes.size());
}

struct Call {
    std::string handler;
    std::vector<std::uint8_t> bytes;
};

class CRecordingDispatcher : public HomePlugMMEs::CDispatcher {
public:
    std::vector<Call> calls;

    void onSetNetworkEncKeyConfirm(const MacAddress&, const IPacket& m) override { record("SetNetworkEncKey", m); }
    void onParamsAndStatsConfirm(const MacAddress&, const IPacket& m) override { record("ParamsAndStats", m); }
    void onMessage19(const MacAddress&, const IPacket& m) override { record("Message19", m); }
    void onInt51NetStatConfirm(const MacAddress&, const IPacket& m) override { record("Int51NetStat", m); }
    void onTurboDeviceDescriptionConfirm(const MacAddress&, const IPacket& m) override { record("TurboDevDsc", m); }
    void onTurboChannelCapacitiesConfirm(const MacAddress&, const IPacket& m) override { record("TurboCC", m); }
    void onMessage13x20(const MacAddress&, const IPacket& m) override { record("Message13x20", m); }
    void onMessage13x21(const MacAddress&, const IPacket& m) override { record("Message13x21", m); }
    void onUnhandled(const MacAddress&, const IPacket& m) override { record("Unhandled", m); }

private:
    void record(const char* handler, const IPacket& m) { calls.push_back({handler, {m.data(), m.data() + m.size()}}); }
};

TEST(HomePlug10Requests, FramesMatchTheirLayout)
{
    // Requests go from adapter to device, so the device address comes first.
    const std::string header = deviceHex + " " + adapterHex + " 88 7B ";
    EXPECT_EQ(bytesOf(HomePlugMMEs::ParamsAndStats::CRequest(device, adapter)), header + "01 07 00");
    EXPECT_EQ(bytesOf(HomePlugMMEs::TurboDeviceDescription::CRequest(device, adapter)),
              header + "01 02 04 00 04 87 10");
    EXPECT_EQ(bytesOf(HomePlugMMEs::TurboChannelCapacities::CRequest(device, adapter)),
              header + "01 02 05 00 04 87 18 01");

    const HomePlugMMEs::Int51NetStat::CRequest netStat(device, adapter);
    ASSERT_EQ(netStat.size(), 204u);
    EXPECT_EQ(toHex(netStat.data(), 18), header + "01 1A BB 80");
    // The Int51NetStat request is 204 bytes: the header, four data bytes, then zeros from offset
    // 18 to the end.
    for (std::size_t offset = 18; offset < 204; ++offset)
        EXPECT_EQ(netStat.data()[offset], 0) << offset;
}

struct DispatchCase {
    const char* name;
    std::string fromOffset14;
    std::size_t frameLength;
    std::string handler;
    std::size_t copyLength; // 0: the frame itself is handed over
};

class HomePlug10Dispatch : public ::testing::TestWithParam<DispatchCase> {};

TEST_P(HomePlug10Dispatch, CallsTheHandlerWithAZeroPaddedCopy)
{
    const DispatchCase& c = GetParam();
    const UnknownPacket frame = hp10Frame(c.fromOffset14, c.frameLength);
    CRecordingDispatcher dispatcher;
    EXPECT_TRUE(dispatcher.dispatch(adapter, frame));
    ASSERT_EQ(dispatcher.calls.size(), 1u);
    const Call& call = dispatcher.calls[0];
    EXPECT_EQ(call.handler, c.handler);
    // copyLength 0 means the frame itself. Otherwise the copy has exactly that length, with the
    // frame's bytes up to it and zeros beyond: SetNetworkEncKey turns a 60-byte frame into its
    // first 17 bytes, and Message13x20 turns one into 1514.
    const std::size_t expectedLength = c.copyLength == 0 ? frame.size() : c.copyLength;
    ASSERT_EQ(call.bytes.size(), expectedLength);
    for (std::size_t offset = 0; offset < expectedLength; ++offset)
        ASSERT_EQ(call.bytes[offset], offset < frame.size() ? frame.data()[offset] : 0) << offset;
}

// Byte 14 holds a count of 01, byte 15 the type and byte 16 the entry length, so entry data ends
// at 17 plus that length: 0x16 gives the 39-byte ParamsAndStats copy, while 0x15, 0x0A for the
// turbo description and 0x09 for 13x21 are each one short and go unhandled. Also unhandled are a
// count of 0x80, an entry past a 38-byte frame, a 16-byte frame without an entry header, an
// unknown type, byte 19 changed from 87, and frames repeating a request's bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, HomePlug10Dispatch,
    ::testing::Values(DispatchCase{"SetNetworkEncKey", "01 06 00", 60, "SetNetworkEncKey", 17},
                      DispatchCase{"StatRsp", "01 08 16", 60, "ParamsAndStats", 39},
                      DispatchCase{"StatRspTooShortEntry", "01 08 15", 60, "Unhandled", 0},
                      DispatchCase{"Message19", "01 19 33", 68, "Message19", 68},
                      DispatchCase{"Int51NetStat", "01 1A BB 00", 204, "Int51NetStat", 204},
                      DispatchCase{"Int51NetStatEchoedRequest", "01 1A BB 80", 204, "Unhandled", 0},
                      DispatchCase{"TurboDevDsc", "01 02 0B 00 04 87 90", 60, "TurboDevDsc", 91},
                      DispatchCase{"TurboDevDscShortEntry", "01 02 0A 00 04 87 90", 60, "Unhandled", 0},
                      DispatchCase{"TurboCC", "01 02 04 00 04 87 98", 60, "TurboCC", 277},
                      DispatchCase{"TurboCCWrongOui", "01 02 04 00 04 88 98", 60, "Unhandled", 0},
                      DispatchCase{"TurboRequestEcho", "01 02 04 00 04 87 10", 60, "Unhandled", 0},
                      DispatchCase{"Message13x20", "01 13 01 20", 60, "Message13x20", 1514},
                      DispatchCase{"Message13x21", "01 13 0A 21", 60, "Message13x21", 27},
                      DispatchCase{"Message13x21ShortEntry", "01 13 09 21", 60, "Unhandled", 0},
                      DispatchCase{"CountInHighBitOnly", "80 08 16", 60, "Unhandled", 0},
                      DispatchCase{"EntryLongerThanFrame", "01 08 16", 38, "Unhandled", 0},
                      DispatchCase{"NoEntryHeader", "01 08", 16, "Unhandled", 0},
                      DispatchCase{"UnknownType", "01 42 00", 60, "Unhandled", 0}),
    [](const ::testing::TestParamInfo<DispatchCase>& testInfo) { return testInfo.param.name; });

// Broadcast and group destinations are claimed; another unicast destination, EtherType 0x88E1, and
// a 13-byte runt that ends inside the EtherType are refused. The final count of two shows that
// refused frames reach no handler, not even onUnhandled.
TEST(HomePlug10Dispatcher, ClaimsOnlyItsEtherTypeForThisInterfaceOrAGroup)
{
    CRecordingDispatcher dispatcher;
    EXPECT_TRUE(dispatcher.dispatch(adapter, hp10Frame("01 08 16", 60, "FF FF FF FF FF FF")));
    EXPECT_TRUE(dispatcher.dispatch(adapter, hp10Frame("01 08 16", 60, "01 80 C2 00 00 00")));
    EXPECT_FALSE(dispatcher.dispatch(adapter, hp10Frame("01 08 16", 60, "02 00 00 00 00 0B")));
    const std::vector<std::uint8_t> avFrame = hexBytes(adapterHex + deviceHex + "88 E1 01 08 16");
    EXPECT_FALSE(dispatcher.dispatch(adapter, UnknownPacket(avFrame.data(), avFrame.size())));
    const std::vector<std::uint8_t> runt = hexBytes(adapterHex + deviceHex + "88");
    EXPECT_FALSE(dispatcher.dispatch(adapter, UnknownPacket(runt.data(), runt.size())));
    EXPECT_EQ(dispatcher.calls.size(), 2u);
}

TEST(HomePlug10Answers, Int51StationsCarryAddressFlagAndLittleEndianRate)
{
    // Station entries of 12 bytes from offset 24: MAC, rate figure (LE), four further bytes.
    const UnknownPacket frame = hp10Frame(
        "01 1A BB 00 00 00 00 00 00 00"
        "00 B0 52 11 22 33 50 01 00 00 00 00"
        "01 B0 52 44 55 66 FF 00 00 00 00 00",
        204);
    std::vector<HomePlugMMEs::Int51NetStat::Station> stations;
    // A 204-byte copy holds (204 - 24) / 12 = 15 entries, so zero entries count too, and the last
    // comes back as an all-zero address. A first address byte of 01 is returned as 00 with flagged
    // set, and the rate bytes 50 01 read as 0x0150 = 336.
    ASSERT_TRUE(HomePlugMMEs::Int51NetStat::readStations(CFrameBuffer::zeroPaddedCopy(frame, 204), stations));
    ASSERT_EQ(stations.size(), 15u);
    EXPECT_EQ(stations[0].address, MacAddress({0x00, 0xB0, 0x52, 0x11, 0x22, 0x33}));
    EXPECT_FALSE(stations[0].flagged);
    EXPECT_EQ(stations[0].rateFigure, 0x0150);
    EXPECT_EQ(stations[1].address, MacAddress({0x00, 0xB0, 0x52, 0x44, 0x55, 0x66}));
    EXPECT_TRUE(stations[1].flagged);
    EXPECT_EQ(stations[1].rateFigure, 0x00FF);
    EXPECT_TRUE(stations[14].address.isZero());

    // One byte short of 204 fails, and the vector filled above is emptied rather than left holding
    // 15 stations.
    EXPECT_FALSE(HomePlugMMEs::Int51NetStat::readStations(hp10Frame("01 1A BB 00", 203), stations));
    EXPECT_TRUE(stations.empty());
}

TEST(HomePlug10Answers, TurboDescriptionStrings)
{
    // Data: 00 04 87 90, remote flag byte 21, four bytes, then "INT51" and "1.00" with length bytes.
    const UnknownPacket remote = hp10Frame("01 02 14 00 04 87 90 01 00 00 00 00 05 49 4E 54 35 31 04 31 2E 30 30", 60);
    HomePlugMMEs::TurboDeviceDescription::Description description;
    ASSERT_TRUE(
        HomePlugMMEs::TurboDeviceDescription::readDescription(CFrameBuffer::zeroPaddedCopy(remote, 91), description));
    EXPECT_TRUE(description.speaksForRemote);
    EXPECT_EQ(description.first, "INT51");
    EXPECT_EQ(description.second, "1.00");
}

TEST(HomePlug10Answers, TurboDescriptionLengthsAreCappedAndMustStayInsideTheEntry)
{
    HomePlugMMEs::TurboDeviceDescription::Description description;
    // A first length of 0x50 counts as 63, which leaves no room for the second string.
    std::string longEntry = "01 02 4A 00 04 87 90 00 00 00 00 00 50";
    // Entry length 0x4A = 74 ends the entry at 17 + 74 = 91, the copy's length: the 63 A's take
    // offsets 27 to 89, and the 09 at 90 is the entry's last byte. The reader still succeeds with
    // an empty second string, whereas the last case below, whose second string runs past its
    // entry, fails.
    for (int i = 0; i < 63; ++i)
        longEntry += " 41";
    longEntry += " 09";
    ASSERT_TRUE(HomePlugMMEs::TurboDeviceDescription::readDescription(
        CFrameBuffer::zeroPaddedCopy(hp10Frame(longEntry, 91), 91), description));
    EXPECT_FALSE(description.speaksForRemote);
    EXPECT_EQ(description.first, std::string(63, 'A'));
    EXPECT_EQ(description.second, "");

    // MELEN 11 ends the entry at offset 28: a five-byte first string reaches beyond it.
    EXPECT_FALSE(HomePlugMMEs::TurboDeviceDescription::readDescription(
        CFrameBuffer::zeroPaddedCopy(hp10Frame("01 02 0B 00 04 87 90 00 00 00 00 00 05 49 4E 54 35 31 00", 60), 91),
        description));
    // A failed read leaves the first string empty rather than holding the 63 A's from before.
    EXPECT_TRUE(description.first.empty());
    // Second string one byte longer than the entry.
    EXPECT_FALSE(HomePlugMMEs::TurboDeviceDescription::readDescription(
        CFrameBuffer::zeroPaddedCopy(hp10Frame("01 02 0D 00 04 87 90 00 00 00 00 00 00 03 41 41", 60), 91),
        description));
}

TEST(HomePlug10Answers, TurboChannelCapacities)
{
    // Entry length 0x15 = 21 leaves 17 bytes after the four leading data bytes; two 8-byte entries
    // fit, and the trailing EE is ignored. Figures are big-endian, unlike the Int51 rates: 00 FC
    // is 252 and 0A F0 is 2800.
    const UnknownPacket frame = hp10Frame(
        "01 02 15 00 04 87 98"
        "00 B0 52 00 00 02 00 FC"
        "00 B0 52 00 00 03 0A F0 EE",
        60);
    std::vector<HomePlugMMEs::TurboChannelCapacities::Capacity> capacities;
    ASSERT_TRUE(
        HomePlugMMEs::TurboChannelCapacities::readCapacities(CFrameBuffer::zeroPaddedCopy(frame, 277), capacities));
    ASSERT_EQ(capacities.size(), 2u); // (0x15 - 4) / 8
    EXPECT_EQ(capacities[0].address, MacAddress({0x00, 0xB0, 0x52, 0x00, 0x00, 0x02}));
    EXPECT_EQ(capacities[0].figure, 252);
    EXPECT_EQ(capacities[1].address, MacAddress({0x00, 0xB0, 0x52, 0x00, 0x00, 0x03}));
    EXPECT_EQ(capacities[1].figure, 2800);

    // A 30-byte frame not padded to 277 fails, and the vector is emptied.
    EXPECT_FALSE(
        HomePlugMMEs::TurboChannelCapacities::readCapacities(hp10Frame("01 02 15 00 04 87 98", 30), capacities));
    EXPECT_TRUE(capacities.empty());
}

} // namespace
