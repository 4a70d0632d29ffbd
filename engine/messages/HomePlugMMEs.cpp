/*
 * Builds the HomePlug 1.0 request frames and reads the answer fields that the handlers use. Each
 * request constructor starts from a zeroed CFrameBuffer of fixed size. It writes the Ethernet
 * header with EtherType 0x887B, then one management entry through writeSingleEntry. The readers
 * work on the zero-padded copies the dispatcher hands to handlers. Each read is bounded by the
 * frame size or by the entry end that MELEN announces (entryEnd).
 */
#include "engine/messages/HomePlugMMEs.h"

#include "common/byte_view.h"
#include "engine/messages/frame_fields.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace HomePlugMMEs {

namespace {

// The first entry's data follows MCTRL (14), MEHDR (15) and MELEN (16).
constexpr std::size_t entryDataOffset = 17;

// Writes MCTRL (one entry) and the entry header and data from offset 14.
void writeSingleEntry(std::vector<std::uint8_t>& bytes, std::uint8_t entryType, std::uint8_t entryLength,
                      std::initializer_list<std::uint8_t> entryData)
{
    // The buffer must hold 17 plus the data bytes. The constructors size it that way, for example
    // 17 + 5 = 22 for the channel-capacities request.
    bytes[14] = 0x01;
    bytes[15] = entryType;
    bytes[16] = entryLength;
    std::copy(entryData.begin(), entryData.end(), bytes.begin() + entryDataOffset);
}

// End of the first entry's data, as announced by MELEN.
std::size_t entryEnd(ByteView answer)
{
    // With MELEN 4 the entry ends at 21. A frame too short to have byte 16 gives 17, which the
    // callers still compare with the frame size.
    return entryDataOffset + answer.u8(16).value_or(0);
}

std::string textOf(ByteView bytes)
{
    // Takes every byte as it stands, embedded zeros included, with no search for a terminator.
    return std::string(bytes.data(), bytes.data() + bytes.size());
}

} // namespace

// Header plus an entry with MELEN 0 and no data, which is exactly 17 bytes.
ParamsAndStats::CRequest::CRequest(const MacAddress& destination, const MacAddress& source) : CFrameBuffer(17)
{
    writeEthernetHeader(destination, source, etherType);
    writeSingleEntry(bytes, 0x07, 0, {});
}

// MELEN 0xBB (187) announces data up to 17 + 187 = 204, the buffer size. Only the first data byte
// is set and the rest stay zero.
Int51NetStat::CRequest::CRequest(const MacAddress& destination, const MacAddress& source) : CFrameBuffer(204)
{
    writeEthernetHeader(destination, source, etherType);
    writeSingleEntry(bytes, 0x1A, 0xBB, {0x80});
}

TurboDeviceDescription::CRequest::CRequest(const MacAddress& destination, const MacAddress& source) : CFrameBuffer(21)
{
    writeEthernetHeader(destination, source, etherType);
    writeSingleEntry(bytes, 0x02, 4, {0x00, 0x04, 0x87, 0x10});
}

TurboChannelCapacities::CRequest::CRequest(const MacAddress& destination, const MacAddress& source) : CFrameBuffer(22)
{
    writeEthernetHeader(destination, source, etherType);
    writeSingleEntry(bytes, 0x02, 5, {0x00, 0x04, 0x87, 0x18, 0x01});
}

// Entries start at 24 and take 12 bytes each, so all 15 need bytes 24 to 203; that exactly fills
// the 204-byte copy. On failure `stations` is left empty.
bool Int51NetStat::readStations(const IPacket& answer, std::vector<Station>& stations)
{
    constexpr std::size_t firstEntry = 24;
    constexpr std::size_t entrySize = 12;
    stations.clear();
    const ByteView frame(answer);
    if (!frame.holds(firstEntry, stationCount * entrySize))
        return false;
    for (std::size_t index = 0; index < stationCount; ++index) {
        // Cannot fall back to the empty view after the holds check.
        const ByteView entry = frame.sub(firstEntry + index * entrySize, entrySize).value_or(ByteView());
        const MacAddress announced = FrameFields::macAt(entry, 0).value_or(MacAddress());
        std::array<std::uint8_t, MacAddress::length> address{};
        std::copy_n(announced.data(), MacAddress::length, address.begin());
        Station station;
        // The low bit of the first address byte is reported separately and cleared in the stored
        // address.
        station.flagged = (address[0] & 0x01) != 0;
        address[0] = static_cast<std::uint8_t>(address[0] & 0xFE);
        station.address = MacAddress(address);
        station.rateFigure = entry.u16le(6).value_or(0);
        stations.push_back(station);
    }
    return true;
}

// Two length-prefixed strings, the first length byte at 26. Their combined length is capped at 63.
// Example: first length 10 puts the second length byte at 37 and its text at 38; a second length
// of 60 is then cut to 53. On failure `description` keeps its defaults.
bool TurboDeviceDescription::readDescription(const IPacket& answer, Description& description)
{
    constexpr std::size_t firstLengthOffset = 26;
    constexpr std::size_t maxTotalLength = 63;
    description = Description{};
    const ByteView frame(answer);
    if (answer.size() <= firstLengthOffset || entryEnd(frame) > answer.size())
        return false;
    const std::size_t end = entryEnd(frame);
    const std::size_t firstLength = std::min<std::size_t>(frame.u8(firstLengthOffset).value_or(0), maxTotalLength);
    const std::size_t secondLengthOffset = firstLengthOffset + 1 + firstLength;
    // The second length byte must lie inside the entry data, not merely inside the frame.
    if (secondLengthOffset >= end)
        return false;
    const std::size_t secondLength =
        std::min<std::size_t>(frame.u8(secondLengthOffset).value_or(0), maxTotalLength - firstLength);
    const std::size_t secondOffset = secondLengthOffset + 1;
    if (secondOffset + secondLength > end)
        return false;
    // Bit 0 of byte 21, inside the four data bytes before the strings.
    description.speaksForRemote = (frame.u8(21).value_or(0) & 0x01) != 0;
    description.first = textOf(frame.sub(firstLengthOffset + 1, firstLength).value_or(ByteView()));
    description.second = textOf(frame.sub(secondOffset, secondLength).value_or(ByteView()));
    return true;
}

// After the 4 data bytes at 17-20 come 8-byte entries from 21: an address, then a big-endian
// figure at entry offset 6. Example: MELEN 20 gives (20 - 4) / 8 = 2 entries, at 21 and 29. A
// remainder shorter than 8 bytes is ignored.
bool TurboChannelCapacities::readCapacities(const IPacket& answer, std::vector<Capacity>& capacities)
{
    constexpr std::size_t firstEntry = 21;
    constexpr std::size_t entrySize = 8;
    capacities.clear();
    const ByteView frame(answer);
    const std::uint8_t entryLength = frame.u8(16).value_or(0);
    if (answer.size() <= 16 || entryEnd(frame) > answer.size() || entryLength < 4)
        return false;
    // Because entryEnd is within the frame and count * 8 <= MELEN - 4, every entry read below lies
    // inside the frame.
    const std::size_t count = (entryLength - 4u) / entrySize;
    for (std::size_t index = 0; index < count; ++index) {
        const ByteView entry = frame.sub(firstEntry + index * entrySize, entrySize).value_or(ByteView());
        capacities.push_back({FrameFields::macAt(entry, 0).value_or(MacAddress()), entry.u16be(6).value_or(0)});
    }
    return true;
}

} // namespace HomePlugMMEs
