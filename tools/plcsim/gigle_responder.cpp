// Gigle adapters (EtherType 0x8912, OUI 00:1F:84): discovery, information text, parameters
// (read and write; the user device name is parameter 75 or 37), network information and
// statistics, station restart and the pairing command.

#include "tools/plcsim/rate_figures.h"
#include "tools/plcsim/responder.h"

namespace plcsim {

namespace {

// Either index names the user device name, for reading and for writing; these are the only indexes
// a write accepts.
bool isNameParameter(std::uint16_t index)
{
    return index == 75 || index == 37;
}
// These three indexes read back the product text.
bool isManufacturerParameter(std::uint16_t index)
{
    return index == 1 || index == 34 || index == 72;
}

// The common answer head: byte 14 set to 1, the message type little-endian at 15, the OUI at 19
// and byte 22 set to 1; bytes 17 and 18 stay zero from the frame's growth.
Bytes gigleFrame(const FrameView& request, const SimAdapter& adapter, std::uint16_t mmtype)
{
    Bytes frame = ethernetFrame(request.source(), adapter.mac(), etherTypeGigle);
    put8(frame, 14, 1);
    putLe16(frame, 15, mmtype);
    putBytes(frame, 19, ouiGigle, 3);
    put8(frame, 22, 1);
    return frame;
}

// Major, minor and patch numbers of the firmware text as one number (3.1.2 -> 30102).
std::uint32_t versionNumber(const std::string& firmware)
{
    // Each part stops growing once it reaches 100 and is then clamped to 99, so it fits two
    // decimal digits: "1234.5.6" reads 123, 5 and 6 and gives 990506.
    std::uint32_t parts[3] = {0, 0, 0};
    std::size_t part = 0;
    bool inNumber = false;
    for (char c : firmware) {
        // Only the first three numbers count and missing ones stay zero, so "7" gives 70000.
        if (part == 3)
            break;
        if (c >= '0' && c <= '9') {
            if (parts[part] < 100)
                parts[part] = parts[part] * 10 + static_cast<std::uint32_t>(c - '0');
            inNumber = true;
        } else if (inNumber) {
            inNumber = false;
            ++part;
        }
    }
    for (auto& number : parts)
        number = number > 99 ? 99 : number;
    return parts[0] * 10000 + parts[1] * 100 + parts[2];
}

class GigleExchange {
public:
    GigleExchange(const FrameView& requestFrame, SimAdapter& target, const Segment& network, Answers& answers)
        : request(requestFrame), adapter(target), segment(network), out(answers)
    {}

    void answer()
    {
        // Each answer type is the request type plus one, such as 0xA070 answered by 0xA071;
        // unknown types get no answer.
        switch (request.le16(15)) {
        case 0xA070:
            return discovery();
        case 0xA04C:
            return info();
        case 0xA05C:
            return getParameter();
        case 0xA058:
            return setParameter();
        case 0xA028:
            return networkInfo();
        case 0xA02C:
            return networkStats();
        case 0xA020:
            return restart();
        case 0xA08C:
            return pairingCommand();
        default:
            return;
        }
    }

private:
    // Pads each answer to 60 bytes, the shortest Ethernet frame without its checksum.
    void send(Bytes frame)
    {
        if (frame.size() < 60)
            frame.resize(60, 0);
        out.push_back(Answer{std::move(frame), false});
    }

    void discovery()
    {
        const std::string name = adapter.deviceName();
        Bytes frame = gigleFrame(request, adapter, 0xA071);
        // 1 marks an adapter on the local segment and 2 any other adapter.
        put8(frame, 23, adapter.isLocal() ? 1 : 2);
        put8(frame, 24, static_cast<std::uint8_t>(name.size()));
        putText(frame, 25, name, 64);
        // Writing byte 89 (25 + 64) fixes the name field at 64 bytes, whatever the name's length.
        put8(frame, 89, 0);
        send(std::move(frame));
    }

    void info()
    {
        const std::string& text = adapter.spec().firmware;
        Bytes frame = gigleFrame(request, adapter, 0xA04D);
        // The packed number from versionNumber, e.g. 30102 for 3.1.2.
        putLe32(frame, 31, versionNumber(text));
        put8(frame, 47, 0);
        put8(frame, 52, static_cast<std::uint8_t>(text.size()));
        // The text goes out wrapped in newlines, so the length byte at 52 is then rewritten as the
        // text size plus two.
        putText(frame, 53, "\n" + text + "\n", 255);
        put8(frame, 52, static_cast<std::uint8_t>(text.size() + 2));
        send(std::move(frame));
    }

