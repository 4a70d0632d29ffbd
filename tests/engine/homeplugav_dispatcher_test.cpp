// Recognition of every message by HomePlugAvMMEs::CDispatcher, the records it hands over, and
// what it does with frames that are not for it or that lie about their contents.

#include "tests/engine/homeplugav_test_support.h"

#include <functional>
#include <set>

using namespace HomePlugAvMMEs;
using namespace hpavtest;

namespace {

// Short name for a version-0 vendor answer, keeping each table row below on one line.
Bytes vendor(std::uint16_t mmtype, std::size_t length)
{
    return thunderV0(mmtype, length);
}

// Takes the frame by value and returns the changed copy, so edits can be nested inside initialiser
// lists and lambdas.
Bytes with(Bytes frame, std::size_t offset, std::initializer_list<std::uint8_t> values)
{
    put(frame, offset, values);
    return frame;
}

// A confirmation with message type 0x8001 at 15 and no vendor prefix after it, the form of the
// push-button answer.
Bytes manufacturerConfirm(std::size_t length)
{
    Bytes frame = ethernetFrame(0x88E1, length);
    putU16le(frame, 15, 0x8001);
    return frame;
}

// The coexistence announcement goes to the broadcast address; with a unicast destination it is not
// recognised, as a header case below shows.
Bytes coexDiscover(std::size_t length)
{
    Bytes frame = ethernetFrame(0x88E1, length, broadcastMac);
    putU16le(frame, 15, 0xA000);
    put(frame, 20, {0x16, 0xE8, 0x06, 0x00});
    return frame;
}

// Byte 28 = 1 is the single-operation count, and the operation bytes from 29 pick which
// module-operation answer the frame is.
Bytes moduleOperation(std::size_t length, std::initializer_list<std::uint8_t> operationBytes)
{
    Bytes frame = thunderV0(0xA0B1, length);
    frame[28] = 1;
    put(frame, 29, operationBytes);
    return frame;
}

// A memory answer whose four-byte address at 27 chooses among the memory handlers for the same
// subtype.
Bytes sigmaMemory(std::uint16_t subtype, std::size_t length, std::initializer_list<std::uint8_t> address)
{
    return with(sigmaFrame(0xB001, subtype, length), 27, address);
}

// The smallest frame each message is recognised in; one byte less must not be taken for it.
struct RowCase {
    // Handler name the smallest frame must reach.
    const char* handler;
    Bytes frame;
    // Length of the record handed to the handler; a frame shorter than this is zero-filled up to
    // it.
    std::size_t recordLength;
    // Handler expected for the frame minus its last byte; only the SNR write row names another
    // one.
    const char* handlerOneByteShorter = "onUnhandled";
};

// Built afresh on each call, so each test gets its own frames.
std::vector<RowCase> rowCases()
{
    return {
        {"onBridgingInformationConfirm", standardV1(0x6021, 22), 1510},
        {"onEncryptedPayloadIndication", with(standardV1(0x6006, 43), 21, {4}), 1514},
        {"onEncryptedPayloadResponse", standardV1(0x6007, 23), 23},
        {"onStartPushButtonEncConfirm", manufacturerConfirm(23), 23},
        {"onThunderGetVersionConfirm", vendor(0xA001, 87), 313},
        {"onThunderWriteMacMemoryConfirm", vendor(0xA005, 29), 29},
        {"onThunderStartMACConfirm", vendor(0xA00D, 22), 22},
        {"onThunderGetNVMParamsConfirm", vendor(0xA011, 37), 37},
        {"onThunderResetDeviceConfirm", vendor(0xA01D, 21), 21},
        {"onThunderWriteModuleDataConfirm", vendor(0xA021, 29), 29},
        {"onThunderReadModuleDataConfirm", vendor(0xA025, 36), 1060},
        {"onThunderWriteModuleDataToNvramConfirm", vendor(0xA029, 22), 22},
        {"onThunderLinkStatisticsConfirm", vendor(0xA031, 64), 311},
        {"onThunderNetworkInfoConfirm", vendor(0xA039, 39), 1509},
        // Room for all 255 stations: answers with more than 60 stations arrive joined from fragments.
        {"onThunderNetworkInfoV1Confirm", thunderV1(0xA039, 60), 60 + 24 * 255},
        {"onThunderFrameLoopbackConfirm", vendor(0xA049, 24), 24},
        {"onThunderSetKeyConfirm", vendor(0xA051, 21), 21},
        {"onThunderGetManufacturingStringConfirm", vendor(0xA055, 22), 86},
        {"onThunderA059Confirm", vendor(0xA059, 22), 277},
        {"onThunderSetSDRAMConfigConfirm", vendor(0xA05D, 21), 21},
        {"onThunderHostActionIndication", vendor(0xA062, 21), 21},
        {"onThunderGetDeviceAttributesConfirm", vendor(0xA069, 29), 1514},
        {"onThunderEthernetPhySettingsConfirm", vendor(0xA06D, 25), 25},
        {"onThunderToneMapCharacteristicsConfirm", vendor(0xA071, 603), 603},
        {"onThunderToneMapCharacteristicsV1Confirm", thunderV1(0xA071, 44), 4844},
        {"onThunderVsSlaveMembershipConfirm", vendor(0xA079, 21), 21},
        {"onThunderResetToFactoryDefaultsConfirm", vendor(0xA07D, 21), 21},
        {"onThunderClassificationConfirm", vendor(0xA089, 21), 31},
        {"onThunderWriteModuleDataToNvramPTSConfirm", vendor(0xA081, 22), 22},
        {"onThunderRxToneMapCharacteristicsConfirm", vendor(0xA091, 605), 605},
        {"onThunderRxToneMapCharacteristicsV1Confirm", thunderV1(0xA091, 48), 4848},
        {"onThunderA0A2Indication", vendor(0xA0A2, 28), 28},
        {"onThunderVsBandwidthLimitingConfirm", vendor(0xA0A5, 21), 21},
        {"onThunderModuleOperationReadConfirm", moduleOperation(47, {0x00, 0x00}), 1447},
        {"onThunderModuleOperationStartWriteSessionConfirm", moduleOperation(42, {0x10, 0x00}), 1514},
        {"onThunderModuleOperationWriteModuleConfirm", moduleOperation(52, {0x11, 0x00, 0x17, 0x00}), 52},
        {"onThunderModuleOperationCommitModulesConfirm", moduleOperation(46, {0x12, 0x00}), 1518},
        {"onThunderDiagnosticNetworkProbeConfirm", vendor(0xA0B5, 24), 1474},
        {"onThunderPowerLineLinkStatusConfirm", vendor(0xA0B9, 22), 22},
        {"onThunderA0DDConfirm", vendor(0xA0DD, 25), 1509},
        {"onThunderGPIOStateChangeConfirm", vendor(0xA0BD, 26), 1494},
        {"onThunderGPIOStateChangeIndication", vendor(0xA0BE, 26), 1494},
        {"onThunderA0D1Confirm", vendor(0xA0D1, 23), 215},
        {"onThunderA09DConfirm", vendor(0xA09D, 25), 25},
        {"onThunderGetPropertyConfirm", vendor(0xA0F9, 36), 1514},
        {"onThunderAccessLevelControlConfirm", vendor(0xA149, 24), 24},
        {"onThunderGetWatchdogReportIndication", vendor(0xA02E, 28), 1528},
        {"onThunderReadFirmwareConfirm", vendor(0xA065, 31), 1055},
        {"onPantherWriteAndExecuteAppletConfirm", vendor(0xA099, 80), 80},
        {"onPantherPibCustomizationConfirm", vendor(0xA231, 22), 22},
        {"onSpiritHpavCoexDiscover", coexDiscover(24), 24},
        {"onSigmaPingConfirm", sigmaFrame(0xA001, 7, 51), 51},
        {"onSigmaSetPwdConfirm", sigmaFrame(0xB001, 13, 27), 27},
        {"onSigmaNetworkInfoConfirm", sigmaFrame(0xB001, 24, 43), 43},
        {"onSigmaReadMemWatchdogConfirm", sigmaMemory(3, 31, {0x00, 0x0C, 0xC0, 0xE0}), 1056},
        {"onSigmaReadMemRxRatesConfirm", sigmaMemory(3, 1192, {0x00, 0x00, 0x00, 0xEC}), 1192},
        {"onSigmaReadMemTxRatesConfirm", sigmaMemory(3, 1132, {0x00, 0x00, 0x80, 0xE6}), 1132},
        {"onSigmaReadMemSDRAMSizeConfirm", sigmaMemory(3, 31, {0x00, 0x00, 0x40, 0xE6}), 34},
        {"onSigmaReadMemACLCDataConfirm", sigmaMemory(3, 31, {0x00, 0x00, 0x80, 0xE5}), 42},
        {"onSigmaReadMemStatsConfirm", sigmaMemory(3, 31, {0x00, 0x00, 0x00, 0xE0}), 152},
        {"onSigmaReadMemClearpathConfirm", sigmaMemory(3, 31, {0x10, 0x03, 0x00, 0x54}), 33},
        {"onSigmaReadMemSNRConfirm", sigmaMemory(3, 31, {0x00, 0x00, 0x00, 0xEF}), 1200},
        {"onSigmaReadMemAGCConfirm", sigmaMemory(3, 31, {0x00, 0x00, 0x40, 0xE9}), 756},
        // Cut short, the SNR write answer is still a plain memory-write answer.
        {"onSigmaWriteMemSNRConfirm", sigmaMemory(5, 31, {0x00, 0x00, 0x00, 0xED}), 32, "onSigmaWriteMemConfirm"},
        {"onSigmaWriteMemConfirm", sigmaFrame(0xB001, 5, 25), 25},
        {"onSigmaFlashReadParamConfirm", sigmaFrame(0xB001, 10, 50), 917},
        {"onMessage8019", standardV1(0x8019, 20), 790},
        {"onSigmaGetStationListConfirm", sigmaFrame(0xB001, 26, 24), 375},
        {"onSigmaGetInlListConfirm", sigmaFrame(0xB001, 28, 25), 775},
        {"onSigmaInitFlashRemoteUpgradeConfirm", sigmaFrame(0xA001, 20, 30), 30},
        {"onSigmaDataDownloadConfirm", sigmaFrame(0xA001, 1, 26), 26},
        {"onSigmaFlashEraseConfirm", sigmaFrame(0xA001, 12, 32), 32},
        {"onSigmaFuufMemoryRwConfirm", sigmaFrame(0xA001, 10, 24), 1540},
        {"onGigleAuthorizeConfirm", gigleFrame(0xA011, 24), 24},
        {"onGigleAuthorizeIndication", gigleFrame(0xA012, 24, 0), 24},
        {"onGigleDiscoveryConfirm", gigleFrame(0xA071, 25), 89},
        {"onGigleStaRestartConfirm", gigleFrame(0xA021, 23), 24},
        {"onGigleFactoryResetConfirm", gigleFrame(0xA055, 23), 23},
        {"onGigleGetParamConfirm", gigleFrame(0xA05D, 26, 0), 1504},
        {"onGigleGetDebugConfirm", gigleFrame(0xA061, 23, 0), 42},
        {"onGigleInfoConfirm", gigleFrame(0xA04D, 53), 1514},
        {"onGigleNetworkInfoConfirm", gigleFrame(0xA029, 24), 1506},
        {"onGigleNetworkStatsConfirm", gigleFrame(0xA02D, 24), 1514},
        {"onGigleGetNewStaConfirm", gigleFrame(0xA015, 23), 1524},
        {"onGigleSetKeyConfirm", gigleFrame(0xA019, 24), 24},
        {"onGigleSetParamConfirm", gigleFrame(0xA059, 24, 0), 24},
        {"onGigleHdrCfgParamSetConfirm", gigleFrame(0xA07D, 23, 0), 23},
        {"onGigleLinkStatsConfirm", gigleFrame(0xA095, 163), 163},
        {"onGigleGetToneInfoConfirm", gigleFrame(0xA091, 1180), 1180},
        {"onGigleChannelMonitorConfirm", gigleFrame(0xA041, 33), 33},
        {"onGigleChannelMonitorIndication", gigleFrame(0xA042, 23, 0), 1534},
        {"onGigleUpgradeConfirm", gigleFrame(0xA051, 60, 0), 60},
        {"onGigleErrorConfirm", gigleFrame(0xA069, 24, 0), 24},
        {"onGigleUkeCmdConfirm", gigleFrame(0xA08D, 24, 0), 24},
    };
}

// The rows above are written out by hand on purpose: each gives the frame and record length a message must
// have, independently of the list the dispatcher is built from. The list only says which rows must exist.
#define HPAV_HANDLER_NAME(handler, ...) #handler,
// Stringises the first argument of each HOMEPLUGAV_MESSAGES entry, giving the set of handler names
// the dispatcher is built from.
const std::set<std::string> listedHandlers = {HOMEPLUGAV_MESSAGES(HPAV_HANDLER_NAME)};
#undef HPAV_HANDLER_NAME

TEST(HomePlugAvRecognition, EveryListedMessageHasARowCaseAndNoRowIsUnlisted)
{
    std::set<std::string> handlers;
    // insert returns false for a name already present, which flags a handler given two rows.
    for (const RowCase& row : rowCases())
        EXPECT_TRUE(handlers.insert(row.handler).second) << row.handler << " has two rows";
    // Set equality catches both a listed message without a row and a row for an unlisted handler.
    EXPECT_EQ(handlers, listedHandlers);
}

TEST(HomePlugAvRecognition, SmallestFrameOfEachMessageGivesAZeroFilledRecordOfItsLength)
{
    for (const RowCase& row : rowCases()) {
        SCOPED_TRACE(row.handler);
        // A fresh dispatcher per row keeps each row's single delivery apart.
        RecordingDispatcher dispatcher;
        EXPECT_TRUE(dispatcher.deliver(row.frame));
        ASSERT_EQ(dispatcher.onlyHandler(), row.handler);
        const Delivery& delivery = dispatcher.deliveries.front();
        // Each delivery records the interface address it came in on and the received frame length,
        // which may be shorter than the record.
        EXPECT_EQ(delivery.interfaceAddress, localMac);
        EXPECT_EQ(delivery.frameLength, row.frame.size());
        ASSERT_EQ(delivery.record.size(), row.recordLength);
        // Only the received bytes are compared with the frame, and every record byte after them
        // must be zero.
        const std::size_t copied = std::min(row.frame.size(), row.recordLength);
        EXPECT_TRUE(std::equal(row.frame.begin(), row.frame.begin() + static_cast<std::ptrdiff_t>(copied),
                               delivery.record.begin()));
        if (row.recordLength != 1534) { // the channel-monitor record ends with the frame length
            EXPECT_TRUE(std::all_of(delivery.record.begin() + static_cast<std::ptrdiff_t>(copied),
                                    delivery.record.end(), [](std::uint8_t b) { return b == 0; }));
        }
    }
}

TEST(HomePlugAvRecognition, OneByteShorterIsNotTakenForTheMessage)
{
    for (const RowCase& row : rowCases()) {
        SCOPED_TRACE(row.handler);
        RecordingDispatcher dispatcher;
        Bytes shorter = row.frame;
        shorter.pop_back();
        // deliver still returns true: a HomePlug frame too short for its message is claimed and
        // handed to the expected other handler, not left to other dispatchers.
        EXPECT_TRUE(dispatcher.deliver(shorter));
        EXPECT_EQ(dispatcher.onlyHandler(), row.handlerOneByteShorter);
    }
}

TEST(HomePlugAvRecognition, AHundredByteGetVersionFillsTheRestOfItsRecordWithZeros)
{
    RecordingDispatcher dispatcher;
    Bytes frame = vendor(0xA001, 100);
    // 0xEE from byte 20 on marks every received payload byte, so received bytes can be told from
    // zero fill: record[99] is the last received byte, and 100..312 must be zero.
    std::fill(frame.begin() + 20, frame.end(), 0xEE);
    dispatcher.deliver(frame);
    ASSERT_EQ(dispatcher.onlyHandler(), "onThunderGetVersionConfirm");
    const Bytes& record = dispatcher.deliveries.front().record;
    ASSERT_EQ(record.size(), 313u);
    EXPECT_EQ(record[99], 0xEE);
    EXPECT_TRUE(std::all_of(record.begin() + 100, record.end(), [](std::uint8_t b) { return b == 0; }));

    RecordingDispatcher shortDispatcher;
    // 86 bytes is one less than the 87-byte minimum from the row table.
    shortDispatcher.deliver(vendor(0xA001, 86));
    EXPECT_EQ(shortDispatcher.onlyHandler(), "onUnhandled");
}

TEST(HomePlugAvRecognition, ChannelMonitorIndicationCarriesTheFrameLength)
{
    RecordingDispatcher dispatcher;
    // A 2000-byte frame is longer than the 1534-byte record, yet the stored length is the full
    // 2000.
    dispatcher.deliver(gigleFrame(0xA042, 2000, 0));
    ASSERT_EQ(dispatcher.onlyHandler(), "onGigleChannelMonitorIndication");
    EXPECT_EQ(dispatcher.deliveries.front().as<GigleChannelMonitor::CIndication>().storedFrameLength(), 2000u);
}

// ---- which frames are claimed ----

TEST(HomePlugAvClaiming, UnicastToAnotherStationIsLeftAlone)
{
    RecordingDispatcher dispatcher;
    const Bytes frame = vendor(0xA001, 87);
    // The second argument is the interface address. A frame for localMac arriving on otherMac is
    // not claimed, and no handler, not even onUnhandled, is called.
    EXPECT_FALSE(dispatcher.deliver(frame, otherMac));
    EXPECT_TRUE(dispatcher.deliveries.empty());
}

TEST(HomePlugAvClaiming, GroupAddressedFramesAreClaimedOnAnyInterface)
{
    // Broadcast and a multicast address (group bit set in the first byte) are claimed even on an
    // interface with a different address.
    for (const MacAddress& group : {broadcastMac, MacAddress({0x01, 0x19, 0xA7, 0x52, 0x76, 0x96})}) {
        RecordingDispatcher dispatcher;
        Bytes frame = vendor(0xA001, 87);
        putMac(frame, 0, group);
        EXPECT_TRUE(dispatcher.deliver(frame, otherMac));
        EXPECT_EQ(dispatcher.onlyHandler(), "onThunderGetVersionConfirm");
    }
}

TEST(HomePlugAvClaiming, OtherEtherTypesAndRuntFramesAreLeftToOtherDispatchers)
{
    RecordingDispatcher dispatcher;
    // 0x887B and 0x0800 frames are not HomePlug ones, so deliver returns false.
    EXPECT_FALSE(dispatcher.deliver(ethernetFrame(0x887B, 60)));
    EXPECT_FALSE(dispatcher.deliver(ethernetFrame(0x0800, 60)));
    // 13 bytes cannot hold the 14-byte Ethernet header; such a runt and an empty frame are refused
    // as well.
    Bytes runt = ethernetFrame(0x88E1, 14);
    runt.pop_back();
    EXPECT_FALSE(dispatcher.deliver(runt));
    EXPECT_FALSE(dispatcher.deliver(Bytes{}));
    EXPECT_TRUE(dispatcher.deliveries.empty());
}

TEST(HomePlugAvClaiming, HeaderOnlyFramesOfBothEtherTypesGoToOnUnhandled)
{
    // Lengths from the bare 14-byte header up to 22 are claimed for both ether types, 0x88E1 and
    // the 0x8912 of Gigle frames, but match no message.
    for (std::size_t length : {14u, 15u, 16u, 17u, 19u, 22u}) {
        RecordingDispatcher dispatcher;
        EXPECT_TRUE(dispatcher.deliver(ethernetFrame(0x88E1, length)));
        EXPECT_TRUE(dispatcher.deliver(ethernetFrame(0x8912, length)));
        ASSERT_EQ(dispatcher.deliveries.size(), 2u);
        EXPECT_EQ(dispatcher.deliveries[0].handler, "onUnhandled");
        EXPECT_EQ(dispatcher.deliveries[1].handler, "onUnhandled");
    }
}

// ---- wrong header fields ----

struct HeaderVariant {
    const char* what;
    // Each case builds its own frame only when it is run.
    std::function<Bytes()> frame;
};

TEST(HomePlugAvHeaders, WrongVersionOuiOrTypeIsUnhandled)
{
    // Each case changes one field of an otherwise valid answer. Bytes 17..19 hold the vendor
    // prefix, byte 14 the version, and byte 18 of a standard answer the fragment info; byte 28 is
    // the module operation count and byte 25 a reserved byte.
    const HeaderVariant variants[] = {
        {"Thunder OUI off by one", [] { return with(vendor(0xA001, 87), 19, {0x53}); }},
        {"Sigma OUI on a Thunder answer",
         [] {
             return with(vendor(0xA001, 87), 17, {0x00, 0x16, 0xE8});
         }},
        {"version 1 on a version 0 answer", [] { return with(vendor(0xA001, 87), 14, {1}); }},
        {"version 2 on a version 0 answer", [] { return with(vendor(0xA001, 87), 14, {2}); }},
        {"request type instead of confirmation", [] { return vendor(0xA000, 87); }},
        {"indication type", [] { return vendor(0xA002, 87); }},
        {"Sigma answer with wrong subtype", [] { return sigmaFrame(0xA001, 8, 51); }},
        {"Sigma answer with Thunder OUI",
         [] {
             return with(sigmaFrame(0xA001, 7, 51), 19, {0x00, 0xB0, 0x52});
         }},
        {"standard answer with fragment info", [] { return with(standardV1(0x6021, 60), 18, {0x20}); }},
        {"Gigle discovery with byte 22 = 0", [] { return gigleFrame(0xA071, 89, 0); }},
        {"Gigle answer with version 3", [] { return with(gigleFrame(0xA029, 60), 14, {3}); }},
        {"Gigle answer with Thunder OUI",
         [] {
             return with(gigleFrame(0xA029, 60), 19, {0x00, 0xB0, 0x52});
         }},
        {"Gigle message in a 0x88E1 frame",
         [] {
             // The Gigle frame with its ether type at 12..13 rewritten to 0x88E1 must not match.
             return with(gigleFrame(0xA029, 60), 12, {0x88, 0xE1});
         }},
        {"module operation with two operations",
         [] {
             return with(moduleOperation(60, {0, 0}), 28, {2});
         }},
        {"module operation with reserved bytes set",
         [] {
             return with(moduleOperation(60, {0, 0}), 25, {1});
         }},
        {"link statistics of an unknown kind", [] { return with(vendor(0xA031, 311), 21, {3}); }},
        {"coexistence announcement sent unicast",
         [] {
             Bytes frame = coexDiscover(60);
             putMac(frame, 0, localMac);
             return frame;
         }},
    };
    for (const HeaderVariant& variant : variants) {
        SCOPED_TRACE(variant.what);
        RecordingDispatcher dispatcher;
        // Each variant is still claimed, so deliver returns true, but it reaches onUnhandled.
        EXPECT_TRUE(dispatcher.deliver(variant.frame()));
        EXPECT_EQ(dispatcher.onlyHandler(), "onUnhandled");
    }
}

TEST(HomePlugAvHeaders, SigmaWatchdogAddressRange)
{
    // The watchdog handler takes addresses from 0xE0C00000 to 0xE0C00C00 inclusive; the next word
    // up and the address just below the range fall through.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0xE0C00000, "onSigmaReadMemWatchdogConfirm"},
        {0xE0C00C00, "onSigmaReadMemWatchdogConfirm"},
        {0xE0C00C04, "onUnhandled"},
        {0xE0BFFFFF, "onUnhandled"},
    };
    for (const auto& [address, handler] : cases) {
        RecordingDispatcher dispatcher;
        Bytes frame = sigmaFrame(0xB001, 3, 60);
        // The address is written little-endian at 27, the same order as the byte lists in the
        // sigmaMemory rows.
        putU32le(frame, 27, address);
        dispatcher.deliver(frame);
        EXPECT_EQ(dispatcher.onlyHandler(), handler) << std::hex << address;
    }
}

