/*
 * Builds the recognition tables used by the HomePlug AV dispatcher, together with the form test
 * each row applies. Each Row is made by row() from an entry of a message list macro. It carries a
 * header form, an MMTYPE, a minimum length, optional conditions that decide the message, and an
 * optional consistency test of the announced content against frame and record. It also holds the
 * copy and record lengths and a typed deliver function. The dispatcher walks a table in order,
 * calling matchesForm, then conditions, then consistent, and finally deliver; the helpers below
 * read absent bytes as zero.
 */
#include "engine/messages/homeplugav/dispatch_rows.h"

#include "common/byte_view.h"
#include "engine/messages/homeplugav/dispatcher.h"
#include "engine/messages/homeplugav/frame_format.h"

#include <algorithm>
#include <type_traits>

namespace HomePlugAvMMEs {
namespace DispatchRows {

namespace {

// ---- helpers over the received bytes: a field beyond the frame's end reads as zero ----
// The conditions see a frame as its handler will see the record (record.h says why zero is right there); a
// condition that reads past its row's minimum length also compares the frame length with a figure beyond that
// byte, so a zero read never lets a short frame through.

std::uint8_t at(ByteView frame, std::size_t offset)
{
    return frame.u8(offset).value_or(0);
}

std::uint16_t u16le(ByteView frame, std::size_t offset)
{
    return frame.u16le(offset).value_or(0);
}

std::uint32_t u32le(ByteView frame, std::size_t offset)
{
    return frame.u32le(offset).value_or(0);
}

// A field that does not lie wholly inside the frame never matches.
bool bytesAt(ByteView frame, std::size_t offset, const std::uint8_t* expected, std::size_t length)
{
    const std::optional<ByteView> field = frame.sub(offset, length);
    return field && std::equal(expected, expected + length, field->data());
}

bool ouiAt(ByteView frame, std::size_t offset, const Oui& oui)
{
    return bytesAt(frame, offset, oui.data(), oui.size());
}

// Required by every form in matchesForm whose MMV is 1 or 2.
bool fragmentInfoZero(ByteView frame)
{
    return at(frame, fragmentSequenceOffset) == 0 && at(frame, fragmentInfoOffset) == 0;
}

// True when `count` entries of `size` bytes from `base` fit into `limit` bytes.
bool entriesFit(std::uint64_t base, std::uint64_t count, std::uint64_t size, std::uint64_t limit)
{
    // The arithmetic is 64-bit, so a count read from a 32-bit field, as in a0ddEntriesFit, times a
    // small entry size cannot wrap; e.g. base 20, count 3 and size 6 need a limit of at least 38.
    return base + count * size <= limit;
}

// ---- further conditions of the rows ----

bool encryptedPayloadIndication(ByteView f)
{
    // Byte 21 must be 4, the 16-bit length at 41 must be below 1472, and that many bytes must
    // follow offset 43.
    const std::uint16_t payload = u16le(f, 41);
    return at(f, 21) == 4 && payload < 1472 && f.size() - 43 >= payload;
}

bool linkStatistics(ByteView f)
{
    // Byte 21 selects the variant, each with its own minimum frame length; any other value does
    // not match this row.
    switch (at(f, 21)) {
    case 0:
        return f.size() >= 64;
    case 1:
        return f.size() >= 271;
    case 2:
        return f.size() >= 311;
    default:
        return false;
    }
}

// The frame holds the entries its count byte announces (a missing count byte counts as 0).
template <const EntryList& List>
bool countedEntries(ByteView f)
{
    // A list starting at 30 that announces 4 entries of 10 bytes needs a frame of at least 70
    // bytes.
    return entriesFit(List.first, at(f, List.countOffset), List.entryLength, f.size());
}

// The count of entries must not only be received but must also fit the record, or the
// accessors of the record would have to stop early.
template <const EntryList& List, typename Record>
bool entriesInRecord(ByteView f)
{
    // Compared with the record length, not the frame, so a count that fits the frame but overflows
    // the record is refused.
    return entriesFit(List.first, at(f, List.countOffset), List.entryLength, Record::recordLength);
}

bool bridgingAddressesReceived(ByteView f)
{
    constexpr EntryList addresses = BridgingInformation::addresses;
    // The limit is the shorter of frame and record, so the announced addresses must both have
    // arrived and fit the record.
    return entriesFit(addresses.first, at(f, addresses.countOffset), addresses.entryLength,
                      std::min(f.size(), BridgingInformation::CConfirm::recordLength));
}

bool readModuleDataReceived(ByteView f)
{
    // The announced piece length is capped at maxPieceLength, so an oversized announcement only
    // needs a full piece to be present.
    const std::size_t piece = std::min<std::size_t>(u16le(f, ThunderReadModuleData::CConfirm::lengthOffset),
                                                    ThunderReadModuleData::maxPieceLength);
    return f.size() >= ThunderReadModuleData::CConfirm::dataOffset + piece;
}

// The tone-map answers come either as a plain table (byte 35 = 0) or as a section list (2).
std::uint64_t plainToneMapLength(ByteView f, std::size_t base)
{
    // The table length is 128 per unit of byte base-5, plus byte base-6 plus one halved, plus
    // base; bytes 2 and 9 give 256 + 5 + base.
    return 128u * at(f, base - 5) + ((at(f, base - 6) + 1u) % 512u) / 2 + base;
}

bool sectionListWellFormed(ByteView f, std::size_t base)
{
    // The 32-bit total at base counts the section bytes after it and must fit in the rest of the
    // frame.
    const std::uint64_t total = u32le(f, base);
    if (total > f.size() - base - 4)
        return false;
    std::uint64_t left = total;
    std::size_t position = base + 4;
    // Up to three sections follow, each with an 8-byte header holding its index 0, 1, 2 in order
    // and its size, and the sizes must use up the total exactly; a total of 24 passes as one
    // section of size 16.
    for (std::uint32_t index = 0; index < 3 && left > 0; ++index) {
        if (left < 8 || u32le(f, position) != index)
            return false;
        const std::uint64_t size = u32le(f, position + 4);
        if (size > left - 8)
            return false;
        left -= 8 + size;
        position += 8 + static_cast<std::size_t>(size);
    }
    return left == 0;
}

template <std::size_t Base>
bool toneMap(ByteView f)
{
    if (f.size() < Base)
        return false;
    // Byte 35 chooses the layout: 0 is a plain table, 2 a section list, and any other value fails.
    if (at(f, 35) == 0)
        return f.size() >= plainToneMapLength(f, Base);
    return at(f, 35) == 2 && f.size() >= Base + 4 && sectionListWellFormed(f, Base);
}

template <std::size_t Base, std::size_t RecordLength>
bool toneMapInRecord(ByteView f)
{
    // Uses the same lengths as toneMap but compares them with the record size; any byte 35 other
    // than 0 is sized as a section list.
    if (at(f, 35) == 0)
        return plainToneMapLength(f, Base) <= RecordLength;
    return Base + 4 + static_cast<std::uint64_t>(u32le(f, Base)) <= RecordLength;
}

// The module-operation answers are told apart by their operation; the frame must hold the
// operation data it announces.
std::uint16_t moduleOperation(ByteView f)
{
    return u16le(f, ThunderModuleOperation::operationOffset);
}

bool operationDataReceived(ByteView f)
{
    // The operation data length is compared with all the bytes from operationOffset to the frame's
    // end.
    return f.size() - ThunderModuleOperation::operationOffset >=
           u16le(f, ThunderModuleOperation::operationDataLengthOffset);
}

// The frame holds the module entries the count byte announces (the count byte itself was received).
bool moduleEntriesReceived(ByteView f, const EntryList& modules)
{
    // Three announced entries of 6 bytes need 18 bytes from modules.first on.
    return f.size() - modules.first >= modules.entryLength * at(f, modules.countOffset);
}

bool moduleOperationRead(ByteView f)
{
    using ThunderModuleOperationRead::CConfirm;
    const std::uint16_t operation = moduleOperation(f);
    // Operations 0 and 1 are both read answers, and the data length at lengthOffset must also fit
    // after dataOffset.
    return (operation == 0 || operation == 1) && f.size() >= CConfirm::dataOffset && operationDataReceived(f) &&
           f.size() - CConfirm::dataOffset >= u16le(f, CConfirm::lengthOffset);
}

bool moduleOperationStartWriteSession(ByteView f)
{
    return moduleOperation(f) == ThunderModuleOperation::startWriteSessionOperation && operationDataReceived(f) &&
           moduleEntriesReceived(f, ThunderModuleOperationStartWriteSession::confirmedModules);
}

bool moduleOperationWriteModule(ByteView f)
{
    // Write-module answers are recognised by an exact operation data length instead of a
    // received-bytes test.
    return moduleOperation(f) == ThunderModuleOperation::writeModuleOperation &&
           u16le(f, ThunderModuleOperation::operationDataLengthOffset) ==
               ThunderModuleOperationWriteModule::confirmDataLength;
}

bool moduleOperationCommitModules(ByteView f)
{
    return moduleOperation(f) == ThunderModuleOperation::commitModulesOperation && operationDataReceived(f) &&
           moduleEntriesReceived(f, ThunderModuleOperationCommitModules::confirmedModules);
}

bool a0ddEntriesFit(ByteView f, std::size_t limit)
{
    constexpr EntryList entries = ThunderA0DD::entries;
    // The A0DD count is a 32-bit big-endian value, unlike the one-byte counts of the other lists.
    return entriesFit(entries.first, f.u32be(entries.countOffset).value_or(0), entries.entryLength, limit);
}

bool a0ddEntries(ByteView f)
{
    return f.size() >= ThunderA0DD::entries.first && a0ddEntriesFit(f, f.size());
}

bool a0ddInRecord(ByteView f)
{
    return a0ddEntriesFit(f, ThunderA0DD::CConfirm::recordLength);
}

bool getPropertyValueFits(ByteView f, std::size_t limit)
{
    // The value is sized as one-byte entries, so its 32-bit length is compared directly with limit
    // minus valueOffset.
    return entriesFit(ThunderGetProperty::valueOffset, u32le(f, ThunderGetProperty::valueLengthOffset), 1, limit);
}

bool getPropertyValue(ByteView f)
{
    return getPropertyValueFits(f, f.size());
}

bool getPropertyInRecord(ByteView f)
{
    return getPropertyValueFits(f, ThunderGetProperty::CConfirm::recordLength);
}

bool coexDiscover(ByteView f)
{
    static constexpr std::uint8_t marker[4] = {0x16, 0xE8, 0x06, 0x00};
    // Needs a broadcast destination and the fixed four bytes at offset 20; a frame too short for
    // either fails.
    return bytesAt(f, 0, broadcastMac.data(), MacAddress::length) && bytesAt(f, 20, marker, sizeof marker);
}

// Sigma read-memory answers are told apart by the memory address they echo.
template <std::uint32_t Address>
bool memoryAddress(ByteView f)
{
    // When the address field was not received, the empty optional compares unequal to Address.
    return f.u32le(memoryAddressOffset) == Address;
}

bool watchdogAddress(ByteView f)
{
    const std::optional<std::uint32_t> address = f.u32le(memoryAddressOffset);
    // Any address in the inclusive watchdog range matches.
    return address && *address >= SigmaMemory::watchdogFirst && *address <= SigmaMemory::watchdogLast;
}

template <std::size_t RecordLength>
bool wholeRecordReceived(ByteView f)
{
    return f.size() >= RecordLength;
}

bool flashParamValueReceived(ByteView f)
{
    constexpr std::size_t valueOffset = SigmaFlashReadParam::CConfirm::valueOffset;
    if (f.size() < valueOffset)
        return false;
    const std::uint16_t announced = u16le(f, SigmaFlashReadParam::CConfirm::valueLengthOffset);
    // As in readModuleDataReceived, the announced length is capped at maxValueLength.
    return f.size() >= valueOffset + std::min<std::size_t>(announced, SigmaFlashReadParam::maxValueLength);
}

bool getParamValueReceived(ByteView f)
{
    using GigleGetParam::CConfirm;
    // The value size is element count times element size, e.g. 3 elements of 4 bytes give 12, then
    // capped at maxValueLength.
    const std::size_t announced =
        static_cast<std::size_t>(at(f, CConfirm::elementCountOffset)) * u16le(f, CConfirm::elementSizeOffset);
    const std::size_t value = std::min<std::size_t>(announced, GigleGetParam::maxValueLength);
    return f.size() >= GigleGetParam::CConfirm::valueOffset + value;
}

// Where the text length byte of a Gigle information answer lies.
std::size_t gigleInfoTextLengthAt(ByteView f)
{
    // The position of the text length byte depends on the item count, through
    // textLengthOffsetAfter.
    return GigleInfo::CConfirm::textLengthOffsetAfter(at(f, GigleInfo::CConfirm::itemCountOffset));
}

std::size_t gigleInfoEnd(ByteView f)
{
    const std::size_t textLengthAt = gigleInfoTextLengthAt(f);
    // The end is the length byte's position, plus 1, plus the text length; a length byte at 40
    // holding 10 gives 51.
    return textLengthAt + 1 + at(f, textLengthAt);
}

bool gigleInfo(ByteView f)
{
    return f.size() >= gigleInfoTextLengthAt(f) + 1 && f.size() >= gigleInfoEnd(f);
}

bool gigleInfoInRecord(ByteView f)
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

// Chosen when Record declares a frameBytes member; every other record falls back to the false_type
// primary template.
template <typename Record>
struct AppendsFrameLength<Record, std::void_t<decltype(Record::frameBytes)>> : std::true_type {};

template <typename Record>
constexpr std::size_t copyLength()
{
    // Records that append the frame length copy only frameBytes bytes of the frame; the others
    // copy up to their whole record.
    if constexpr (AppendsFrameLength<Record>::value)
        return Record::frameBytes;
    else
        return Record::recordLength;
}

template <typename Record, void (CDispatcher::*Handler)(const MacAddress&, const Record&)>
constexpr Row row(const char* name, Form form, std::uint16_t mmtype, std::uint16_t subtype, std::size_t minLength,
                  FrameTest conditions = nullptr, FrameTest consistent = nullptr)
{
    // Checked at compile time for each row, because dispatcher.cpp builds every record in a stack
    // buffer of maxRecordLength bytes.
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

// Each entry of a message list expands to one row() call with a trailing comma, and the stringised
// handler name becomes the row's log name.
#define HPAV_ROW(handler, Record, ...) row<Record, &CDispatcher::handler>(#handler, __VA_ARGS__),

// Thunder rows come before Sigma rows, and the dispatcher takes the first row that matches in this
// order.
const Row homePlugAvRows[] = {HOMEPLUGAV_THUNDER_MESSAGES(HPAV_ROW) HOMEPLUGAV_SIGMA_MESSAGES(HPAV_ROW)};
const Row gigleRows[] = {HOMEPLUGAV_GIGLE_MESSAGES(HPAV_ROW)};

#undef HPAV_ROW

// The count is the array's element count, so adding a message to a list macro needs no other
// change here.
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

bool matchesForm(const Row& row, ByteView f)
{
    const std::size_t n = f.size();
    // Every form needs the manufacturer header length and this row's MMTYPE; the manufacturer form
    // checks nothing beyond MMV 0.
    if (n < manufacturerHeaderLength || u16le(f, mmtypeOffset) != row.mmtype)
        return false;
    const std::uint8_t mmv = at(f, mmvOffset);
    switch (row.form) {
    case Form::standard:
        return n >= standardHeaderLength && mmv == 1 && fragmentInfoZero(f);
    case Form::vendorV0:
        return n >= vendorHeaderV0Length && mmv == 0 && ouiAt(f, 17, thunderOui);
    case Form::vendorV1:
        // With MMV 1 the OUI sits at 19 after the two fragment bytes, whereas the MMV 0 form has
        // it at 17.
        return n >= vendorHeaderV1Length && mmv == 1 && fragmentInfoZero(f) && ouiAt(f, 19, thunderOui);
    case Form::sigma:
        // Sigma rows can share an MMTYPE and are told apart by the 16-bit subtype at 22.
        return n >= vendorHeaderV1SubtypeLength && mmv == 1 && fragmentInfoZero(f) && ouiAt(f, 19, sigmaOui) &&
               u16le(f, 22) == row.subtype;
    case Form::manufacturer:
        return mmv == 0;
    case Form::coexDiscover:
        return n >= vendorHeaderV0Length && mmv == 0 && at(f, 17) == 0 && at(f, 18) == 0 && at(f, 19) == 0;
    case Form::moduleOperation:
        // Needs the Thunder OUI at 17, bytes 24 to 27 zero and byte 28 equal to 1, in a frame of
        // at least 29 bytes.
        return n >= 29 && mmv == 0 && ouiAt(f, 17, thunderOui) && at(f, 24) == 0 && at(f, 25) == 0 && at(f, 26) == 0 &&
               at(f, 27) == 0 && at(f, 28) == 1;
    case Form::gigle:
        return n >= gigleHeaderLength && (mmv == 1 || mmv == 2) && fragmentInfoZero(f) && ouiAt(f, 19, gigleOui);
    case Form::gigleOne:
        return n >= gigleHeaderLength && (mmv == 1 || mmv == 2) && fragmentInfoZero(f) && ouiAt(f, 19, gigleOui) &&
               at(f, 22) == 1;
    }
    // Reached only when row.form holds a value outside the listed enumerators.
    return false;
}

} // namespace DispatchRows
} // namespace HomePlugAvMMEs
