// Literal answer frames decoded into the fields of their records, through the dispatcher.

#include "tests/engine/homeplugav_test_support.h"

#include <algorithm>

using namespace HomePlugAvMMEs;
using namespace hpavtest;

namespace {

// Fixture for tests that build one literal answer frame, hand it to a RecordingDispatcher and read
// the typed record back; gtest makes a fresh fixture, and so a fresh dispatcher, for each test.
class HomePlugAvAnswers : public testing::Test {
protected:
    // Dispatches `frame`, expects exactly one call of `handler` and returns its record.
    template <typename Record>
    Record decode(const Bytes& frame, const std::string& handler)
    {
        // Clearing first lets one test decode several frames in turn; without it the deliveries of
        // earlier calls would still be counted by the checks below.
        dispatcher.deliveries.clear();
        EXPECT_TRUE(dispatcher.deliver(frame));
        EXPECT_EQ(dispatcher.onlyHandler(), handler);
        // When the frame was not delivered exactly once, the expectations above have already
        // failed. Instead of reading front() of an empty list, the record is built over a static
        // zero buffer of the record's length, so the test's field checks run on zeros and report
        // rather than crash; there is one such buffer per Record type.
        if (dispatcher.deliveries.size() != 1) {
            static const Bytes empty(Record::recordLength, 0);
            return Record(empty.data(), 0);
        }
        // The single delivery's bytes, viewed as the requested record type.
        return dispatcher.deliveries.front().as<Record>();
    }