TEST(HomePlugAvHeaders, LinkStatisticsLengthDependsOnItsKind)
{
    // The kind at 21 sets the minimum length: 64 bytes for kind 0, 271 for kind 1 and 311 for kind
    // 2. One byte less is unhandled, and kind 3 is rejected among the header cases.
    const std::tuple<std::uint8_t, std::size_t, const char*> cases[] = {
        {0, 64, "onThunderLinkStatisticsConfirm"},  {1, 270, "onUnhandled"},
        {1, 271, "onThunderLinkStatisticsConfirm"}, {2, 310, "onUnhandled"},
        {2, 311, "onThunderLinkStatisticsConfirm"},
    };
    for (const auto& [kind, length, handler] : cases) {
        RecordingDispatcher dispatcher;
        dispatcher.deliver(with(vendor(0xA031, length), 21, {kind}));
        EXPECT_EQ(dispatcher.onlyHandler(), handler) << int(kind) << " " << length;
    }
}

// ---- counts and lengths that do not match the frame ----

struct LyingFrame {
    const char* what;
    Bytes frame;
    const char* handler; // expected handler; "onUnhandled" for a rejected frame
};

Bytes networkInfo(std::uint8_t stations, std::size_t length)
{
    // The station count is at 38, and 15-byte entries follow from 39.
    return with(vendor(0xA039, length), 38, {stations});
}