    void getParameter()
    {
        const std::uint16_t index = request.le16(23);
        std::string value;
        if (isNameParameter(index))
            value = adapter.deviceName();
        if (isManufacturerParameter(index))
            value = adapter.product();
        Bytes frame = gigleFrame(request, adapter, 0xA05D);
        // Here status 1 means the index is known; an unknown index answers with status 0, length 0
        // and no value.
        const bool known = isNameParameter(index) || isManufacturerParameter(index);
        put8(frame, 23, known ? 1 : 0);
        putLe16(frame, 24, static_cast<std::uint16_t>(known ? 64 : 0));
        if (known) {
            putText(frame, 26, value, 64);
            // The value field is always 64 bytes, zero-padded, which ends the frame at 90 bytes.
            frame.resize(26 + 64, 0);
        }
        send(std::move(frame));
    }

    void setParameter()
    {
        const std::uint16_t index = request.le16(23);
        const std::uint16_t length = request.le16(26);
        // A write needs a name index, byte 25 equal to 1 and all length value bytes present from
        // offset 28: a length of 5 needs a frame of at least 33 bytes.
        const bool ok = isNameParameter(index) && request.u8(25) == 1 && request.size() >= 28u + length;
        if (ok)
            adapter.setDeviceName(textAt(request, 28, length < 64 ? length : 64));
        Bytes frame = gigleFrame(request, adapter, 0xA059);
        // Unlike the read answer, 0 here means success and 1 means failure.
        put8(frame, 23, ok ? 0 : 1);
        send(std::move(frame));
    }

    void networkInfo()
    {
        Bytes frame = gigleFrame(request, adapter, 0xA029);
        put8(frame, 23, 1);
        const auto nid = segment.networkIdOf(adapter);
        putBytes(frame, 24, nid.data(), nid.size());
        // The short network id goes to 31 and the station number to 32, after the network id bytes
        // written from 24.
        put8(frame, 24 + 7, segment.shortNetworkIdOf(adapter));
        put8(frame, 24 + 8, segment.stationNumberOf(adapter));
        // The coordinator's MAC fills 34 to 39; writing byte 42 makes the frame reach that length.
        putMac(frame, 24 + 10, segment.coordinatorOf(adapter).mac());
        put8(frame, 24 + 18, 0);
        send(std::move(frame));
    }

    void networkStats()
    {
        const auto stations = segment.stationsSeenBy(adapter);
        Bytes frame = gigleFrame(request, adapter, 0xA02D);
        // The station count is cut to eight bits.
        put8(frame, 23, static_cast<std::uint8_t>(stations.size()));
        for (std::size_t i = 0; i < stations.size(); ++i) {
            // Each station takes a 10-byte record: its MAC, then the transmit and receive figures,
            // each low byte first; the second station starts at 34.
            const std::size_t at = 24 + 10 * i;
            const LinkRate rate = segment.rate(adapter, *stations[i]);
            const std::uint16_t tx = gigleRateFigure(rate.txMbps);
            const std::uint16_t rx = gigleRateFigure(rate.rxMbps);
            putMac(frame, at, stations[i]->mac());
            put8(frame, at + 6, static_cast<std::uint8_t>(tx));
            put8(frame, at + 7, static_cast<std::uint8_t>(tx >> 8));
            put8(frame, at + 8, static_cast<std::uint8_t>(rx));
            put8(frame, at + 9, static_cast<std::uint8_t>(rx >> 8));
        }
        send(std::move(frame));
    }

    void restart()
    {
        // Only sets the flag and answers at once.
        adapter.restartRequested = true;
        send(gigleFrame(request, adapter, 0xA021));
    }

    void pairingCommand()
    {
        // Raises the pairing counter and always answers with status 0.
        ++adapter.counters.pairingStarted;
        Bytes frame = gigleFrame(request, adapter, 0xA08D);
        put8(frame, 23, 0);
        send(std::move(frame));
    }

    const FrameView& request;
    SimAdapter& adapter;
    const Segment& segment;
    Answers& out;
};

} // namespace

void answerGigle(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out)
{
    // Only frames with the Gigle EtherType, byte 14 equal to 1 and the Gigle OUI at 19 to 21 are
    // answered; all others get no answer.
    const bool gigleForm = request.etherType() == etherTypeGigle && request.u8(14) == 1 &&
                           request.u8(19) == ouiGigle[0] && request.u8(20) == ouiGigle[1] &&
                           request.u8(21) == ouiGigle[2];
    if (gigleForm)
        GigleExchange(request, adapter, segment, out).answer();
}

} // namespace plcsim
