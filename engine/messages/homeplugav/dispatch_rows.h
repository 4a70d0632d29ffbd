#pragma once
// The recognition tables of HomePlugAvMMEs::CDispatcher: one row per message, tested in order.

#include "common/byte_view.h"

#include <cstddef>
#include <cstdint>

class MacAddress;

namespace HomePlugAvMMEs {

class CDispatcher;

namespace DispatchRows {

// The header form a row requires (its family test).
enum class Form : std::uint8_t {
    standard,        // MMV 1, fragment info 0 0
    vendorV0,        // MMV 0, OUI 00:B0:52 at 17-19
    vendorV1,        // MMV 1, fragment info 0 0, OUI 00:B0:52 at 19-21
    sigma,           // MMV 1, fragment info 0 0, OUI 00:16:E8 at 19-21, subtype at 22-23
    manufacturer,    // MMV 0, no OUI
    coexDiscover,    // MMV 0, bytes 17-19 zero
    moduleOperation, // vendorV0 with bytes 24-27 zero and byte 28 = 1
    gigle,           // MMV 1 or 2, fragment info 0 0, OUI 00:1F:84
    gigleOne,        // gigle with byte 22 = 1
};

// A test on the received frame; the view ends with the frame.
using FrameTest = bool (*)(ByteView frame);
using Deliver = void (*)(CDispatcher& dispatcher, const MacAddress& interfaceAddress, const std::uint8_t* record,
                         std::size_t frameLength);

struct Row {
    const char* name;
    Form form;
    std::uint16_t mmtype;
    std::uint16_t subtype;
    std::size_t minLength;
    FrameTest conditions;     // further conditions that decide the message (null: none)
    FrameTest consistent;     // everything the record's accessors read was received and fits (null: always)
    std::size_t copyLength;   // frame bytes copied into the record
    std::size_t recordLength; // record size handed to the handler
    bool appendsFrameLength;  // the record ends with the frame length as a 32-bit host-order value
    Deliver deliver;
};

struct Table {
    const Row* rows;
    std::size_t count;
};

const Table& homePlugAvTable(); // EtherType 0x88E1
const Table& gigleTable();      // EtherType 0x8912

// The largest record of all rows (the dispatcher's stack buffer).
constexpr std::size_t maxRecordLength = 60 + 24 * 255;

bool matchesForm(const Row& row, ByteView frame);

} // namespace DispatchRows
} // namespace HomePlugAvMMEs