Bytes readModuleData(std::uint16_t announced, std::size_t length)
{
    Bytes frame = vendor(0xA025, length);
    // The announced data length is at 26, and the data starts at 36.
    putU16le(frame, 26, announced);
    return frame;
}

Bytes moduleOperationRead(std::uint16_t announced, std::size_t length)
{
    Bytes frame = moduleOperation(length, {0x00, 0x00});
    // The operation length counts 18 header bytes from 29 plus the data; the data length sits at
    // 41.
    putU16le(frame, 31, static_cast<std::uint16_t>(18 + announced));
    putU16le(frame, 41, announced);
    return frame;
}

Bytes gigleGetParam(std::uint8_t count, std::uint16_t size, std::size_t length)
{
    Bytes frame = gigleFrame(0xA05D, length, 0);
    // The count is at 23, the per-value size at 24..25, and the value starts at 26.
    frame[23] = count;
    putU16le(frame, 24, size);
    return frame;
}

Bytes flashReadParam(std::uint16_t announced, std::size_t length)
{
    Bytes frame = sigmaFrame(0xB001, 10, length);
    // The announced length is at 48, and the value starts at 50.
    putU16le(frame, 48, announced);
    return frame;
}

Bytes gigleInfo(std::uint8_t items, std::uint8_t textLength, std::size_t length)
{
    Bytes frame = gigleFrame(0xA04D, length);
    frame[47] = items;
    // Where the text length byte would fall. It is written only inside the frame, so with 10 items
    // (byte 102) and 60 bytes the frame ends before it.
    const std::size_t lengthAt = 48 + 5u * items + 4;
    if (lengthAt < frame.size())
        frame[lengthAt] = textLength;
    return frame;
}

