#pragma once
// A received message as its handler sees it: a zero-filled record of the message's fixed
// length holding the first bytes of the frame, so fields keep their frame offsets. Every read
// is bounded by the record: a field that does not lie wholly inside it reads as zero, never
// beyond the buffer.
//
// Zero, where ByteView answers nothing, because that is what a record means: a byte the frame
// did not bring is a zero byte of the record (short answers are read as if padded with zeros),
// so a missing field is a zero field for the handler. Reads past the record itself come only
// from offsets computed from counts, which the dispatcher's checks keep inside the record;
// reading zero there keeps a handler's arithmetic defined without a second error path. The
// dispatcher's row conditions read the frame by the same rule (dispatch_rows.cpp).

#include "common/byte_view.h"
#include "engine/packet/mac_address.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace HomePlugAvMMEs {

class CRecord {
public:
    CRecord(const std::uint8_t* record, std::size_t length, std::size_t frameLength)
        : bytes(record, length), receivedLength(frameLength)
    {}

    // The record itself: exactly size() bytes, the frame's bytes first and zeros after them.
    const std::uint8_t* data() const { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }
    // Length of the frame (or joined message) the record was made from.
    std::size_t frameLength() const { return receivedLength; }

    MacAddress destination() const { return macAt(0); }
    MacAddress source() const { return macAt(6); }
    std::uint8_t mmv() const { return byteAt(14); }
    std::uint16_t mmtype() const { return u16le(15); }

    std::uint8_t byteAt(std::size_t offset) const { return bytes.u8(offset).value_or(0); }
    std::uint16_t u16le(std::size_t offset) const { return bytes.u16le(offset).value_or(0); }
    std::uint32_t u32le(std::size_t offset) const { return bytes.u32le(offset).value_or(0); }
    std::uint32_t u32be(std::size_t offset) const { return bytes.u32be(offset).value_or(0); }
    MacAddress macAt(std::size_t offset) const;
    // The bytes from `offset`, at most `maxLength` of them, ending at the first NUL or the record end.
    std::string textAt(std::size_t offset, std::size_t maxLength) const;
    // Exactly `length` bytes from `offset` (clipped at the record end), NULs included.
    std::string bytesAt(std::size_t offset, std::size_t length) const;

private:
    ByteView bytes;
    std::size_t receivedLength;
};

// A run of fixed-size entries in a message: the byte that counts them, where the first one
// starts and how long each one is.
struct EntryList {
    std::size_t countOffset;
    std::size_t first;
    std::size_t entryLength;
    constexpr std::size_t offsetOf(std::size_t index) const { return first + entryLength * index; }
};

// A record of fixed length N. The dispatcher guarantees `bytes` holds N readable bytes.
template <std::size_t N>
class TRecord : public CRecord {
public:
    static constexpr std::size_t recordLength = N;
    TRecord(const std::uint8_t* record, std::size_t frameLength) : CRecord(record, N, frameLength) {}
};

} // namespace HomePlugAvMMEs
