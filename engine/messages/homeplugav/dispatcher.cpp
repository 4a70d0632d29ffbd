/*
 * Routes received HomePlug AV and Gigle management frames to CDispatcher handlers. dispatch picks
 * the row table by EtherType. dispatchRows walks that table in order and stops at the first row
 * whose form and conditions match. deliver then builds that row's fixed-size record on the stack
 * and calls the row's typed handler. Frames that match no row, or that fail a row's consistency
 * test, go to onUnhandled.
 */
#include "engine/messages/homeplugav/dispatcher.h"

#include "common/byte_view.h"
#include "common/logging.h"
#include "engine/messages/homeplugav/dispatch_rows.h"
#include "engine/messages/homeplugav/frame_format.h"

#include <cstring>

namespace HomePlugAvMMEs {

namespace {

using DispatchRows::Row;
using DispatchRows::Table;

enum class Outcome { delivered, unmatched, malformed };

// Copies the first min(frame length, copy length) bytes into a zero-filled record and calls the handler.
void deliver(CDispatcher& dispatcher, const Row& row, const MacAddress& interfaceAddress, const std::uint8_t* frame,
             std::size_t length)
{
    // Sized for the largest record of any row, as row() checks at compile time, and aligned to 8
    // bytes for the record types read over it.
    alignas(8) std::uint8_t record[DispatchRows::maxRecordLength];
    // A 20-byte frame with a copy length of 60 copies 20 bytes and zeroes the rest of the record.
    const std::size_t copied = length < row.copyLength ? length : row.copyLength;
    std::memcpy(record, frame, copied);
    std::memset(record + copied, 0, row.recordLength - copied);
    if (row.appendsFrameLength) {
        const std::uint32_t frameLength = static_cast<std::uint32_t>(length);
        // The length goes at copyLength in host byte order, even when a shorter frame leaves zeros
        // between its last byte and this field.
        std::memcpy(record + row.copyLength, &frameLength, sizeof frameLength);
    }
    row.deliver(dispatcher, interfaceAddress, record, length);
}

Outcome dispatchRows(CDispatcher& dispatcher, const Table& table, const MacAddress& interfaceAddress,
                     const std::uint8_t* frame, std::size_t length)
{
    const ByteView received(frame, length);
    for (std::size_t i = 0; i < table.count; ++i) {
        const Row& row = table.rows[i];
        // A row whose length, form or conditions do not match passes the frame on to the next row.
        if (length < row.minLength || !DispatchRows::matchesForm(row, received))
            continue;
        if (row.conditions != nullptr && !row.conditions(received))
            continue;
        // Once form and conditions match, a failed consistency test ends the search as malformed,
        // and later rows are not tried.
        if (row.consistent != nullptr && !row.consistent(received)) {
            developerLog("[mme] %s from %s rejected: announced content exceeds the frame (%zu bytes)\n", row.name,
                         macText(frame + 6).text, length);
            return Outcome::malformed;
        }
        deliver(dispatcher, row, interfaceAddress, frame, length);
        return Outcome::delivered;
    }
    return Outcome::unmatched;
}

} // namespace

bool CDispatcher::dispatch(const MacAddress& interfaceAddress, const IPacket& frame)
{
    const Table* table = nullptr;
    if (frame.isFrameFor(interfaceAddress, homePlugAvEtherType))
        table = &DispatchRows::homePlugAvTable();
    else if (frame.isFrameFor(interfaceAddress, gigleEtherType))
        table = &DispatchRows::gigleTable();
    else
        return false;

    const std::uint8_t* bytes = frame.data();
    const std::size_t length = frame.size();
    const Outcome outcome = dispatchRows(*this, *table, interfaceAddress, bytes, length);
    if (outcome == Outcome::delivered)
        return true;
    if (outcome == Outcome::unmatched) {
        // The MMTYPE is logged as 0 when the frame is too short to hold it.
        const unsigned mmtype =
            length >= manufacturerHeaderLength ? ByteView(frame).u16le(mmtypeOffset).value_or(0) : 0;
        developerLog("[mme] unhandled frame from %s: MMTYPE %04x, %zu bytes\n", macText(bytes + 6).text, mmtype,
                     length);
    }
    // Both malformed and unmatched frames reach onUnhandled, and dispatch still returns true
    // because the frame was addressed to this interface.
    onUnhandled(interfaceAddress, frame);
    return true;
}

} // namespace HomePlugAvMMEs