Bytes bigEndianCount(std::uint16_t mmtype, std::size_t at, std::uint32_t count, std::size_t length)
{
    Bytes frame = vendor(mmtype, length);
    // The count is written most significant byte first.
    put(frame, at,
        {static_cast<std::uint8_t>(count >> 24), static_cast<std::uint8_t>(count >> 16),
         static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)});
    return frame;
}

Bytes getProperty(std::uint32_t valueLength, std::size_t length)
{
    Bytes frame = vendor(0xA0F9, length);
    // The value length is at 32 and the value starts at 36, so 100 bytes need a 136-byte frame.
    putU32le(frame, 32, valueLength);
    return frame;
}

// A frame may announce more entries or bytes than it carries, or more than its record holds. For
// example, 98 network-info stations give 39 + 15 × 98 = 1509, exactly the record, while 99 need
// 1524 and are rejected though every byte was sent. Likewise 249 bridged addresses need 22 + 6 ×
// 249 = 1516 against 1510, and 213 A0DD entries need 25 + 7 × 213 = 1516 against 1509.
std::vector<LyingFrame> lyingFrames()
{
    // Some value fields are cut rather than rejected: 2000 bytes announced in a 1060-byte read
    // answer are accepted with the 1024 data bytes received. Counts and lengths near 2^32 must not
    // wrap into a small sum. The encrypted payload length 18 at 41 wants bytes 43..60, one past a
    // 60-byte frame.
    return {
        {"network info: 5 stations announced, 4 sent", networkInfo(5, 39 + 15 * 4), "onUnhandled"},
        {"network info: 5 stations", networkInfo(5, 39 + 15 * 5), "onThunderNetworkInfoConfirm"},
        {"network info: 98 stations fill the record", networkInfo(98, 1509), "onThunderNetworkInfoConfirm"},
        {"network info: 99 stations overflow the record", networkInfo(99, 39 + 15 * 99), "onUnhandled"},
        {"network info V1: 61 stations announced, 60 sent", with(thunderV1(0xA039, 60 + 24 * 60), 54, {61}),
         "onUnhandled"},
        {"network info V1: 255 stations", with(thunderV1(0xA039, 60 + 24 * 255), 54, {255}),
         "onThunderNetworkInfoV1Confirm"},
        {"bridging: 3 addresses announced, 2 sent", with(standardV1(0x6021, 34), 21, {3}), "onUnhandled"},
        {"bridging: 3 addresses", with(standardV1(0x6021, 40), 21, {3}), "onBridgingInformationConfirm"},
        {"bridging: 249 addresses overflow the record", with(standardV1(0x6021, 22 + 6 * 249), 21, {249}),
         "onUnhandled"},
        {"read module data: 238 bytes announced, 100 sent", readModuleData(238, 136), "onUnhandled"},
        {"read module data: 238 bytes", readModuleData(238, 274), "onThunderReadModuleDataConfirm"},
        {"read module data: more than 1024 announced, 1024 sent", readModuleData(2000, 1060),
         "onThunderReadModuleDataConfirm"},
        {"module operation read: 96 bytes announced, 95 sent", moduleOperationRead(96, 47 + 95), "onUnhandled"},
        {"module operation read: operation length beyond the frame", with(moduleOperationRead(0, 60), 31, {0xFF, 0x00}),
         "onUnhandled"},
        {"start write session: 3 entries announced, 2 sent", with(moduleOperation(50, {0x10, 0x00}), 41, {3}),
         "onUnhandled"},
        {"commit: 1 entry announced, none sent", with(moduleOperation(46, {0x12, 0x00}), 45, {1}), "onUnhandled"},
        {"GPIO: 2 entries announced, 1 sent", with(vendor(0xA0BD, 30), 25, {2}), "onUnhandled"},
        {"diagnostic probe: entries overflow the record", with(vendor(0xA0B5, 24 + 29 * 51), 23, {51}), "onUnhandled"},
        {"A0D1: entries overflow the record", with(vendor(0xA0D1, 23 + 6 * 33), 22, {33}), "onUnhandled"},
        {"A0DD: count near 2^32 does not wrap", bigEndianCount(0xA0DD, 21, 0xFFFFFFFF, 1509), "onUnhandled"},
        {"A0DD: entries overflow the record", bigEndianCount(0xA0DD, 21, 213, 25 + 7 * 213), "onUnhandled"},
        {"get property: value length near 2^32 does not wrap", getProperty(0xFFFFFFF0, 1514), "onUnhandled"},
        {"get property: value beyond the frame", getProperty(100, 135), "onUnhandled"},
        {"get property: value", getProperty(100, 136), "onThunderGetPropertyConfirm"},
        {"Gigle get param: value beyond the frame", gigleGetParam(2, 1000, 1000), "onUnhandled"},
        {"Gigle get param: 2 x 1000 bytes cut to 1478", gigleGetParam(2, 1000, 1504), "onGigleGetParamConfirm"},
        {"Sigma flash param: value beyond the frame", flashReadParam(2000, 100), "onUnhandled"},
        {"Sigma flash param: value cut to 867", flashReadParam(2000, 917), "onSigmaFlashReadParamConfirm"},
        {"Sigma flash param: no length field", sigmaFrame(0xB001, 10, 49), "onUnhandled"},
        {"Sigma rx rates: table cut short", sigmaMemory(3, 1191, {0x00, 0x00, 0x00, 0xEC}), "onUnhandled"},
        {"Sigma tx rates: table cut short", sigmaMemory(3, 200, {0x00, 0x00, 0x80, 0xE6}), "onUnhandled"},
        {"Gigle info: text beyond the frame", gigleInfo(2, 20, 63 + 19), "onUnhandled"},
        {"Gigle info: text", gigleInfo(2, 20, 63 + 20), "onGigleInfoConfirm"},
        {"Gigle info: items beyond the frame", gigleInfo(10, 0, 60), "onUnhandled"},
        {"Gigle info: items and text overflow the record", gigleInfo(255, 255, 1583), "onUnhandled"},
        {"Gigle network info: 2 networks announced, 1 sent", with(gigleFrame(0xA029, 43), 23, {2}), "onUnhandled"},
        {"Gigle network info: 79 networks overflow the record", with(gigleFrame(0xA029, 24 + 19 * 79), 23, {79}),
         "onUnhandled"},
        {"Gigle network stats: 150 stations overflow the record", with(gigleFrame(0xA02D, 24 + 10 * 150), 23, {150}),
         "onUnhandled"},
        {"Gigle new stations: 137 entries overflow the record", with(gigleFrame(0xA015, 23 + 11 * 137), 23, {137}),
         "onUnhandled"},
        {"Sigma INL list: 51 entries overflow the record", with(sigmaFrame(0xB001, 28, 25 + 15 * 51), 24, {51}),
         "onUnhandled"},
        {"encrypted payload: payload beyond the frame", with(with(standardV1(0x6006, 60), 21, {4}), 41, {18, 0}),
         "onUnhandled"},
    };
}

