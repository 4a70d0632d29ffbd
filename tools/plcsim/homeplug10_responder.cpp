// HomePlug 1.0 adapters (EtherType 0x887B) of the Int51 and Turbo families: statistics,
// the Int51 network status, and the Turbo device description and channel capacities.

#include "tools/plcsim/rate_figures.h"
#include "tools/plcsim/responder.h"

namespace plcsim {

namespace {

// Caps the station records in the network-status answer: fifteen slots 12 bytes apart from offset
// 24 end at 24 + 12 * 15 = 204, exactly the frame length 17 + 187.
constexpr std::size_t int51Stations = 15;
constexpr std::uint8_t vendorHead[3] = {0x00, 0x04, 0x87};

Bytes entryFrame(const FrameView& request, const SimAdapter& adapter, std::uint8_t type)
{
    Bytes frame = ethernetFrame(request.source(), adapter.mac(), etherTypeHomePlug10);
    put8(frame, 14, 0x01);
    put8(frame, 15, type);
    return frame;
}

// Byte 16 gets the payload length after the 17-byte header, taken before zero-padding to the
// 60-byte Ethernet minimum. A 39-byte statistics frame therefore says 22 and goes out 60 bytes
// long.
void finish(Bytes& frame, Answers& out)
{
    put8(frame, 16, static_cast<std::uint8_t>(frame.size() - 17));
    if (frame.size() < 60)
        frame.resize(60, 0);
    out.push_back(Answer{std::move(frame), false});
}

void statistics(const FrameView& request, const SimAdapter& adapter, Answers& out)
{
    Bytes frame = entryFrame(request, adapter, 0x08);
    frame.resize(17 + 22, 0);
    finish(frame, out);
}

// Each slot holds a station's MAC, then a little-endian rate figure from the segment's transmit
// rate towards it. Stations past fifteen are dropped and unused slots stay zero.
void int51NetStat(const FrameView& request, const SimAdapter& adapter, const Segment& segment, Answers& out)
{
    Bytes frame = entryFrame(request, adapter, 0x1A);
    frame.resize(17 + 187, 0);
    put8(frame, 17, 0x00);
    const auto stations = segment.stationsSeenBy(adapter);
    for (std::size_t i = 0; i < stations.size() && i < int51Stations; ++i) {
        const std::size_t at = 24 + 12 * i;
        putMac(frame, at, stations[i]->mac());
        putLe16(frame, at + 6, int51RateFigure(segment.rate(adapter, *stations[i]).txMbps));
    }
    finish(frame, out);
}

void turboDescription(const FrameView& request, const SimAdapter& adapter, Answers& out)
{
    // Both texts share 63 bytes: the product keeps at most 40, so the firmware keeps at least 23.
    // Each text follows its length byte, and a zero byte ends them.
    const std::string first = adapter.product().substr(0, 40);
    const std::string second = adapter.spec().firmware.substr(0, 63 - first.size());
    Bytes frame = entryFrame(request, adapter, 0x02);
    putBytes(frame, 17, vendorHead, 3);
    put8(frame, 20, 0x90);
    put8(frame, 21, adapter.isLocal() ? 0 : 1);
    put8(frame, 26, static_cast<std::uint8_t>(first.size()));
    putText(frame, 27, first, first.size());
    put8(frame, 27 + first.size(), static_cast<std::uint8_t>(second.size()));
    putText(frame, 28 + first.size(), second, second.size());
    put8(frame, 28 + first.size() + second.size(), 0);
    finish(frame, out);
}

void turboCapacities(const FrameView& request, const SimAdapter& adapter, const Segment& segment, Answers& out)
{
    if (!adapter.isLocal())
        return;
    Bytes frame = entryFrame(request, adapter, 0x02);
    putBytes(frame, 17, vendorHead, 3);
    put8(frame, 20, 0x98);
    const auto stations = segment.stationsSeenBy(adapter);
    for (std::size_t i = 0; i < stations.size() && i < 20; ++i) {
        const std::size_t at = 21 + 8 * i;
        putMac(frame, at, stations[i]->mac());
        putBe16(frame, at + 6, turboCapacityFigure(segment.rate(adapter, *stations[i]).txMbps));
    }
    finish(frame, out);
}

// A vendor request has type 0x02, a declared length of at least 4 covering prefix and code, the
// vendor prefix at 17–19 and the code at 20.
bool isVendorRequest(const FrameView& request, std::uint8_t code)
{
    return request.u8(15) == 0x02 && request.u8(16) >= 4 && request.u8(17) == vendorHead[0] &&
           request.u8(18) == vendorHead[1] && request.u8(19) == vendorHead[2] && request.u8(20) == code;
}

} // namespace

// A frame passes only with the HomePlug 1.0 EtherType, nonzero low seven bits in byte 14, and at
// least 17 plus the length in byte 16 bytes; a request declaring 22 needs 39. Statistics is
// answered for every family, and an unmatched request gets no answer.
void answerHomePlug10(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out)
{
    if (request.etherType() != etherTypeHomePlug10 || (request.u8(14) & 0x7F) == 0 ||
        request.size() < 17u + request.u8(16)) {
        return;
    }
    const bool int51 = adapter.family() == Family::Int51;
    if (request.u8(15) == 0x07)
        return statistics(request, adapter, out);
    if (int51 && adapter.isLocal() && request.u8(15) == 0x1A && (request.u8(17) & 0x80) != 0) {
        return int51NetStat(request, adapter, segment, out);
    }
    if (!int51 && isVendorRequest(request, 0x10))
        return turboDescription(request, adapter, out);
    if (!int51 && isVendorRequest(request, 0x18))
        return turboCapacities(request, adapter, segment, out);
}

} // namespace plcsim
