#include "engine/messages/HomePlugMMEs.h"

#include "engine/messages/frame_fields.h"

#include <algorithm>
#include <initializer_list>

namespace HomePlugMMEs {

namespace {

constexpr std::size_t entryDataOffset = 17;

// Writes MCTRL (one entry) and the entry header and data from offset 14.
void writeSingleEntry(std::vector<std::uint8_t>& bytes, std::uint8_t entryType, std::uint8_t entryLength,
                      std::initializer_list<std::uint8_t> entryData)
{
    bytes[14] = 0x01;
    bytes[15] = entryType;
    bytes[16] = entryLength;
    std::copy(entryData.begin(), entryData.end(), bytes.begin() + entryDataOffset);
}

// End of the first entry's data, as announced by MELEN.
std::size_t entryEnd(const IPacket& answer)
{
    return entryDataOffset + answer.data()[16];
}

} // namespace

ParamsAndStats::CRequest::CRequest(const MacAddress& destination, const MacAddress& source) : CFrameBuffer(17)
{
    writeEthernetHeader(destination, source, etherType);
    writeSingleEntry(bytes, 0x07, 0, {});
}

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

bool Int51NetStat::readStations(const IPacket& answer, std::vector<Station>& stations)
{
    constexpr std::size_t firstEntry = 24;
    constexpr std::size_t entrySize = 12;
    stations.clear();
    if (answer.size() < firstEntry + stationCount * entrySize)
        return false;
    for (std::size_t index = 0; index < stationCount; ++index) {
        const std::uint8_t* entry = answer.data() + firstEntry + index * entrySize;
        std::array<std::uint8_t, MacAddress::length> address{};
        std::copy(entry, entry + MacAddress::length, address.begin());
        Station station;
        station.flagged = (address[0] & 0x01) != 0;
        address[0] = static_cast<std::uint8_t>(address[0] & 0xFE);
        station.address = MacAddress(address);
        station.rateFigure = FrameFields::le16(entry + 6);
        stations.push_back(station);
    }
    return true;
}

bool TurboDeviceDescription::readDescription(const IPacket& answer, Description& description)
{
    constexpr std::size_t firstLengthOffset = 26;
    constexpr std::size_t maxTotalLength = 63;
    description = Description{};
    if (answer.size() <= firstLengthOffset || entryEnd(answer) > answer.size())
        return false;
    const std::uint8_t* frame = answer.data();
    const std::size_t end = entryEnd(answer);
    const std::size_t firstLength = std::min<std::size_t>(frame[firstLengthOffset], maxTotalLength);
    const std::size_t secondLengthOffset = firstLengthOffset + 1 + firstLength;
    if (secondLengthOffset >= end)
        return false;
    const std::size_t secondLength = std::min<std::size_t>(frame[secondLengthOffset], maxTotalLength - firstLength);
    const std::size_t secondOffset = secondLengthOffset + 1;
    if (secondOffset + secondLength > end)
        return false;
    description.speaksForRemote = (frame[21] & 0x01) != 0;
    description.first.assign(frame + firstLengthOffset + 1, frame + secondLengthOffset);
    description.second.assign(frame + secondOffset, frame + secondOffset + secondLength);
    return true;
}

bool TurboChannelCapacities::readCapacities(const IPacket& answer, std::vector<Capacity>& capacities)
{
    constexpr std::size_t firstEntry = 21;
    constexpr std::size_t entrySize = 8;
    capacities.clear();
    if (answer.size() <= 16 || entryEnd(answer) > answer.size() || answer.data()[16] < 4)
        return false;
    const std::size_t count = (answer.data()[16] - 4u) / entrySize;
    for (std::size_t index = 0; index < count; ++index) {
        const std::uint8_t* entry = answer.data() + firstEntry + index * entrySize;
        capacities.push_back({MacAddress::fromBytes(entry), FrameFields::be16(entry + 6)});
    }
    return true;
}

} // namespace HomePlugMMEs