TEST(HomePlugAvHostileFrames, AnnouncedContentMustBeReceivedAndFitTheRecord)
{
    for (const LyingFrame& lying : lyingFrames()) {
        SCOPED_TRACE(lying.what);
        RecordingDispatcher dispatcher;
        // Every case is still a HomePlug frame, so it is claimed; only the handler differs.
        EXPECT_TRUE(dispatcher.deliver(lying.frame));
        EXPECT_EQ(dispatcher.onlyHandler(), lying.handler);
    }
}

// ---- tone maps in version 1 form ----

Bytes sectionList(std::uint32_t total, std::vector<std::pair<std::uint32_t, std::uint32_t>> sections,
                  std::size_t extra = 0)
{
    std::size_t length = 48 + 4 + extra;
    for (const auto& section : sections)
        length += 8 + section.second;
    Bytes frame = thunderV1(0xA091, length);
    frame[35] = 2;
    putU32le(frame, 48, total);
    std::size_t at = 52;
    for (const auto& [index, size] : sections) {
        putU32le(frame, at, index);
        putU32le(frame, at + 4, size);
        at += 8 + size;
    }
    return frame;
}

TEST(HomePlugAvToneMaps, SectionListsMustBeWellFormed)
{
    // The total counts section headers and data: three sections of 10, 20 and 30 give 3 × 8 + 60 =
    // 84. Indexes must run in order, each section must fit the total, and the total must be used
    // up exactly. At most three sections are taken, and the list must fit the 4848-byte record (52
    // + 8 + 5000 = 5060 does not).
    const std::pair<const char*, std::pair<Bytes, const char*>> cases[] = {
        {"empty list", {sectionList(0, {}), "onThunderRxToneMapCharacteristicsV1Confirm"}},
        {"three sections",
         {sectionList(3 * 8 + 10 + 20 + 30, {{0, 10}, {1, 20}, {2, 30}}),
          "onThunderRxToneMapCharacteristicsV1Confirm"}},
        {"sections out of order", {sectionList(8 + 10 + 8 + 20, {{1, 10}, {0, 20}}), "onUnhandled"}},
        {"total larger than the frame", {sectionList(1000, {{0, 10}}), "onUnhandled"}},
        {"section larger than the total", {sectionList(8 + 10, {{0, 11}}, 1), "onUnhandled"}},
        {"total not used up", {sectionList(8 + 10 + 4, {{0, 10}}, 4), "onUnhandled"}},
        {"four sections", {sectionList(4 * 8, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}), "onUnhandled"}},
        {"list overflows the record", {sectionList(8 + 5000, {{0, 5000}}), "onUnhandled"}},
    };
    for (const auto& [what, frameAndHandler] : cases) {
        SCOPED_TRACE(what);
        RecordingDispatcher dispatcher;
        dispatcher.deliver(frameAndHandler.first);
        EXPECT_EQ(dispatcher.onlyHandler(), frameAndHandler.second);
    }
}

TEST(HomePlugAvToneMaps, PlainTableLengthFollowsItsCarrierCount)
{
    // Base 44: 128 x byte 39 + (byte 38 + 1) / 2 + 44.
    Bytes frame = with(thunderV1(0xA071, 128 * 2 + 50 + 44), 38, {99, 2});
    // Here 128 × 2 + (99 + 1) / 2 + 44 = 256 + 50 + 44 = 350 bytes, the exact minimum, so the
    // frame is accepted as is and rejected one byte shorter.
    RecordingDispatcher dispatcher;
    dispatcher.deliver(frame);
    EXPECT_EQ(dispatcher.onlyHandler(), "onThunderToneMapCharacteristicsV1Confirm");
    frame.pop_back();
    RecordingDispatcher shorter;
    shorter.deliver(frame);
    EXPECT_EQ(shorter.onlyHandler(), "onUnhandled");
}

} // namespace
