/*
 * Builds the Sigma request frames and decodes their answers. Each request writes the vendor
 * version 1 header with the Sigma OUI and a subtype, and read-memory requests add a 16-bit length
 * at byte 24 and a 32-bit address at byte 26. Both rate-table answers share decodeRateTable and
 * differ only in the RateTableLayout each passes: block length, start of the station addresses,
 * position of the values in a block and their byte order.
 */
#include "engine/messages/homeplugav/sigma_messages.h"

#include "engine/messages/homeplugav/frame_format.h"

#include <algorithm>

namespace HomePlugAvMMEs {

namespace {

constexpr std::uint16_t requestSubtypePing = 6;
constexpr std::uint16_t requestSubtypeReadMem = 2;
constexpr std::uint16_t requestSubtypeFlashReadParam = 8;
constexpr std::uint16_t requestSubtypeNetworkInfo = 23;

void writeSigmaHeader(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                      std::uint16_t mmtype, std::uint16_t subtype)
{
    writeVendorHeaderV1(frame, destination, source, mmtype, sigmaOui, subtype);
}

void writeReadMemRequest(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                         std::uint16_t length, std::uint32_t address)
{
    // Every read-memory request uses MMTYPE 0xB000 and the read-memory subtype, whatever address
    // it asks for.
    writeSigmaHeader(frame, destination, source, 0xB000, requestSubtypeReadMem);
    writeU16le(frame + 24, length);
    writeU32le(frame + 26, address);
}

// Where a rate table lies in a read-memory answer and how its values are stored.
struct RateTableLayout {
    std::size_t blockLength;
    std::size_t firstAddress;
    std::size_t valueOffset; // offset of value 0 in a block; value j is 8 j further
    bool bigEndian;
};

constexpr std::size_t firstBlock = 32;
constexpr std::size_t maxStations = 20;
constexpr std::size_t valuesPerBlock = 6;

double figure(std::uint64_t sum, unsigned divisor)
{
    return static_cast<double>(sum) / divisor * 200.0 / 9170.0;
}

std::vector<SigmaStationRate> decodeRateTable(const CRecord& record, const RateTableLayout& layout)
{
    std::vector<SigmaStationRate> rates;
    for (std::size_t i = 0; i < maxStations; ++i) {
        // Station addresses lie back to back from firstAddress. The first all-zero address ends
        // the table; otherwise all 20 are read.
        const MacAddress station = record.macAt(layout.firstAddress + MacAddress::length * i);
        if (station.isZero())
            break;
        // Example: in the receive layout, station 2's block starts at 32 + 52 × 2 = 136.
        const std::size_t block = firstBlock + layout.blockLength * i;
        // Bit 1 of the block's byte 8 picks divisor 6 (set) or 5 (clear); the same divisor applies
        // to both sums.
        const unsigned divisor = (record.byteAt(block + 8) & 0x02) != 0 ? 6 : 5;
        std::uint64_t plain = 0;
        std::uint64_t scaled = 0;
        for (std::size_t j = 0; j < valuesPerBlock; ++j) {
            // Receive layout: value j at block + 4 + 8j, little-endian. Transmit layout: block + 1
            // + 8j, big-endian.
            const std::size_t at = block + layout.valueOffset + 8 * j;
            const std::uint64_t value = layout.bigEndian ? record.u32be(at) : record.u32le(at);
            // Bit 0 of the flag byte beside each value picks the scaling for the second sum.
            // Example: a value of 210 adds 160 when the bit is set and 105 when it is clear.
            const bool wide = (record.byteAt(block + 8 + 8 * j) & 0x01) != 0;
            plain += value;
            // Integer division truncates each value separately, before summing.
            scaled += wide ? value * 16 / 21 : value / 2;
        }
        rates.push_back({station, figure(plain, divisor), figure(scaled, divisor)});
    }
    return rates;
}

} // namespace

SigmaPing::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeSigmaHeader(frame.data(), destination, source, requestType, requestSubtypePing);
}

SigmaNetworkInfo::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeSigmaHeader(frame.data(), destination, source, requestType, requestSubtypeNetworkInfo);
}

NetworkIdentifier SigmaNetworkInfo::CConfirm::networkId() const
{
    NetworkIdentifier id{};
    // Takes one byte per identifier byte from offset 25 onward; any byte past the record reads as
    // zero.
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = byteAt(25 + i);
    return id;
}

SigmaReadMemRxRates::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeReadMemRequest(frame.data(), destination, source, 0x0488, SigmaMemory::rxRates);
}

std::vector<SigmaStationRate> SigmaReadMemRxRates::CConfirm::stationRates() const
{
    // Twenty 6-byte addresses from 1072 end at 1192, the record length, so every station address
    // lies inside the record.
    return decodeRateTable(*this, {52, 1072, 4, false});
}

SigmaReadMemTxRates::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeReadMemRequest(frame.data(), destination, source, 0x044C, SigmaMemory::txRates);
}

std::vector<SigmaStationRate> SigmaReadMemTxRates::CConfirm::stationRates() const
{
    // Twenty addresses from 1012 end at 1132, this record's length.
    return decodeRateTable(*this, {49, 1012, 1, true});
}

SigmaFlashReadParam::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                        const std::string& name)
{
    writeSigmaHeader(frame.data(), destination, source, requestType, requestSubtypeFlashReadParam);
    // The frame array starts zero-filled, which supplies the NUL padding after a short name.
    std::copy_n(name.begin(), std::min(name.size(), nameLength), &frame[24]);
}

std::size_t SigmaFlashReadParam::CConfirm::valueLength() const
{
    // The clamp to 867 bytes from valueOffset 50 ends at byte 917, the record length, so value()
    // and valueText() stay inside the record.
    return std::min<std::size_t>(announcedValueLength(), maxValueLength);
}

} // namespace HomePlugAvMMEs
