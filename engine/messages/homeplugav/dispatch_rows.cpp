#include "engine/messages/homeplugav/dispatch_rows.h"

#include "engine/messages/homeplugav/dispatcher.h"
#include "engine/messages/homeplugav/frame_format.h"

#include <algorithm>

namespace HomePlugAvMMEs {
namespace DispatchRows {

namespace {

// ---- helpers over the received bytes (never past `length`) ----

std::uint8_t at(const std::uint8_t* frame, std::size_t length, std::size_t offset)
{
    return offset < length ? frame[offset] : 0;
}

bool ouiAt(const std::uint8_t* frame, std::size_t offset, const Oui& oui)
{
    return std::equal(oui.begin(), oui.end(), frame + offset);
}

bool fragmentInfoZero(const std::uint8_t* frame)
{
    return frame[fragmentSequenceOffset] == 0 && frame[fragmentInfoOffset] == 0;
}

// True when `count` entries of `size` bytes from `base` fit into `limit` bytes.
bool entriesFit(std::uint64_t base, std::uint64_t count, std::uint64_t size, std::uint64_t limit)
{
    return base + count * size <= limit;
}

// ---- further conditions of the rows ----

bool encryptedPayloadIndication(const std::uint8_t* f, std::size_t n)
{
    const std::uint16_t payload = readU16le(f + 41);
    return f[21] == 4 && payload < 1472 && n - 43 >= payload;
}

bool linkStatistics(const std::uint8_t* f, std::size_t n)
{
    switch (f[21]) {
    case 0: return n >= 64;
    case 1: return n >= 271;
    case 2: return n >= 311;
    default: return false;
    }
}

// The frame holds the entries its count byte announces (a missing count byte counts as 0).
template <std::size_t Base, std::size_t CountAt, std::size_t EntrySize>
bool countedEntries(const std::uint8_t* f, std::size_t n)
{
    return entriesFit(Base, at(f, n, CountAt), EntrySize, n);
}

// The count of entries must not only be received but must also fit the record, or the
// accessors of the record would have to stop early.
template <std::size_t Base, std::size_t CountAt, std::size_t EntrySize, std::size_t RecordLength>
bool entriesInRecord(const std::uint8_t* f, std::size_t n)
{
    return entriesFit(Base, at(f, n, CountAt), EntrySize, RecordLength);
}

bool bridgingAddressesReceived(const std::uint8_t* f, std::size_t n)
{
    return entriesFit(BridgingInformation::CConfirm::firstAddress, f[21], MacAddress::length,
                      std::min(n, BridgingInformation::CConfirm::recordLength));
}

bool readModuleDataReceived(const std::uint8_t* f, std::size_t n)
{
    const std::size_t piece = std::min<std::size_t>(readU16le(f + 26), ThunderReadModuleData::maxPieceLength);
    return n >= ThunderReadModuleData::CConfirm::dataOffset + piece;
}

// The tone-map answers come either as a plain table (byte 35 = 0) or as a section list (2).
std::uint64_t plainToneMapLength(const std::uint8_t* f, std::size_t base)
{
    return 128u * f[base - 5] + ((f[base - 6] + 1u) % 512u) / 2 + base;
}

bool sectionListWellFormed(const std::uint8_t* f, std::size_t n, std::size_t base)
{
    const std::uint64_t total = readU32le(f + base);
    if (total > n - base - 4)
        return false;
    std::uint64_t left = total;
    std::size_t position = base + 4;
    for (std::uint32_t index = 0; index < 3 && left > 0; ++index) {
        if (left < 8 || readU32le(f + position) != index)
            return false;
        const std::uint64_t size = readU32le(f + position + 4);
        if (size > left - 8)
            return false;
        left -= 8 + size;
        position += 8 + static_cast<std::size_t>(size);
    }
    return left == 0;
}

template <std::size_t Base>
bool toneMap(const std::uint8_t* f, std::size_t n)
{
    if (n < Base)
        return false;
    if (f[35] == 0)
        return n >= plainToneMapLength(f, Base);
    return f[35] == 2 && n >= Base + 4 && sectionListWellFormed(f, n, Base);
}

template <std::size_t Base, std::size_t RecordLength>
bool toneMapInRecord(const std::uint8_t* f, std::size_t)
{
    if (f[35] == 0)
        return plainToneMapLength(f, Base) <= RecordLength;
    return Base + 4 + static_cast<std::uint64_t>(readU32le(f + Base)) <= RecordLength;
}

bool moduleOperationRead(const std::uint8_t* f, std::size_t n)
{
    const std::uint16_t operation = readU16le(f + 29);
    return (operation == 0 || operation == 1) && n >= 47 && n - 29 >= readU16le(f + 31) &&
           n - 47 >= readU16le(f + 41);
}

bool moduleOperationStartWriteSession(const std::uint8_t* f, std::size_t n)
{
    return f[29] == 0x10 && f[30] == 0 && n - 29 >= readU16le(f + 31) && n - 42 >= 4u * f[41];
}

bool moduleOperationWriteModule(const std::uint8_t* f, std::size_t)
{
    return f[29] == 0x11 && f[30] == 0 && f[31] == 0x17 && f[32] == 0;
}

bool moduleOperationCommitModules(const std::uint8_t* f, std::size_t n)
{
    return f[29] == 0x12 && f[30] == 0 && n - 29 >= readU16le(f + 31) && n - 46 >= 4u * f[45];
}

bool a0ddEntries(const std::uint8_t* f, std::size_t n)
{
    return n >= 25 && entriesFit(25, readU32be(f + 21), 7, n);
}

bool a0ddInRecord(const std::uint8_t* f, std::size_t)
{
    return entriesFit(25, readU32be(f + 21), 7, ThunderA0DD::CConfirm::recordLength);
}

bool getPropertyValue(const std::uint8_t* f, std::size_t n)
{
    return entriesFit(36, readU32le(f + 32), 1, n);
}

bool getPropertyInRecord(const std::uint8_t* f, std::size_t)
{
    return entriesFit(36, readU32le(f + 32), 1, ThunderGetProperty::CConfirm::recordLength);
}

bool coexDiscover(const std::uint8_t* f, std::size_t)
{
    static constexpr std::uint8_t marker[4] = {0x16, 0xE8, 0x06, 0x00};
    return MacAddress::fromBytes(f).isBroadcast() && std::equal(marker, marker + 4, f + 20);
}

// Sigma read-memory answers are told apart by the memory address echoed at bytes 27-30.
template <std::uint8_t B0, std::uint8_t B1, std::uint8_t B2, std::uint8_t B3>
bool memoryAddress(const std::uint8_t* f, std::size_t n)
{
    return n >= 31 && f[27] == B0 && f[28] == B1 && f[29] == B2 && f[30] == B3;
}

bool watchdogAddress(const std::uint8_t* f, std::size_t n)
{
    if (n < 31)
        return false;
    const std::uint32_t address = readU32le(f + 27);
    return address > 0xE0BFFFFF && address < 0xE0C00C01;
}

template <std::size_t RecordLength>
bool wholeRecordReceived(const std::uint8_t*, std::size_t n)
{
    return n >= RecordLength;
}

bool flashParamValueReceived(const std::uint8_t* f, std::size_t n)
{
    constexpr std::size_t valueOffset = SigmaFlashReadParam::CConfirm::valueOffset;
    return n >= valueOffset &&
           n >= valueOffset + std::min<std::size_t>(readU16le(f + 48), SigmaFlashReadParam::maxValueLength);
}

bool getParamValueReceived(const std::uint8_t* f, std::size_t n)
{
    const std::size_t value = std::min<std::size_t>(static_cast<std::size_t>(f[23]) * readU16le(f + 24),
                                                    GigleGetParam::maxValueLength);
    return n >= GigleGetParam::CConfirm::valueOffset + value;
}

std::size_t gigleInfoEnd(const std::uint8_t* f)
{
    const std::size_t items = 5u * f[47];
    return items + 53 + f[items + 52];
}

bool gigleInfo(const std::uint8_t* f, std::size_t n)
{
    const std::size_t items = 5u * f[47];
    return n >= items + 53 && n >= gigleInfoEnd(f);
}

bool gigleInfoInRecord(const std::uint8_t* f, std::size_t)
{
    return gigleInfoEnd(f) <= GigleInfo::CConfirm::recordLength;
}

// ---- delivery ----

template <typename Record, void (CDispatcher::*Handler)(const MacAddress&, const Record&)>
void deliver(CDispatcher& dispatcher, const MacAddress& interfaceAddress, const std::uint8_t* record,
             std::size_t frameLength)
{
    (dispatcher.*Handler)(interfaceAddress, Record(record, frameLength));
}

template <typename Record, void (CDispatcher::*Handler)(const MacAddress&, const Record&)>
constexpr Row row(const char* name, Form form, std::uint16_t mmtype, std::uint16_t subtype, std::size_t minLength,
                  FrameTest conditions = nullptr, FrameTest consistent = nullptr)
{
    static_assert(Record::recordLength <= maxRecordLength, "the dispatcher's record buffer is too small");
    return Row{name,    form,       mmtype, subtype, minLength, conditions, consistent, Record::recordLength,
               Record::recordLength, false, &deliver<Record, Handler>};
}

#define HPAV_ROW(handler, Record, ...) row<Record, &CDispatcher::handler>(#handler, __VA_ARGS__)

using F = Form;

const Row homePlugAvRows[] = {
    HPAV_ROW(onBridgingInformationConfirm, BridgingInformation::CConfirm, F::standard, 0x6021, 0, 22, nullptr,
             bridgingAddressesReceived),
    HPAV_ROW(onEncryptedPayloadIndication, EncryptedPayload::CIndication, F::standard, 0x6006, 0, 43,
             encryptedPayloadIndication),
    HPAV_ROW(onEncryptedPayloadResponse, EncryptedPayload::CResponse, F::standard, 0x6007, 0, 23),
    HPAV_ROW(onStartPushButtonEncConfirm, ThunderStartPushButtonEnc::CConfirm, F::manufacturer, 0x8001, 0, 23),
    HPAV_ROW(onThunderGetVersionConfirm, ThunderGetVersion::CConfirm, F::vendorV0, 0xA001, 0, 87),
    HPAV_ROW(onThunderWriteMacMemoryConfirm, ThunderWriteMacMemory::CConfirm, F::vendorV0, 0xA005, 0, 29),
    HPAV_ROW(onThunderStartMACConfirm, ThunderStartMAC::CConfirm, F::vendorV0, 0xA00D, 0, 22),
    HPAV_ROW(onThunderGetNVMParamsConfirm, ThunderGetNVMParams::CConfirm, F::vendorV0, 0xA011, 0, 37),
    HPAV_ROW(onThunderResetDeviceConfirm, ThunderResetDevice::CConfirm, F::vendorV0, 0xA01D, 0, 21),
    HPAV_ROW(onThunderWriteModuleDataConfirm, ThunderWriteModuleData::CConfirm, F::vendorV0, 0xA021, 0, 29),
    HPAV_ROW(onThunderReadModuleDataConfirm, ThunderReadModuleData::CConfirm, F::vendorV0, 0xA025, 0, 36, nullptr,
             readModuleDataReceived),
    HPAV_ROW(onThunderWriteModuleDataToNvramConfirm, ThunderWriteModuleDataToNvram::CConfirm, F::vendorV0, 0xA029,
             0, 22),
    HPAV_ROW(onThunderLinkStatisticsConfirm, ThunderLinkStatistics::CConfirm, F::vendorV0, 0xA031, 0, 24,
             linkStatistics),
    HPAV_ROW(onThunderNetworkInfoConfirm, ThunderNetworkInfo::CConfirm, F::vendorV0, 0xA039, 0, 39,
             (countedEntries<39, 38, 15>), (entriesInRecord<39, 38, 15, ThunderNetworkInfo::CConfirm::recordLength>)),
    HPAV_ROW(onThunderNetworkInfoV1Confirm, ThunderNetworkInfoV1::CConfirm, F::vendorV1, 0xA039, 0, 60,
             (countedEntries<60, 54, 24>),
             (entriesInRecord<60, 54, 24, ThunderNetworkInfoV1::CConfirm::recordLength>)),
    HPAV_ROW(onThunderFrameLoopbackConfirm, ThunderFrameLoopback::CConfirm, F::vendorV0, 0xA049, 0, 24),
    HPAV_ROW(onThunderSetKeyConfirm, ThunderSetKey::CConfirm, F::vendorV0, 0xA051, 0, 21),
    HPAV_ROW(onThunderGetManufacturingStringConfirm, ThunderGetManufacturingString::CConfirm, F::vendorV0, 0xA055, 0,
             22),
    HPAV_ROW(onThunderA059Confirm, ThunderA059::CConfirm, F::vendorV0, 0xA059, 0, 22),
    HPAV_ROW(onThunderSetSDRAMConfigConfirm, ThunderSetSDRAMConfig::CConfirm, F::vendorV0, 0xA05D, 0, 21),
    HPAV_ROW(onThunderHostActionIndication, ThunderHostAction::CIndication, F::vendorV0, 0xA062, 0, 21),
    HPAV_ROW(onThunderGetDeviceAttributesConfirm, ThunderGetDeviceAttributes::CConfirm, F::vendorV0, 0xA069, 0, 29),
    HPAV_ROW(onThunderEthernetPhySettingsConfirm, ThunderEthernetPhySettings::CConfirm, F::vendorV0, 0xA06D, 0, 25),
    HPAV_ROW(onThunderToneMapCharacteristicsConfirm, ThunderToneMapCharacteristics::CConfirm, F::vendorV0, 0xA071, 0,
             603),
    HPAV_ROW(onThunderToneMapCharacteristicsV1Confirm, ThunderToneMapCharacteristicsV1::CConfirm, F::vendorV1,
             0xA071, 0, 0, toneMap<44>, (toneMapInRecord<44, ThunderToneMapCharacteristicsV1::CConfirm::recordLength>)),
    HPAV_ROW(onThunderVsSlaveMembershipConfirm, ThunderVsSlaveMembership::CConfirm, F::vendorV0, 0xA079, 0, 21),
    HPAV_ROW(onThunderResetToFactoryDefaultsConfirm, ThunderResetToFactoryDefaults::CConfirm, F::vendorV0, 0xA07D, 0,
             21),
    HPAV_ROW(onThunderClassificationConfirm, ThunderClassification::CConfirm, F::vendorV0, 0xA089, 0, 21),
    HPAV_ROW(onThunderWriteModuleDataToNvramPTSConfirm, ThunderWriteModuleDataToNvramPTS::CConfirm, F::vendorV0,
             0xA081, 0, 22),
    HPAV_ROW(onThunderRxToneMapCharacteristicsConfirm, ThunderRxToneMapCharacteristics::CConfirm, F::vendorV0, 0xA091,
             0, 605),
    HPAV_ROW(onThunderRxToneMapCharacteristicsV1Confirm, ThunderRxToneMapCharacteristicsV1::CConfirm, F::vendorV1,
             0xA091, 0, 0, toneMap<48>,
             (toneMapInRecord<48, ThunderRxToneMapCharacteristicsV1::CConfirm::recordLength>)),
    HPAV_ROW(onThunderA0A2Indication, ThunderA0A2::CIndication, F::vendorV0, 0xA0A2, 0, 28),
    HPAV_ROW(onThunderVsBandwidthLimitingConfirm, ThunderVsBandwidthLimiting::CConfirm, F::vendorV0, 0xA0A5, 0, 21),
    HPAV_ROW(onThunderModuleOperationReadConfirm, ThunderModuleOperationRead::CConfirm, F::moduleOperation, 0xA0B1, 0,
             47, moduleOperationRead),
    HPAV_ROW(onThunderModuleOperationStartWriteSessionConfirm, ThunderModuleOperationStartWriteSession::CConfirm,
             F::moduleOperation, 0xA0B1, 0, 42, moduleOperationStartWriteSession),
    HPAV_ROW(onThunderModuleOperationWriteModuleConfirm, ThunderModuleOperationWriteModule::CConfirm,
             F::moduleOperation, 0xA0B1, 0, 52, moduleOperationWriteModule),
    HPAV_ROW(onThunderModuleOperationCommitModulesConfirm, ThunderModuleOperationCommitModules::CConfirm,
             F::moduleOperation, 0xA0B1, 0, 46, moduleOperationCommitModules),
    HPAV_ROW(onThunderDiagnosticNetworkProbeConfirm, ThunderDiagnosticNetworkProbe::CConfirm, F::vendorV0, 0xA0B5, 0,
             24, (countedEntries<24, 23, 29>),
             (entriesInRecord<24, 23, 29, ThunderDiagnosticNetworkProbe::CConfirm::recordLength>)),
    HPAV_ROW(onThunderPowerLineLinkStatusConfirm, ThunderPowerLineLinkStatus::CConfirm, F::vendorV0, 0xA0B9, 0, 22),
    HPAV_ROW(onThunderA0DDConfirm, ThunderA0DD::CConfirm, F::vendorV0, 0xA0DD, 0, 25, a0ddEntries, a0ddInRecord),
    HPAV_ROW(onThunderGPIOStateChangeConfirm, ThunderGPIOStateChange::CConfirm, F::vendorV0, 0xA0BD, 0, 26,
             (countedEntries<26, 25, 4>)),
    HPAV_ROW(onThunderGPIOStateChangeIndication, ThunderGPIOStateChange::CIndication, F::vendorV0, 0xA0BE, 0, 26,
             (countedEntries<26, 25, 4>)),
    HPAV_ROW(onThunderA0D1Confirm, ThunderA0D1::CConfirm, F::vendorV0, 0xA0D1, 0, 23, (countedEntries<23, 22, 6>),
             (entriesInRecord<23, 22, 6, ThunderA0D1::CConfirm::recordLength>)),
    HPAV_ROW(onThunderA09DConfirm, ThunderA09D::CConfirm, F::vendorV0, 0xA09D, 0, 25),
    HPAV_ROW(onThunderGetPropertyConfirm, ThunderGetProperty::CConfirm, F::vendorV0, 0xA0F9, 0, 36, getPropertyValue,
             getPropertyInRecord),
    HPAV_ROW(onThunderAccessLevelControlConfirm, ThunderAccessLevelControl::CConfirm, F::vendorV0, 0xA149, 0, 24),
    HPAV_ROW(onThunderGetWatchdogReportIndication, ThunderGetWatchdogReport::CIndication, F::vendorV0, 0xA02E, 0, 28),
    HPAV_ROW(onThunderReadFirmwareConfirm, ThunderReadFirmware::CConfirm, F::vendorV0, 0xA065, 0, 31),
    HPAV_ROW(onPantherWriteAndExecuteAppletConfirm, PantherWriteAndExecuteApplet::CConfirm, F::vendorV0, 0xA099, 0,
             80),
    HPAV_ROW(onPantherPibCustomizationConfirm, PantherPibCustomization::CConfirm, F::vendorV0, 0xA231, 0, 22),
    HPAV_ROW(onSpiritHpavCoexDiscover, SpiritHpavCoexDiscover::CIndication, F::coexDiscover, 0xA000, 0, 24,
             coexDiscover),
    HPAV_ROW(onSigmaPingConfirm, SigmaPing::CConfirm, F::sigma, 0xA001, 7, 51),
    HPAV_ROW(onSigmaSetPwdConfirm, SigmaSetPwd::CConfirm, F::sigma, 0xB001, 13, 27),
    HPAV_ROW(onSigmaReadMemWatchdogConfirm, SigmaReadMemWatchdog::CConfirm, F::sigma, 0xB001, 3, 0, watchdogAddress),
    HPAV_ROW(onSigmaReadMemRxRatesConfirm, SigmaReadMemRxRates::CConfirm, F::sigma, 0xB001, 3, 0,
             (memoryAddress<0x00, 0x00, 0x00, 0xEC>),
             wholeRecordReceived<SigmaReadMemRxRates::CConfirm::recordLength>),
    HPAV_ROW(onSigmaReadMemTxRatesConfirm, SigmaReadMemTxRates::CConfirm, F::sigma, 0xB001, 3, 0,
             (memoryAddress<0x00, 0x00, 0x80, 0xE6>),
             wholeRecordReceived<SigmaReadMemTxRates::CConfirm::recordLength>),
    HPAV_ROW(onSigmaReadMemSDRAMSizeConfirm, SigmaReadMemSDRAMSize::CConfirm, F::sigma, 0xB001, 3, 0,
             (memoryAddress<0x00, 0x00, 0x40, 0xE6>)),
    HPAV_ROW(onSigmaReadMemACLCDataConfirm, SigmaReadMemACLCData::CConfirm, F::sigma, 0xB001, 3, 0,
             (memoryAddress<0x00, 0x00, 0x80, 0xE5>)),
    HPAV_ROW(onSigmaReadMemStatsConfirm, SigmaReadMemStats::CConfirm, F::sigma, 0xB001, 3, 0,
             (memoryAddress<0x00, 0x00, 0x00, 0xE0>)),
    HPAV_ROW(onSigmaReadMemClearpathConfirm, SigmaReadMemClearpath::CConfirm, F::sigma, 0xB001, 3, 0,
             (memoryAddress<0x10, 0x03, 0x00, 0x54>)),
    HPAV_ROW(onSigmaReadMemSNRConfirm, SigmaReadMemSNR::CConfirm, F::sigma, 0xB001, 3, 0,
             (memoryAddress<0x00, 0x00, 0x00, 0xEF>)),
    HPAV_ROW(onSigmaReadMemAGCConfirm, SigmaReadMemAGC::CConfirm, F::sigma, 0xB001, 3, 0,
             (memoryAddress<0x00, 0x00, 0x40, 0xE9>)),
    HPAV_ROW(onSigmaWriteMemSNRConfirm, SigmaWriteMemSNR::CConfirm, F::sigma, 0xB001, 5, 0,
             (memoryAddress<0x00, 0x00, 0x00, 0xED>)),
    HPAV_ROW(onSigmaWriteMemConfirm, SigmaWriteMem::CConfirm, F::sigma, 0xB001, 5, 25),
    HPAV_ROW(onSigmaFlashReadParamConfirm, SigmaFlashReadParam::CConfirm, F::sigma, 0xB001, 10, 0, nullptr,
             flashParamValueReceived),
    HPAV_ROW(onSigmaNetworkInfoConfirm, SigmaNetworkInfo::CConfirm, F::sigma, 0xB001, 24, 43),
    HPAV_ROW(onMessage8019, Message8019::CConfirm, F::standard, 0x8019, 0, 20),
    HPAV_ROW(onSigmaGetStationListConfirm, SigmaGetStationList::CConfirm, F::sigma, 0xB001, 26, 0),
    HPAV_ROW(onSigmaGetInlListConfirm, SigmaGetInlList::CConfirm, F::sigma, 0xB001, 28, 0,
             (countedEntries<25, 24, 15>), (entriesInRecord<25, 24, 15, SigmaGetInlList::CConfirm::recordLength>)),
    HPAV_ROW(onSigmaInitFlashRemoteUpgradeConfirm, SigmaInitFlashRemoteUpgrade::CConfirm, F::sigma, 0xA001, 20, 30),
    HPAV_ROW(onSigmaDataDownloadConfirm, SigmaDataDownload::CConfirm, F::sigma, 0xA001, 1, 26),
    HPAV_ROW(onSigmaFlashEraseConfirm, SigmaFlashErase::CConfirm, F::sigma, 0xA001, 12, 32),
    HPAV_ROW(onSigmaFuufMemoryRwConfirm, SigmaFuufMemoryRw::CConfirm, F::sigma, 0xA001, 10, 0),
};

constexpr Row channelMonitorIndication()
{
    Row indication = HPAV_ROW(onGigleChannelMonitorIndication, GigleChannelMonitor::CIndication, F::gigle, 0xA042, 0, 0);
    indication.copyLength = GigleChannelMonitor::CIndication::frameBytes;
    indication.appendsFrameLength = true;
    return indication;
}

const Row gigleRows[] = {
    HPAV_ROW(onGigleAuthorizeConfirm, GigleAuthorize::CConfirm, F::gigleOne, 0xA011, 0, 24),
    HPAV_ROW(onGigleAuthorizeIndication, GigleAuthorize::CIndication, F::gigle, 0xA012, 0, 24),
    HPAV_ROW(onGigleDiscoveryConfirm, GigleDiscovery::CConfirm, F::gigleOne, 0xA071, 0, 25),
    HPAV_ROW(onGigleStaRestartConfirm, GigleStaRestart::CConfirm, F::gigleOne, 0xA021, 0, 0),
    HPAV_ROW(onGigleFactoryResetConfirm, GigleFactoryReset::CConfirm, F::gigleOne, 0xA055, 0, 0),
    HPAV_ROW(onGigleGetParamConfirm, GigleGetParam::CConfirm, F::gigle, 0xA05D, 0, 26, nullptr, getParamValueReceived),
    HPAV_ROW(onGigleGetDebugConfirm, GigleGetDebug::CConfirm, F::gigle, 0xA061, 0, 0),
    HPAV_ROW(onGigleInfoConfirm, GigleInfo::CConfirm, F::gigleOne, 0xA04D, 0, 53, gigleInfo, gigleInfoInRecord),
    HPAV_ROW(onGigleNetworkInfoConfirm, GigleNetworkInfo::CConfirm, F::gigleOne, 0xA029, 0, 24,
             (countedEntries<24, 23, 19>),
             (entriesInRecord<24, 23, 19, GigleNetworkInfo::CConfirm::recordLength>)),
    HPAV_ROW(onGigleNetworkStatsConfirm, GigleNetworkStats::CConfirm, F::gigleOne, 0xA02D, 0, 24,
             (countedEntries<24, 23, 10>),
             (entriesInRecord<24, 23, 10, GigleNetworkStats::CConfirm::recordLength>)),
    HPAV_ROW(onGigleGetNewStaConfirm, GigleGetNewSta::CConfirm, F::gigleOne, 0xA015, 0, 0,
             (countedEntries<23, 23, 11>), (entriesInRecord<23, 23, 11, GigleGetNewSta::CConfirm::recordLength>)),
    HPAV_ROW(onGigleSetKeyConfirm, GigleSetKey::CConfirm, F::gigleOne, 0xA019, 0, 24),
    HPAV_ROW(onGigleSetParamConfirm, GigleSetParam::CConfirm, F::gigle, 0xA059, 0, 24),
    HPAV_ROW(onGigleHdrCfgParamSetConfirm, GigleHdrCfgParamSet::CConfirm, F::gigle, 0xA07D, 0, 0),
    HPAV_ROW(onGigleLinkStatsConfirm, GigleLinkStats::CConfirm, F::gigleOne, 0xA095, 0, 163),
    HPAV_ROW(onGigleGetToneInfoConfirm, GigleGetToneInfo::CConfirm, F::gigleOne, 0xA091, 0, 1180),
    HPAV_ROW(onGigleChannelMonitorConfirm, GigleChannelMonitor::CConfirm, F::gigleOne, 0xA041, 0, 33),
    channelMonitorIndication(),
    HPAV_ROW(onGigleUpgradeConfirm, GigleUpgrade::CConfirm, F::gigle, 0xA051, 0, 60),
    HPAV_ROW(onGigleErrorConfirm, GigleError::CConfirm, F::gigle, 0xA069, 0, 24),
    HPAV_ROW(onGigleUkeCmdConfirm, GigleUkeCmd::CConfirm, F::gigle, 0xA08D, 0, 24),
};

#undef HPAV_ROW

const Table homePlugAv{homePlugAvRows, sizeof homePlugAvRows / sizeof homePlugAvRows[0]};
const Table gigle{gigleRows, sizeof gigleRows / sizeof gigleRows[0]};

}  // namespace

const Table& homePlugAvTable()
{
    return homePlugAv;
}

const Table& gigleTable()
{
    return gigle;
}

bool matchesForm(const Row& row, const std::uint8_t* f, std::size_t n)
{
    if (n < manufacturerHeaderLength || readU16le(f + mmtypeOffset) != row.mmtype)
        return false;
    const std::uint8_t mmv = f[mmvOffset];
    switch (row.form) {
    case Form::standard:
        return n >= standardHeaderLength && mmv == 1 && fragmentInfoZero(f);
    case Form::vendorV0:
        return n >= vendorHeaderV0Length && mmv == 0 && ouiAt(f, 17, thunderOui);
    case Form::vendorV1:
        return n >= vendorHeaderV1Length && mmv == 1 && fragmentInfoZero(f) && ouiAt(f, 19, thunderOui);
    case Form::sigma:
        return n >= vendorHeaderV1SubtypeLength && mmv == 1 && fragmentInfoZero(f) && ouiAt(f, 19, sigmaOui) &&
               readU16le(f + 22) == row.subtype;
    case Form::manufacturer:
        return mmv == 0;
    case Form::coexDiscover:
        return n >= vendorHeaderV0Length && mmv == 0 && f[17] == 0 && f[18] == 0 && f[19] == 0;
    case Form::moduleOperation:
        return n >= 29 && mmv == 0 && ouiAt(f, 17, thunderOui) && f[24] == 0 && f[25] == 0 && f[26] == 0 &&
               f[27] == 0 && f[28] == 1;
    case Form::gigle:
        return n >= gigleHeaderLength && (mmv == 1 || mmv == 2) && fragmentInfoZero(f) && ouiAt(f, 19, gigleOui);
    case Form::gigleOne:
        return n >= gigleHeaderLength && (mmv == 1 || mmv == 2) && fragmentInfoZero(f) && ouiAt(f, 19, gigleOui) &&
               f[22] == 1;
    }
    return false;
}

}  // namespace DispatchRows
}  // namespace HomePlugAvMMEs
