#include "engine/messages/homeplugav/dispatch_rows.h"

#include "engine/messages/homeplugav/dispatcher.h"
#include "engine/messages/homeplugav/frame_format.h"

#include <algorithm>
#include <type_traits>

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
    case 0:
        return n >= 64;
    case 1:
        return n >= 271;
    case 2:
        return n >= 311;
    default:
        return false;
    }
}

// The frame holds the entries its count byte announces (a missing count byte counts as 0).
template <const EntryList& List>
bool countedEntries(const std::uint8_t* f, std::size_t n)
{
    return entriesFit(List.first, at(f, n, List.countOffset), List.entryLength, n);
}

// The count of entries must not only be received but must also fit the record, or the
// accessors of the record would have to stop early.
template <const EntryList& List, typename Record>
bool entriesInRecord(const std::uint8_t* f, std::size_t n)
{
    return entriesFit(List.first, at(f, n, List.countOffset), List.entryLength, Record::recordLength);
}

bool bridgingAddressesReceived(const std::uint8_t* f, std::size_t n)
{
    constexpr EntryList addresses = BridgingInformation::addresses;
    return entriesFit(addresses.first, f[addresses.countOffset], addresses.entryLength,
                      std::min(n, BridgingInformation::CConfirm::recordLength));
}

bool readModuleDataReceived(const std::uint8_t* f, std::size_t n)
{
    const std::size_t piece = std::min<std::size_t>(readU16le(f + ThunderReadModuleData::CConfirm::lengthOffset),
                                                    ThunderReadModuleData::maxPieceLength);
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

// The module-operation answers are told apart by their operation; the frame must hold the
// operation data it announces.
std::uint16_t moduleOperation(const std::uint8_t* f)
{
    return readU16le(f + ThunderModuleOperation::operationOffset);
}

bool operationDataReceived(const std::uint8_t* f, std::size_t n)
{
    return n - ThunderModuleOperation::operationOffset >=
           readU16le(f + ThunderModuleOperation::operationDataLengthOffset);
}

// The frame holds the module entries the count byte announces (the count byte itself was received).
bool moduleEntriesReceived(const std::uint8_t* f, std::size_t n, const EntryList& modules)
{
    return n - modules.first >= modules.entryLength * f[modules.countOffset];
}

bool moduleOperationRead(const std::uint8_t* f, std::size_t n)
{
    using ThunderModuleOperationRead::CConfirm;
    const std::uint16_t operation = moduleOperation(f);
    return (operation == 0 || operation == 1) && n >= CConfirm::dataOffset && operationDataReceived(f, n) &&
           n - CConfirm::dataOffset >= readU16le(f + CConfirm::lengthOffset);
}

bool moduleOperationStartWriteSession(const std::uint8_t* f, std::size_t n)
{
    return moduleOperation(f) == ThunderModuleOperation::startWriteSessionOperation && operationDataReceived(f, n) &&
           moduleEntriesReceived(f, n, ThunderModuleOperationStartWriteSession::confirmedModules);
}

bool moduleOperationWriteModule(const std::uint8_t* f, std::size_t)
{
    return moduleOperation(f) == ThunderModuleOperation::writeModuleOperation &&
           readU16le(f + ThunderModuleOperation::operationDataLengthOffset) ==
               ThunderModuleOperationWriteModule::confirmDataLength;
}

bool moduleOperationCommitModules(const std::uint8_t* f, std::size_t n)
{
    return moduleOperation(f) == ThunderModuleOperation::commitModulesOperation && operationDataReceived(f, n) &&
           moduleEntriesReceived(f, n, ThunderModuleOperationCommitModules::confirmedModules);
}

bool a0ddEntriesFit(const std::uint8_t* f, std::size_t limit)
{
    constexpr EntryList entries = ThunderA0DD::entries;
    return entriesFit(entries.first, readU32be(f + entries.countOffset), entries.entryLength, limit);
}

bool a0ddEntries(const std::uint8_t* f, std::size_t n)
{
    return n >= ThunderA0DD::entries.first && a0ddEntriesFit(f, n);
}

bool a0ddInRecord(const std::uint8_t* f, std::size_t)
{
    return a0ddEntriesFit(f, ThunderA0DD::CConfirm::recordLength);
}

bool getPropertyValue(const std::uint8_t* f, std::size_t limit)
{
    return entriesFit(ThunderGetProperty::valueOffset, readU32le(f + ThunderGetProperty::valueLengthOffset), 1, limit);
}

bool getPropertyInRecord(const std::uint8_t* f, std::size_t)
{
    return getPropertyValue(f, ThunderGetProperty::CConfirm::recordLength);
}

bool coexDiscover(const std::uint8_t* f, std::size_t)
{
    static constexpr std::uint8_t marker[4] = {0x16, 0xE8, 0x06, 0x00};
    return MacAddress::fromBytes(f).isBroadcast() && std::equal(marker, marker + 4, f + 20);
}

// Sigma read-memory answers are told apart by the memory address they echo.
template <std::uint8_t B0, std::uint8_t B1, std::uint8_t B2, std::uint8_t B3>
bool memoryAddress(const std::uint8_t* f, std::size_t n)
{
    if (n < memoryAddressOffset + 4)
        return false;
    const std::uint8_t* address = f + memoryAddressOffset;
    return address[0] == B0 && address[1] == B1 && address[2] == B2 && address[3] == B3;
}

bool watchdogAddress(const std::uint8_t* f, std::size_t n)
{
    if (n < memoryAddressOffset + 4)
        return false;
    const std::uint32_t address = readU32le(f + memoryAddressOffset);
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
    if (n < valueOffset)
        return false;
    const std::uint16_t announced = readU16le(f + SigmaFlashReadParam::CConfirm::valueLengthOffset);
    return n >= valueOffset + std::min<std::size_t>(announced, SigmaFlashReadParam::maxValueLength);
}

bool getParamValueReceived(const std::uint8_t* f, std::size_t n)
{
    using GigleGetParam::CConfirm;
    const std::size_t announced =
        static_cast<std::size_t>(f[CConfirm::elementCountOffset]) * readU16le(f + CConfirm::elementSizeOffset);
    const std::size_t value = std::min<std::size_t>(announced, GigleGetParam::maxValueLength);
    return n >= GigleGetParam::CConfirm::valueOffset + value;
}

// Where the text length byte of a Gigle information answer lies.
std::size_t gigleInfoTextLengthAt(const std::uint8_t* f)
{
    return GigleInfo::CConfirm::textLengthOffsetAfter(f[GigleInfo::CConfirm::itemCountOffset]);
}

std::size_t gigleInfoEnd(const std::uint8_t* f)
{
    const std::size_t textLengthAt = gigleInfoTextLengthAt(f);
    return textLengthAt + 1 + f[textLengthAt];
}

bool gigleInfo(const std::uint8_t* f, std::size_t n)
{
    return n >= gigleInfoTextLengthAt(f) + 1 && n >= gigleInfoEnd(f);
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

// True for a record that keeps only the first `frameBytes` bytes of the frame and ends with the
// frame length; every other record is a plain copy of the frame's first bytes.
template <typename Record, typename = void>
struct AppendsFrameLength : std::false_type {};

template <typename Record>
struct AppendsFrameLength<Record, std::void_t<decltype(Record::frameBytes)>> : std::true_type {};

template <typename Record>
constexpr std::size_t copyLength()
{
    if constexpr (AppendsFrameLength<Record>::value)
        return Record::frameBytes;
    else
        return Record::recordLength;
}

template <typename Record, void (CDispatcher::*Handler)(const MacAddress&, const Record&)>
constexpr Row row(const char* name, Form form, std::uint16_t mmtype, std::uint16_t subtype, std::size_t minLength,
                  FrameTest conditions = nullptr, FrameTest consistent = nullptr)
{
    static_assert(Record::recordLength <= maxRecordLength, "the dispatcher's record buffer is too small");
    return Row{name,
               form,
               mmtype,
               subtype,
               minLength,
               conditions,
               consistent,
               copyLength<Record>(),
               Record::recordLength,
               AppendsFrameLength<Record>::value,
               &deliver<Record, Handler>};
}

#define HPAV_ROW(handler, Record, ...) row<Record, &CDispatcher::handler>(#handler, __VA_ARGS__),

const Row homePlugAvRows[] = {HOMEPLUGAV_THUNDER_MESSAGES(HPAV_ROW) HOMEPLUGAV_SIGMA_MESSAGES(HPAV_ROW)};
const Row gigleRows[] = {HOMEPLUGAV_GIGLE_MESSAGES(HPAV_ROW)};

#undef HPAV_ROW

const Table homePlugAv{homePlugAvRows, sizeof homePlugAvRows / sizeof homePlugAvRows[0]};
const Table gigle{gigleRows, sizeof gigleRows / sizeof gigleRows[0]};

} // namespace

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

} // namespace DispatchRows
} // namespace HomePlugAvMMEs
