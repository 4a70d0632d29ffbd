// Sigma adapters (HomePlug AV, vendor OUI 00:16:E8 with subtypes): ping, network
// information, the receive and transmit rate tables in memory, and flash parameters.

#include "tools/plcsim/rate_figures.h"
#include "tools/plcsim/responder.h"

namespace plcsim {

namespace {

// Stations past the twentieth are left out of the table.
constexpr std::size_t maxRateStations = 20;
// Every station block holds six rate values, each followed by a flag byte; bit 1 of the first
// flag says that all six count (else five).
constexpr std::size_t valuesPerStation = 6;
constexpr std::uint8_t allSixValuesCount = 0x02;

struct RateTableLayout {
    std::uint8_t address[4];
    std::size_t frameLength;
    std::size_t blockSize;
    std::size_t macOffset;
    bool bigEndianValues;
    bool transmit;
};

// The receive table has 52-byte station blocks with little-endian values and its MAC list at 1072.
// The transmit table has 49-byte blocks with big-endian values and its MACs at 1012. Both fit
// twenty stations, e.g. the twentieth receive MAC ends at 1072 + 6 * 20 = 1192, the frame length.
constexpr RateTableLayout receiveTable{{0x00, 0x00, 0x00, 0xEC}, 1192, 52, 1072, false, false};
constexpr RateTableLayout transmitTable{{0x00, 0x00, 0x80, 0xE6}, 1132, 49, 1012, true, true};

// Answers go back to the request's source, with the subtype written little-endian at offset 22.
Bytes sigmaFrame(const FrameView& request, const SimAdapter& adapter, std::uint16_t mmtype, std::uint16_t subtype)
{
    Bytes frame = vendorV1Frame(request.source(), adapter.mac(), mmtype, ouiSigma);
    putLe16(frame, 22, subtype);
    return frame;
}

void ping(const FrameView& request, const SimAdapter& adapter, Answers& out)
{
    Bytes frame = sigmaFrame(request, adapter, 0xA001, 7);
    // Byte 26 is 0 for a local adapter and 1 for a remote one. The firmware text takes at most 22
    // bytes.
    put8(frame, 26, adapter.isLocal() ? 0 : 1);
    putText(frame, 27, adapter.spec().firmware, 22);
    put8(frame, 51, 0);
    out.push_back(Answer{std::move(frame), false});
}

void networkInfo(const FrameView& request, const SimAdapter& adapter, const Segment& segment, Answers& out)
{
    Bytes frame = sigmaFrame(request, adapter, 0xB001, 24);
    // The identifier, short identifier, station number and coordinator all come from the segment,
    // so every member of one network reports matching values.
    const auto nid = segment.networkIdOf(adapter);
    putBytes(frame, 25, nid.data(), nid.size());
    put8(frame, 32, segment.shortNetworkIdOf(adapter));
    put8(frame, 33, segment.stationNumberOf(adapter));
    putMac(frame, 35, segment.coordinatorOf(adapter).mac());
    put8(frame, 42, 0);
    out.push_back(Answer{std::move(frame), false});
}

void rateTable(const FrameView& request, const SimAdapter& adapter, const Segment& segment,
               const RateTableLayout& layout, Answers& out)
{
    Bytes frame = sigmaFrame(request, adapter, 0xB001, 3);
    putBytes(frame, 27, layout.address, 4);
    // Zero filling leaves the blocks of stations that are not present at zero.
    frame.resize(layout.frameLength, 0);
    const auto stations = segment.stationsSeenBy(adapter);
    for (std::size_t i = 0; i < stations.size() && i < maxRateStations; ++i) {
        const LinkRate rate = segment.rate(adapter, *stations[i]);
        // One value is computed per station and written into all six slots.
        const std::uint32_t value = sigmaRateValue(layout.transmit ? rate.txMbps : rate.rxMbps);
        // Blocks start at offset 32, e.g. the third station (i = 2) of the receive table starts at
        // 32 + 52 * 2 = 136, its little-endian values sit at 140, 148 and so on, and its MAC is at
        // 1072 + 12 = 1084.
        const std::size_t block = 32 + layout.blockSize * i;
        for (std::size_t j = 0; j < valuesPerStation; ++j) {
            if (layout.bigEndianValues) {
                for (std::size_t k = 0; k < 4; ++k) {
                    // Big-endian values start one byte into each eight-byte slot and little-endian
                    // ones four bytes in. Either way the flag at block + 8 falls after the first
                    // value.
                    frame[block + 1 + 8 * j + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
                }
            } else {
                putLe32(frame, block + 4 + 8 * j, value);
            }
        }
        put8(frame, block + 8, allSixValuesCount);
        putMac(frame, layout.macOffset + 6 * i, stations[i]->mac());
    }
    out.push_back(Answer{std::move(frame), false});
}

void flashReadParam(const FrameView& request, const SimAdapter& adapter, Answers& out)
{
    // Only the two names below give a value. Any other name is answered with length 0 and an empty
    // value.
    const std::string name = textAt(request, 24, 23);
    std::string value;
    if (name == "Mfrhfid")
        value = adapter.product();
    if (name == "Usrhfid")
        value = adapter.deviceName();
    Bytes frame = sigmaFrame(request, adapter, 0xB001, 10);
    putText(frame, 25, name, 23);
    putLe16(frame, 48, static_cast<std::uint16_t>(value.size()));
    putText(frame, 50, value, value.size());
    // e.g. a three-byte value sits at 50 to 52, with the zero byte at 53.
    put8(frame, 50 + value.size(), 0);
    out.push_back(Answer{std::move(frame), false});
}

} // namespace

void answerSigma(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out)
{
    // A request not in this framing gets no answer: EtherType, byte 14 equal to 1, zero bytes 17
    // and 18, and the ouiSigma bytes at 19 to 21. In that case the answer list stays empty.
    const bool sigmaForm = request.etherType() == etherTypeHomePlugAv && request.u8(14) == 1 && request.u8(17) == 0 &&
                           request.u8(18) == 0 && request.u8(19) == ouiSigma[0] && request.u8(20) == ouiSigma[1] &&
                           request.u8(21) == ouiSigma[2];
    if (!sigmaForm)
        return;
    const std::uint16_t mmtype = request.le16(15);
    const std::uint16_t subtype = request.le16(22);
    if (mmtype == 0xA000 && subtype == 6)
        return ping(request, adapter, out);
    if (mmtype != 0xB000)
        return;
    if (subtype == 23)
        return networkInfo(request, adapter, segment, out);
    if (subtype == 8)
        return flashReadParam(request, adapter, out);
    if (subtype != 2)
        return;
    // The table is picked by the four address bytes at 26 to 29 of the request, and an unknown
    // address gets no answer. The answer repeats the address at offset 27.
    for (const auto* layout : {&receiveTable, &transmitTable}) {
        const bool match = request.u8(26) == layout->address[0] && request.u8(27) == layout->address[1] &&
                           request.u8(28) == layout->address[2] && request.u8(29) == layout->address[3];
        if (match)
            return rateTable(request, adapter, segment, *layout, out);
    }
}

} // namespace plcsim