    RecordingDispatcher dispatcher;
};

// Four distinct addresses are placed in frames and compared with decoded fields, so a field read
// from the wrong offset or the wrong entry shows up as a mismatch.
const MacAddress station1{{0x00, 0xB0, 0x52, 0x01, 0x02, 0x03}};
const MacAddress station2{{0x00, 0xB0, 0x52, 0x04, 0x05, 0x06}};
const MacAddress bridged1{{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5}};
const MacAddress cco{{0x00, 0xB0, 0x52, 0x0C, 0x0C, 0x0C}};

TEST_F(HomePlugAvAnswers, ThunderGetVersion)
{
    // 281 bytes reach the four-byte chip identification at 277..280 while staying under the
    // 313-byte record.
    Bytes frame = thunderV0(0xA001, 281);
    // Status 0 is at byte 20 and device id 0x20 at 21; byte 22 holds the text length 17, exactly
    // the length of the version text written from byte 23.
    put(frame, 20, {0x00, 0x20, 17});
    putText(frame, 23, "MAC-QCA7420-1.5.0");
    putU32le(frame, 277, 0x1CFCFC);
    const auto confirm = decode<ThunderGetVersion::CConfirm>(frame, "onThunderGetVersionConfirm");
    EXPECT_EQ(confirm.status(), 0);
    EXPECT_EQ(confirm.deviceId(), 0x20);
    EXPECT_EQ(confirm.version(), "MAC-QCA7420-1.5.0");
    EXPECT_EQ(confirm.chipIdentification(), 0x1CFCFCu);
    // The helper frame is sent from deviceMac to localMac, and the header accessors return these
    // two addresses.
    EXPECT_EQ(confirm.source(), deviceMac);
    EXPECT_EQ(confirm.destination(), localMac);
}

TEST_F(HomePlugAvAnswers, ThunderGetVersionLengthBeyondTheTextEndsAtTheFirstNul)
{
    Bytes frame = thunderV0(0xA001, 100);
    // The length byte 200 runs past both the 15-character text and the 100-byte frame, so the text
    // must end where the bytes turn to zero rather than at the announced length.
    put(frame, 20, {0x00, 0x01, 200});
    putText(frame, 23, "INT6000-MAC-1-x");
    const auto confirm = decode<ThunderGetVersion::CConfirm>(frame, "onThunderGetVersionConfirm");
    EXPECT_EQ(confirm.version(), "INT6000-MAC-1-x");
    EXPECT_EQ(confirm.chipIdentification(), 0u); // beyond the received bytes: zero
}

TEST_F(HomePlugAvAnswers, ThunderGetManufacturingString)
{
    // Length byte 5 at 21 cuts the 8-character text "dLAN 550" after its fifth character, the
    // space.
    Bytes frame = thunderV0(0xA055, 60);
    put(frame, 20, {0x00, 5});
    putText(frame, 22, "dLAN 550");
    EXPECT_EQ(decode<ThunderGetManufacturingString::CConfirm>(frame, "onThunderGetManufacturingStringConfirm").text(),
              "dLAN ");

    // A printable letter as length byte: the text is the 64-byte field.
    Bytes letter = thunderV0(0xA055, 86);
    // Byte 21 holds the letter 'D' instead of a small count. The 86 bytes cover the 64-byte text
    // field at 22..85, which is also the record length.
    letter[21] = 'D';
    // Letters a..z repeat with no zero byte, so a 64-character text shows that the field end, not
    // a terminator, bounded it.
    for (std::size_t i = 0; i < 64; ++i)
        letter[22 + i] = static_cast<std::uint8_t>('a' + i % 26);
    const auto confirm =
        decode<ThunderGetManufacturingString::CConfirm>(letter, "onThunderGetManufacturingStringConfirm");
    EXPECT_EQ(confirm.text().size(), 64u);
    EXPECT_EQ(confirm.text().substr(0, 3), "abc");
}

TEST_F(HomePlugAvAnswers, ThunderGetDeviceAttributes)
{
    Bytes frame = thunderV0(0xA069, 142);
    // Status is a little-endian 16-bit value at 20..21, and bytes 22..25 are compared with
    // magicCookie. The attribute is the last byte of the 142-byte frame.
    putU16le(frame, 20, 0x0102);
    put(frame, 22, {0x02, 0x20, 0x00, 0x00});
    frame[141] = 3;
    const auto confirm = decode<ThunderGetDeviceAttributes::CConfirm>(frame, "onThunderGetDeviceAttributesConfirm");
    EXPECT_EQ(confirm.status(), 0x0102);
    EXPECT_EQ(confirm.cookie(), ThunderGetDeviceAttributes::magicCookie);
    EXPECT_EQ(confirm.attribute(), 3);
}

TEST_F(HomePlugAvAnswers, ThunderEthernetPhySettings)
{
    Bytes frame = thunderV0(0xA06D, 60);
    // Status, speed, duplex and link status are one byte each at 20..23.
    put(frame, 20, {0x00, 0x02, 0x01, 0x02});
    const auto confirm = decode<ThunderEthernetPhySettings::CConfirm>(frame, "onThunderEthernetPhySettingsConfirm");
    EXPECT_EQ(confirm.status(), 0);
    EXPECT_EQ(confirm.speed(), 2);
    EXPECT_EQ(confirm.duplex(), 1);
    EXPECT_EQ(confirm.linkStatus(), 2);
}

TEST_F(HomePlugAvAnswers, BridgingInformation)
{
    Bytes frame = standardV1(0x6021, 60);
    // The address count is at byte 21, followed by 6-byte addresses from 22. station2 serves as
    // the second bridged address only to make the two entries differ.
    frame[21] = 2;
    putMac(frame, 22, bridged1);
    putMac(frame, 28, station2);
    const auto confirm = decode<BridgingInformation::CConfirm>(frame, "onBridgingInformationConfirm");
    ASSERT_EQ(confirm.addressCount(), 2);
    EXPECT_EQ(confirm.bridgedAddress(0), bridged1);
    EXPECT_EQ(confirm.bridgedAddress(1), station2);
}

TEST_F(HomePlugAvAnswers, ThunderNetworkInfo)
{
    Bytes frame = thunderV0(0xA039, 69);
    // Bytes 21..27 are the network id, 28 the short id and 29 the TEI; the CCo address follows at
    // 31 and the station count at 38.
    put(frame, 21, {1, 2, 3, 4, 5, 6, 7, 0x0A, 0x03}); // NID, SNID, TEI
    putMac(frame, 31, cco);
    frame[38] = 2;
    // Stations are 15-byte entries from 39: address, TEI, bridged address, then one byte each for
    // tx and rx rate. The second entry starts at 54, and its TEI is byte 60.
    putMac(frame, 39, station1);
    frame[45] = 1;
    putMac(frame, 46, bridged1);
    put(frame, 52, {80, 90});
    putMac(frame, 54, station2);
    frame[60] = 2;
    // Byte 67 is the second station's tx rate; 0xFF comes back as rateOverflow, while rx 7 is
    // passed through. The frame length 69 is 39 + 2 × 15.
    put(frame, 67, {0xFF, 7});
    const auto confirm = decode<ThunderNetworkInfo::CConfirm>(frame, "onThunderNetworkInfoConfirm");
    EXPECT_EQ(confirm.networkId(), (NetworkIdentifier{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(confirm.shortNetworkId(), 0x0A);
    EXPECT_EQ(confirm.tei(), 3);
    EXPECT_EQ(confirm.ccoAddress(), cco);
    ASSERT_EQ(confirm.stationCount(), 2);
    const auto first = confirm.station(0);
    EXPECT_EQ(first.address, station1);
    EXPECT_EQ(first.tei, 1);
    EXPECT_EQ(first.bridgedAddress, bridged1);
    EXPECT_EQ(first.txRate, 80);
    EXPECT_EQ(first.rxRate, 90);
    const auto second = confirm.station(1);
    EXPECT_EQ(second.address, station2);
    EXPECT_EQ(second.txRate, ThunderNetworkInfo::rateOverflow);
    EXPECT_EQ(second.rxRate, 7);
}

TEST_F(HomePlugAvAnswers, ThunderNetworkInfoV1)
{
    // The version-1 layout sits further into the frame: network id at 28, short id 37, TEI 38, CCo
    // 44, station count 54, and 24-byte station entries from 60, so 84 bytes hold one station.
    Bytes frame = thunderV1(0xA039, 84);
    put(frame, 28, {9, 8, 7, 6, 5, 4, 3});
    put(frame, 37, {0x0B, 0x04});
    putMac(frame, 44, cco);
    frame[54] = 1;
    putMac(frame, 60, station1);
    // Within the entry at 60, the TEI is at 66 and the bridged address at 70. The tx rate is a
    // little-endian 16-bit value at 76, the coupling byte is at 78 and the rx rate at 80.
    frame[66] = 5;
    putMac(frame, 70, bridged1);
    putU16le(frame, 76, 1200);
    frame[78] = 0x21;
    putU16le(frame, 80, 900);
    const auto confirm = decode<ThunderNetworkInfoV1::CConfirm>(frame, "onThunderNetworkInfoV1Confirm");
    EXPECT_EQ(confirm.networkId(), (NetworkIdentifier{9, 8, 7, 6, 5, 4, 3}));
    EXPECT_EQ(confirm.shortNetworkId(), 0x0B);
    EXPECT_EQ(confirm.tei(), 4);
    EXPECT_EQ(confirm.ccoAddress(), cco);
    ASSERT_EQ(confirm.stationCount(), 1);
    const auto station = confirm.station(0);
    EXPECT_EQ(station.address, station1);
    EXPECT_EQ(station.tei, 5);
    EXPECT_EQ(station.bridgedAddress, bridged1);
    EXPECT_EQ(station.txRate, 1200);
    EXPECT_EQ(station.coupling, 0x21);
    EXPECT_EQ(station.rxRate, 900);
}

TEST_F(HomePlugAvAnswers, ThunderReadModuleData)
{
    // Header fields end at 35 and data starts at 36, so 36 + 238 bytes carry exactly the announced
    // length; with less data the frame is rejected, as the dispatcher tests show.
    Bytes frame = thunderV0(0xA025, 36 + 238);
    frame[20] = 0;
    frame[24] = 2;
    putU16le(frame, 26, 238);
    putU32le(frame, 28, 6);
    putU32le(frame, 32, 0xDEADBEEF);
    // Data bytes count 0..237, so a copy shifted by any offset would fail the comparison at the
    // end.
    for (std::size_t i = 0; i < 238; ++i)
        frame[36 + i] = static_cast<std::uint8_t>(i);
    const auto confirm = decode<ThunderReadModuleData::CConfirm>(frame, "onThunderReadModuleDataConfirm");
    EXPECT_EQ(confirm.status(), 0);
    EXPECT_EQ(confirm.moduleId(), 2);
    EXPECT_EQ(confirm.length(), 238);
    EXPECT_EQ(confirm.offset(), 6u);
    EXPECT_EQ(confirm.checksum(), 0xDEADBEEFu);
    ASSERT_EQ(confirm.moduleDataLength(), 238u);
    EXPECT_EQ(Bytes(confirm.moduleData(), confirm.moduleData() + 238), Bytes(frame.begin() + 36, frame.end()));
}

TEST_F(HomePlugAvAnswers, ThunderModuleDataWriteAndCommitConfirmations)
{
    Bytes write = thunderV0(0xA021, 60);
    // The write answer has status at 20 and module id at 21, then a 16-bit length at 23 and a
    // 32-bit offset at 25, both little-endian.
    put(write, 20, {0x00, 0x02});
    putU16le(write, 23, 1024);
    putU32le(write, 25, 2048);
    const auto written = decode<ThunderWriteModuleData::CConfirm>(write, "onThunderWriteModuleDataConfirm");
    EXPECT_EQ(written.status(), 0);
    EXPECT_EQ(written.moduleId(), 2);
    EXPECT_EQ(written.length(), 1024);
    EXPECT_EQ(written.offset(), 2048u);

    Bytes nvram = thunderV0(0xA029, 60);
    // Status 1 and module 0x12 are at 20..21; the PTS answer below has the same two fields under
    // its own message type.
    put(nvram, 20, {0x01, 0x12});
    const auto committed =
        decode<ThunderWriteModuleDataToNvram::CConfirm>(nvram, "onThunderWriteModuleDataToNvramConfirm");
    EXPECT_EQ(committed.status(), 1);
    EXPECT_EQ(committed.moduleId(), 0x12);

    Bytes pts = thunderV0(0xA081, 60);
    put(pts, 20, {0x00, 0x02});
    const auto production =
        decode<ThunderWriteModuleDataToNvramPTS::CConfirm>(pts, "onThunderWriteModuleDataToNvramPTSConfirm");
    EXPECT_EQ(production.status(), 0);
    EXPECT_EQ(production.moduleId(), 2);
}

// Module-operation confirmation header: status, reserved zero bytes, one operation.
Bytes moduleOperationConfirm(std::size_t length, std::uint16_t operation, std::uint16_t dataLength)
{
    Bytes frame = thunderV0(0xA0B1, length);
    // Byte 28 is the operation count, which must be 1, and the bytes between the status and byte
    // 28 stay zero. The 16-bit length at 31 counts from the operation field at 29.
    frame[28] = 1;
    putU16le(frame, 29, operation);
    putU16le(frame, 31, dataLength);
    return frame;
}

TEST_F(HomePlugAvAnswers, ThunderModuleOperationRead)
{
    // The operation length 18 + 96 covers bytes 29..46 (operation, length, module id, sub id, data
    // length, offset) plus 96 data bytes from 47.
    Bytes frame = moduleOperationConfirm(47 + 96, 0, 18 + 96);
    putU16le(frame, 37, 0x7002);
    putU16le(frame, 39, 0);
    putU16le(frame, 41, 96);
    putU32le(frame, 43, 0);
    // 0x200 written little-endian puts 0x00 at data byte 28 and 0x02 at byte 29, which the last
    // two checks read back through moduleData.
    putU32le(frame, 47 + 28, 0x200);
    const auto confirm = decode<ThunderModuleOperationRead::CConfirm>(frame, "onThunderModuleOperationReadConfirm");
    EXPECT_EQ(confirm.status(), 0);
    EXPECT_EQ(confirm.operation(), 0);
    EXPECT_EQ(confirm.moduleId(), 0x7002);
    EXPECT_EQ(confirm.subId(), 0);
    EXPECT_EQ(confirm.length(), 96);
    EXPECT_EQ(confirm.offset(), 0u);
    ASSERT_EQ(confirm.moduleDataLength(), 96u);
    EXPECT_EQ(confirm.moduleData()[28], 0x00);
    EXPECT_EQ(confirm.moduleData()[29], 0x02);
}

TEST_F(HomePlugAvAnswers, ThunderModuleOperationWriteSession)
{
    // The start answer's operation length 21 spans 29..49. The session id is at 37, the module
    // count at 41 and 32-bit entries start at 42, so two entries end the 50-byte frame.
    Bytes start = moduleOperationConfirm(50, 0x10, 21);
    putU32le(start, 37, 0xCAFE0001);
    start[41] = 2;
    putU32le(start, 42, 0x11111111);
    putU32le(start, 46, 0x22222222);
    const auto started = decode<ThunderModuleOperationStartWriteSession::CConfirm>(
        start, "onThunderModuleOperationStartWriteSessionConfirm");
    EXPECT_EQ(started.operation(), 0x10);
    EXPECT_EQ(started.sessionId(), 0xCAFE0001u);
    ASSERT_EQ(started.moduleCount(), 2);
    EXPECT_EQ(started.moduleEntry(1), 0x22222222u);

    // The write-module answer's length 0x17 spans 29..51. Its fields are session 37, index 41,
    // module id 42, sub id 44, length 46 and offset 48.
    Bytes write = moduleOperationConfirm(60, 0x11, 0x17);
    putU16le(write, 20, 0);
    putU32le(write, 37, 0xCAFE0001);
    write[41] = 1;
    putU16le(write, 42, 0x7002);
    putU16le(write, 44, 3);
    putU16le(write, 46, 1400);
    putU32le(write, 48, 2800);
    const auto written =
        decode<ThunderModuleOperationWriteModule::CConfirm>(write, "onThunderModuleOperationWriteModuleConfirm");
    EXPECT_EQ(written.sessionId(), 0xCAFE0001u);
    EXPECT_EQ(written.moduleIndex(), 1);
    EXPECT_EQ(written.moduleId(), 0x7002);
    EXPECT_EQ(written.subId(), 3);
    EXPECT_EQ(written.length(), 1400);
    EXPECT_EQ(written.offset(), 2800u);

    // The commit answer has status 5 at 20, session at 37, a 32-bit commit action at 41, the count
    // at 45 and one entry at 46..49.
    Bytes commit = moduleOperationConfirm(50, 0x12, 21);
    putU16le(commit, 20, 0x0005);
    putU32le(commit, 37, 0xCAFE0001);
    putU32le(commit, 41, 7);
    commit[45] = 1;
    putU32le(commit, 46, 0x33333333);
    const auto committed =
        decode<ThunderModuleOperationCommitModules::CConfirm>(commit, "onThunderModuleOperationCommitModulesConfirm");
    EXPECT_EQ(committed.status(), 5);
    EXPECT_EQ(committed.sessionId(), 0xCAFE0001u);
    EXPECT_EQ(committed.commitAction(), 7u);
    ASSERT_EQ(committed.moduleCount(), 1);
    EXPECT_EQ(committed.moduleEntry(0), 0x33333333u);
}

TEST_F(HomePlugAvAnswers, DeviceControlConfirmations)
{
    Bytes reset = thunderV0(0xA01D, 60);
    reset[20] = 1;
    EXPECT_EQ(decode<ThunderResetDevice::CConfirm>(reset, "onThunderResetDeviceConfirm").status(), 1);

    Bytes factory = thunderV0(0xA07D, 60);
    EXPECT_EQ(
        decode<ThunderResetToFactoryDefaults::CConfirm>(factory, "onThunderResetToFactoryDefaultsConfirm").status(), 0);

    // The push-button confirmation carries its type 0x8001 with no vendor prefix, and its status
    // sits at byte 21, not 20.
    Bytes pushButton = ethernetFrame(0x88E1, 60);
    putU16le(pushButton, 15, 0x8001);
    pushButton[21] = 0x11;
    EXPECT_EQ(decode<ThunderStartPushButtonEnc::CConfirm>(pushButton, "onStartPushButtonEncConfirm").status(), 0x11);

    Bytes gpio = thunderV0(0xA0BD, 34);
    // The entry count is at 25 and 32-bit entries start at 26; 34 bytes hold exactly two.
    gpio[25] = 2;
    putU32le(gpio, 26, 0xAABBCCDD);
    putU32le(gpio, 30, 0x01020304);
    const auto pulse = decode<ThunderGPIOStateChange::CConfirm>(gpio, "onThunderGPIOStateChangeConfirm");
    EXPECT_EQ(pulse.status(), 0);
    ASSERT_EQ(pulse.entryCount(), 2);
    EXPECT_EQ(pulse.entry(0), 0xAABBCCDDu);
    EXPECT_EQ(pulse.entry(1), 0x01020304u);

    // Changing only the message type turns the same bytes into the indication, which shares the
    // confirmation's layout.
    putU16le(gpio, 15, 0xA0BE);
    EXPECT_EQ(decode<ThunderGPIOStateChange::CIndication>(gpio, "onThunderGPIOStateChangeIndication").entry(1),
              0x01020304u);
}

TEST_F(HomePlugAvAnswers, GigleDiscovery)
{
    Bytes frame = gigleFrame(0xA071, 89);
    // Byte 23 is the device kind, with 2 reading as remote. Byte 24 is the name length, here 70,
    // which is more than the 64-byte field at 25..88.
    put(frame, 23, {2, 70});
    for (std::size_t i = 0; i < 64; ++i)
        frame[25 + i] = static_cast<std::uint8_t>('A' + i % 26);
    const auto remote = decode<GigleDiscovery::CConfirm>(frame, "onGigleDiscoveryConfirm");
    EXPECT_TRUE(remote.isRemote());
    EXPECT_EQ(remote.name().size(), 64u);

    Bytes local = gigleFrame(0xA071, 60);
    // Kind 1 reads as local, and length 5 cuts "plug-kitchen" to its first five characters.
    put(local, 23, {1, 5});
    putText(local, 25, "plug-kitchen");
    const auto near = decode<GigleDiscovery::CConfirm>(local, "onGigleDiscoveryConfirm");
    EXPECT_FALSE(near.isRemote());
    EXPECT_EQ(near.deviceKind(), 1);
    EXPECT_EQ(near.name(), "plug-");
}

Bytes gigleInfoFrame(const std::string& text, std::uint8_t items)
{
    // After the count at 47, items take 5 bytes each from 48, then 4 further bytes, then the text
    // length byte and the text. With two items the length byte is at 62 and the text starts at 63;
    // the frame is padded to at least 60 bytes.
    const std::size_t lengthAt = 48 + 5u * items + 4;
    Bytes frame = gigleFrame(0xA04D, std::max<std::size_t>(lengthAt + 1 + text.size(), 60));
    // The version number 4711 is a little-endian 32-bit value at 31.
    putU32le(frame, 31, 4711);
    frame[47] = items;
    frame[lengthAt] = static_cast<std::uint8_t>(text.size());
    putText(frame, lengthAt + 1, text);
    return frame;
}

TEST_F(HomePlugAvAnswers, GigleInfo)
{
    const auto info =
        decode<GigleInfo::CConfirm>(gigleInfoFrame("\n\nGGL301 Version 1.2.3 rc1\n", 2), "onGigleInfoConfirm");
    EXPECT_EQ(info.versionNumber(), 4711u);
    EXPECT_EQ(info.itemCount(), 2);
    EXPECT_EQ(info.infoText(), "GGL301 Version 1.2.3 rc1");
    EXPECT_EQ(info.firmwareVersion(), "1.2.3");

    // Without a "Version" word, the firmware version falls back to the decimal version number; a
    // text of only newlines becomes empty.
    const auto plain = decode<GigleInfo::CConfirm>(gigleInfoFrame("GGL301 build", 0), "onGigleInfoConfirm");
    EXPECT_EQ(plain.firmwareVersion(), "4711");
    EXPECT_EQ(decode<GigleInfo::CConfirm>(gigleInfoFrame("\n\n", 0), "onGigleInfoConfirm").infoText(), "");
}

TEST_F(HomePlugAvAnswers, GigleGetParamValueIsCutTo1478Bytes)
{
    // Byte 23 holds the value count and 24..25 the size of each. 2 × 1000 bytes would run past the
    // frame, so the value is cut to 1504 − 26 = 1478 bytes, what fits from byte 26 to the frame
    // end.
    Bytes frame = gigleFrame(0xA05D, 1504, 0);
    frame[23] = 2;
    putU16le(frame, 24, 1000);
    putText(frame, 26, "devolo dLAN 200");
    const auto confirm = decode<GigleGetParam::CConfirm>(frame, "onGigleGetParamConfirm");
    EXPECT_EQ(confirm.valueLength(), 1478u);
    EXPECT_EQ(confirm.value().size(), 1478u);
    // valueText stops at the first zero byte after the text, while value() keeps the full 1478.
    EXPECT_EQ(confirm.valueText(), "devolo dLAN 200");
}

TEST_F(HomePlugAvAnswers, GigleNetworkInfoAndStats)
{
    Bytes info = gigleFrame(0xA029, 60);
    // The network count is at 23, followed by 19-byte entries from 24, with the TEI at entry byte
    // 8 and the CCo address at entry byte 10.
    info[23] = 1;
    info[24 + 8] = 7;
    putMac(info, 24 + 10, cco);
    const auto networks = decode<GigleNetworkInfo::CConfirm>(info, "onGigleNetworkInfoConfirm");
    ASSERT_EQ(networks.networkCount(), 1);
    EXPECT_EQ(networks.network(0).tei, 7);
    EXPECT_EQ(networks.network(0).ccoAddress, cco);

    Bytes stats = gigleFrame(0xA02D, 60);
    // The station count is at 23, followed by 10-byte entries from 24: an address, then four bytes
    // packing the tx and rx figures.
    stats[23] = 2;
    putMac(stats, 24, station1);
    put(stats, 30, {0x34, 0xFA, 0x12, 0x01}); // tx 0x234 (upper bits of byte 7 ignored), rx 0x112
    putMac(stats, 34, station2);
    // 0xFF together with the low three bits of 0x07 gives the largest tx figure, 0x7FF, and the rx
    // figure is zero.
    put(stats, 40, {0xFF, 0x07, 0x00, 0x00});
    const auto rates = decode<GigleNetworkStats::CConfirm>(stats, "onGigleNetworkStatsConfirm");
    ASSERT_EQ(rates.stationCount(), 2);
    EXPECT_EQ(rates.station(0).address, station1);
    EXPECT_EQ(rates.station(0).txFigure, 0x234);
    EXPECT_EQ(rates.station(0).rxFigure, 0x112);
    EXPECT_EQ(rates.station(1).txFigure, 0x7FF);
    EXPECT_EQ(rates.station(1).rxFigure, 0);
}

TEST_F(HomePlugAvAnswers, GigleUkeCmdAndChannelMonitor)
{
    Bytes uke = gigleFrame(0xA08D, 60, 0);
    // The status is at byte 23.
    uke[23] = 4;
    EXPECT_EQ(decode<GigleUkeCmd::CConfirm>(uke, "onGigleUkeCmdConfirm").status(), 4);

    // 1600 bytes exceed the 1534-byte record, yet byte 1529 is still read back and the record
    // reports the full received length.
    Bytes monitor = gigleFrame(0xA042, 1600, 0);
    monitor[1529] = 0x5A;
    const auto indication = decode<GigleChannelMonitor::CIndication>(monitor, "onGigleChannelMonitorIndication");
    EXPECT_EQ(indication.byteAt(1529), 0x5A);
    EXPECT_EQ(indication.storedFrameLength(), 1600u);
}

TEST_F(HomePlugAvAnswers, SigmaPingAndNetworkInfo)
{
    Bytes ping = sigmaFrame(0xA001, 7, 60);
    // Byte 26 = 1 marks a remote answer, and the version text starts at 27.
    ping[26] = 1;
    putText(ping, 27, "SPiDCOM-1.0.4-abcdefghijklmn"); // longer than the 23-byte field
    const auto pong = decode<SigmaPing::CConfirm>(ping, "onSigmaPingConfirm");
    EXPECT_TRUE(pong.isRemote());
    EXPECT_EQ(pong.version(), "SPiDCOM-1.0.4-abcdefghi");

    Bytes info = sigmaFrame(0xB001, 24, 60);
    // The network id is at 25..31, the short id at 32, the TEI at 33 and the CCo address at 35.
    put(info, 25, {1, 2, 3, 4, 5, 6, 7, 0x0E, 0x09});
    putMac(info, 35, cco);
    const auto network = decode<SigmaNetworkInfo::CConfirm>(info, "onSigmaNetworkInfoConfirm");
    EXPECT_EQ(network.networkId(), (NetworkIdentifier{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(network.shortNetworkId(), 0x0E);
    EXPECT_EQ(network.tei(), 9);
    EXPECT_EQ(network.ccoAddress(), cco);
}

TEST_F(HomePlugAvAnswers, SigmaReadMemRxRates)
{
    // 1192 bytes is the smallest frame taken for this answer, and the four bytes at 27 are the
    // memory address that selects it.
    Bytes frame = sigmaFrame(0xB001, 3, 1192);
    put(frame, 27, {0x00, 0x00, 0x00, 0xEC});
    // Station 0: six values of 1000, value 0 flagged wide (bit 0) with six divisions (bit 1).
    for (std::size_t j = 0; j < 6; ++j)
        putU32le(frame, 32 + 4 + 8 * j, 1000);
    frame[32 + 8] = 0x03;
    // Station 1: six values of 100, no flags.
    for (std::size_t j = 0; j < 6; ++j)
        putU32le(frame, 32 + 52 + 4 + 8 * j, 100);
    // Station addresses sit in a table from 1072, six bytes per station, apart from the 52-byte
    // rate entries from 32.
    putMac(frame, 1072, station1);
    putMac(frame, 1078, station2);
    const auto rates = decode<SigmaReadMemRxRates::CConfirm>(frame, "onSigmaReadMemRxRatesConfirm").stationRates();
    ASSERT_EQ(rates.size(), 2u);
    EXPECT_EQ(rates[0].station, station1);
    // The expected doubles are the decoder's conversion of the raw values and flags above,
    // compared to double precision.
    EXPECT_DOUBLE_EQ(rates[0].rate, 21.810250817884405);
    EXPECT_DOUBLE_EQ(rates[0].raw, 11.853871319520174);
    EXPECT_EQ(rates[1].station, station2);
    EXPECT_DOUBLE_EQ(rates[1].rate, 2.6172300981461287);
    EXPECT_DOUBLE_EQ(rates[1].raw, 1.3086150490730644);
}

TEST_F(HomePlugAvAnswers, SigmaReadMemTxRatesAreBigEndian)
{
    Bytes frame = sigmaFrame(0xB001, 3, 1132);
    // A different address selects the tx table, whose values are big-endian, unlike the rx table;
    // its address table begins at 1012.
    put(frame, 27, {0x00, 0x00, 0x80, 0xE6});
    for (std::size_t j = 0; j < 6; ++j) {
        put(frame, 32 + 1 + 8 * j, {0x00, 0x01, 0x11, 0x70}); // 70000
        frame[32 + 8 + 8 * j] = 0x01;
    }
    putMac(frame, 1012, station1);
    const auto rates = decode<SigmaReadMemTxRates::CConfirm>(frame, "onSigmaReadMemTxRatesConfirm").stationRates();
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].station, station1);
    EXPECT_DOUBLE_EQ(rates[0].rate, 1832.0610687022902);
    EXPECT_DOUBLE_EQ(rates[0].raw, 1395.8473282442749);
}

TEST_F(HomePlugAvAnswers, SigmaFlashReadParam)
{
    Bytes frame = sigmaFrame(0xB001, 10, 917);
    // The name field starts at 25 and the announced length 2000 is at 48. The value starts at 50,
    // so it is cut to 917 − 50 = 867 bytes, and valueText stops at the first zero byte.
    putText(frame, 25, SigmaFlashReadParam::manufacturerString);
    putU16le(frame, 48, 2000);
    putText(frame, 50, "devolo dLAN 200 AV");
    const auto confirm = decode<SigmaFlashReadParam::CConfirm>(frame, "onSigmaFlashReadParamConfirm");
    EXPECT_EQ(confirm.name(), "Mfrhfid");
    EXPECT_EQ(confirm.announcedValueLength(), 2000);
    EXPECT_EQ(confirm.value().size(), 867u);
    EXPECT_EQ(confirm.valueText(), "devolo dLAN 200 AV");
}

} // namespace
