// Measures how many frames per second the HomePlug AV dispatchers decode:
//  1. a typical ThunderNetworkInfo confirmation (8 stations) through CDispatcher, with a handler
//     that reads every station as the network monitor does;
//  2. a ThunderNetworkInfoV1 answer with 16 stations sent in 3 fragments, through
//     CReassemblingDispatcher (frames per second and joined messages per second).
// Usage: bench_hpav_parse [seconds per measurement, default 1]

#include "bench/support/byte_frame.h"
#include "bench/support/steps_per_second.h"
#include "engine/messages/HomePlugAvMMEs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace HomePlugAvMMEs;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Steps between two looks at the clock.
constexpr int batch = 1000;

// Frames are addressed from device to local, and both dispatch loops in main pass local.
const MacAddress local{{0x00, 0x11, 0x22, 0x33, 0x44, 0x55}};
const MacAddress device{{0x00, 0xB0, 0x52, 0xAA, 0xBB, 0xCC}};

// One handler for both dispatchers: Base is CDispatcher or CReassemblingDispatcher, and main reads
// both counters after the runs.
template <typename Base>
class CStationReader : public Base {
public:
    void onThunderNetworkInfoConfirm(const MacAddress&, const ThunderNetworkInfo::CConfirm& confirm) override
    {
        // Stays zero if the dispatcher never hands over a decoded confirmation, which main reports
        // as a failure.
        ++messages;
        for (std::size_t i = 0; i < confirm.stationCount(); ++i)
            checksum += confirm.station(i).txRate + confirm.station(i).address[5];
    }
    void onThunderNetworkInfoV1Confirm(const MacAddress&, const ThunderNetworkInfoV1::CConfirm& confirm) override
    {
        ++messages;
        for (std::size_t i = 0; i < confirm.stationCount(); ++i)
            checksum += confirm.station(i).txRate + confirm.station(i).address[5];
    }

    std::uint64_t messages = 0;
    std::uint64_t checksum = 0;
};

// Zero-filled frame of length bytes. It carries local as destination and device as source, mmv at
// byte 14, and 0xA039 little-endian in bytes 15 and 16.
Bytes header(std::uint8_t mmv, std::size_t length)
{
    Bytes frame(length, 0);
    local.copyTo(frame.data());
    device.copyTo(frame.data() + 6);
    frame[12] = 0x88;
    frame[13] = 0xE1;
    frame[14] = mmv;
    writeU16le(&frame[15], 0xA039);
    return frame;
}

Bytes networkInfo(std::uint8_t stations)
{
    // 39 fixed bytes plus 15 per station, which is 159 bytes for 8 stations; the station count
    // sits at byte 38.
    Bytes frame = header(0, 39 + 15u * stations);
    std::copy(thunderOui.begin(), thunderOui.end(), &frame[17]);
    frame[38] = stations;
    for (std::size_t i = 0; i < stations; ++i) {
        // Record byte 5 takes the station index and record byte 13 the value 80; the other record
        // bytes stay zero.
        frame[39 + 15 * i + 5] = static_cast<std::uint8_t>(i);
        frame[39 + 15 * i + 13] = 80;
    }
    return frame;
}

std::vector<ByteFrame> fragmentedNetworkInfoV1(std::uint8_t stations, std::size_t fragments)
{
    // The whole V1 message is 60 + 24 × 16 = 444 bytes for 16 stations, with the station count at
    // byte 54; it is only cut into fragments, never sent whole.
    Bytes message = header(1, 60 + 24u * stations);
    std::copy(thunderOui.begin(), thunderOui.end(), &message[19]);
    message[54] = stations;
    const std::size_t payload = message.size() - 19;
    // Ceiling division: the 425 bytes after the 19-byte header are split into chunks of 142, so
    // the three fragments carry 142, 142 and 141 bytes.
    const std::size_t chunk = (payload + fragments - 1) / fragments;
    std::vector<ByteFrame> frames;
    for (std::size_t i = 0; i < fragments; ++i) {
        // Every fragment starts with a copy of the message's first 19 bytes. Byte 18 then holds
        // the fragment count minus one in its high nibble and the index in its low nibble: 0x20,
        // 0x21 and 0x22 for three fragments.
        Bytes frame(message.begin(), message.begin() + 19);
        frame[17] = 1;
        frame[18] = static_cast<std::uint8_t>(((fragments - 1) << 4) | i);
        const std::size_t begin = 19 + i * chunk;
        const std::size_t end = std::min(message.size(), begin + chunk);
        frame.insert(frame.end(), message.begin() + static_cast<std::ptrdiff_t>(begin),
                     message.begin() + static_cast<std::ptrdiff_t>(end));
        frames.emplace_back(std::move(frame));
    }
    return frames;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;

    const ByteFrame single(networkInfo(8));
    CStationReader<CDispatcher> plain;
    const double plainRate = stepsPerSecond(seconds, batch, [&] { plain.dispatch(local, single); });
    std::printf("ThunderNetworkInfo confirmation, %zu bytes, 8 stations (CDispatcher): %.0f frames/s\n", single.size(),
                plainRate);

    const std::vector<ByteFrame> fragments = fragmentedNetworkInfoV1(16, 3);
    CStationReader<CReassemblingDispatcher> joining;
    // One step dispatches all fragments in order. Frames per second is therefore the step rate
    // times the fragment count, and joined messages per second equals the step rate; 100000
    // steps/s gives 300000 frames/s.
    const double joinedRate = static_cast<double>(fragments.size()) * stepsPerSecond(seconds, batch, [&] {
                                  for (const ByteFrame& fragment : fragments)
                                      joining.dispatch(local, fragment);
                              });
    std::printf(
        "ThunderNetworkInfoV1 answer, 16 stations in %zu fragments (CReassemblingDispatcher): "
        "%.0f frames/s, %.0f joined messages/s\n",
        fragments.size(), joinedRate, joinedRate / static_cast<double>(fragments.size()));

    if (plain.messages == 0 || joining.messages == 0) {
        std::fprintf(stderr, "no message was decoded\n");
        return 1;
    }
    // The checksum is printed so that the station reads in the handlers have a visible result.
    std::printf("(decoded %llu + %llu messages, checksum %llu)\n", static_cast<unsigned long long>(plain.messages),
                static_cast<unsigned long long>(joining.messages),
                static_cast<unsigned long long>(plain.checksum + joining.checksum));
    return 0;
}
