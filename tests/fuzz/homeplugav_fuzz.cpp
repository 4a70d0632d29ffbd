// Feeds arbitrary bytes to the HomePlug AV dispatchers. The first input byte picks the mode:
//   bit 0 clear: the rest is one received frame for the plain dispatcher;
//   bit 0 set:   the rest is a run of frames, each preceded by its 16-bit big-endian length,
//                for one reassembling dispatcher (fragments, floods, interleavings);
//   bit 1 set:   frames arrive on the interface their own destination names (so unicast
//                answers are reached without guessing the interface address).
// Every handler reads every decoded field of its record, and the variable-length requests are
// built from input bytes to check that `size` never exceeds the frame they hold.
#include "engine/messages/HomePlugAvMMEs.h"
#include "engine/messages/homeplugav/message_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace HomePlugAvMMEs;

namespace {

// Used as the receiving interface unless bit 1 of the mode byte asks for the frame's own
// destination.
const MacAddress defaultInterface{{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A}};

// Everything read is folded into this volatile value so the reads cannot be optimised away; the
// total itself is never checked.
volatile std::uint64_t sink = 0;

void use(std::uint64_t value)
{
    sink = sink + value;
}

void use(const MacAddress& address)
{
    for (std::size_t i = 0; i < MacAddress::length; ++i)
        use(address[i]);
}

void use(const std::string& text)
{
    for (char c : text)
        use(static_cast<std::uint8_t>(c));
}

void use(const std::uint8_t* bytes, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        use(bytes[i]);
}

// Every record: its header and all of its bytes, through the bounded and the raw accessors.
void readRecord(const CRecord& record)
{
    use(record.destination());
    use(record.source());
    use(record.mmtype());
    use(record.frameLength());
    use(record.data(), record.size());
    // Both reads start at or near the end of the record and reach past it on purpose, to exercise
    // the bounds handling of byteAt and textAt.
    use(record.byteAt(record.size()));
    use(record.textAt(record.size() - 3, 10));
}

// Fallback for records without an overload of their own: only the header and the raw bytes are
// read.
template <typename Record>
void consume(const Record& record)
{
    readRecord(record);
}

// Fields are summed only to feed them to use; the arithmetic has no meaning.
void consume(const ThunderGetVersion::CConfirm& r)
{
    readRecord(r);
    use(r.status() + r.deviceId() + r.chipIdentification());
    use(r.version());
}

void consume(const ThunderGetManufacturingString::CConfirm& r)
{
    readRecord(r);
    use(r.status());
    use(r.text());
}

void consume(const ThunderGetDeviceAttributes::CConfirm& r)
{
    readRecord(r);
    use(r.status() + r.cookie() + r.attribute());
}

void consume(const ThunderEthernetPhySettings::CConfirm& r)
{
    readRecord(r);
    use(r.status() + r.speed() + r.duplex() + r.linkStatus());
}

void consume(const BridgingInformation::CConfirm& r)
{
    readRecord(r);
    // Indexes every address the record reports, so a count larger than the stored data reaches the
    // accessor.
    for (std::size_t i = 0; i < r.addressCount(); ++i)
        use(r.bridgedAddress(i));
}

void consume(const ThunderNetworkInfo::CConfirm& r)
{
    readRecord(r);
    use(r.networkId().data(), r.networkId().size());
    use(r.shortNetworkId() + r.tei());
    use(r.ccoAddress());
    // Each station the count reports is read field by field through station(i).
    for (std::size_t i = 0; i < r.stationCount(); ++i) {
        const auto station = r.station(i);
        use(station.address);
        use(station.bridgedAddress);
        use(station.tei + station.txRate + station.rxRate);
    }
}

void consume(const ThunderNetworkInfoV1::CConfirm& r)
{
    readRecord(r);
    use(r.networkId().data(), r.networkId().size());
    use(r.shortNetworkId() + r.tei());
    use(r.ccoAddress());
    for (std::size_t i = 0; i < r.stationCount(); ++i) {
        const auto station = r.station(i);
        use(station.address);
        use(station.bridgedAddress);
        use(station.tei + station.txRate + station.coupling + station.rxRate);
    }
}

void consume(const ThunderReadModuleData::CConfirm& r)
{
    readRecord(r);
    use(r.status() + r.moduleId() + r.length() + r.offset() + r.checksum());
    // The data is read for the length the record reports, which the accessor must keep within the
    // frame.
    use(r.moduleData(), r.moduleDataLength());
}

void consume(const ThunderWriteModuleData::CConfirm& r)
{
    readRecord(r);
    use(r.status() + r.moduleId() + r.length() + r.offset());
}

void consume(const ThunderWriteModuleDataToNvram::CConfirm& r)
{
    readRecord(r);
    use(r.status() + r.moduleId());
}

void consume(const ThunderModuleOperationRead::CConfirm& r)
{
    readRecord(r);
    use(r.status() + r.operation() + r.operationDataLength() + r.moduleId() + r.subId() + r.length() + r.offset());
    use(r.moduleData(), r.moduleDataLength());
}

void consume(const ThunderModuleOperationStartWriteSession::CConfirm& r)
{
    readRecord(r);
    use(r.status() + r.sessionId());
    // Walks every module entry the count claims.
    for (std::size_t i = 0; i < r.moduleCount(); ++i)
        use(r.moduleEntry(i));
}

void consume(const ThunderModuleOperationWriteModule::CConfirm& r)
{
    readRecord(r);
    use(r.status() + r.sessionId() + r.moduleIndex() + r.moduleId() + r.subId() + r.length() + r.offset());
}

void consume(const ThunderModuleOperationCommitModules::CConfirm& r)
{
    readRecord(r);
    use(r.status() + r.sessionId() + r.commitAction());
    for (std::size_t i = 0; i < r.moduleCount(); ++i)
        use(r.moduleEntry(i));
}

void consume(const ThunderGPIOStateChange::CConfirm& r)
{
    readRecord(r);
    use(r.status());
    for (std::size_t i = 0; i < r.entryCount(); ++i)
        use(r.entry(i));
}

void consume(const ThunderStartPushButtonEnc::CConfirm& r)
{
    readRecord(r);
    use(r.status());
}

void consume(const GigleDiscovery::CConfirm& r)
{
    readRecord(r);
    use(r.deviceKind() + r.isRemote());
    use(r.name());
}

void consume(const GigleInfo::CConfirm& r)
{
    readRecord(r);
    use(r.versionNumber() + r.itemCount() + r.textLength());
    use(r.infoText());
    use(r.firmwareVersion());
}

void consume(const GigleGetParam::CConfirm& r)
{
    readRecord(r);
    use(r.elementCount() + r.elementSize());
    use(r.value());
    use(r.valueText());
}

void consume(const GigleNetworkInfo::CConfirm& r)
{
    readRecord(r);
    // network(i) is called once per field, so each call is bounds-checked on its own.
    for (std::size_t i = 0; i < r.networkCount(); ++i) {
        use(r.network(i).tei);
        use(r.network(i).ccoAddress);
    }
}

void consume(const GigleNetworkStats::CConfirm& r)
{
    readRecord(r);
    for (std::size_t i = 0; i < r.stationCount(); ++i) {
        const auto station = r.station(i);
        use(station.address);
        use(station.txFigure + station.rxFigure);
    }
}

void consume(const GigleUkeCmd::CConfirm& r)
{
    readRecord(r);
    use(r.status());
}

void consume(const GigleChannelMonitor::CIndication& r)
{
    readRecord(r);
    // Reads the length the indication reports for its stored frame.
    use(r.storedFrameLength());
}

void consume(const SigmaPing::CConfirm& r)
{
    readRecord(r);
    use(r.status() + r.isRemote());
    use(r.version());
}

void consume(const SigmaNetworkInfo::CConfirm& r)
{
    readRecord(r);
    use(r.networkId().data(), r.networkId().size());
    use(r.shortNetworkId() + r.tei());
    use(r.ccoAddress());
}

void useRates(const std::vector<SigmaStationRate>& rates)
{
    // A rate list longer than 20 entries stops the run, because the readers are expected never to
    // return more.
    if (rates.size() > 20)
        std::abort();
    for (const SigmaStationRate& rate : rates) {
        use(rate.station);
        use(static_cast<std::uint64_t>(rate.rate) + static_cast<std::uint64_t>(rate.raw));
    }
}

void consume(const SigmaReadMemRxRates::CConfirm& r)
{
    readRecord(r);
    use(r.address());
    useRates(r.stationRates());
}

void consume(const SigmaReadMemTxRates::CConfirm& r)
{
    readRecord(r);
    use(r.address());
    useRates(r.stationRates());
}

void consume(const SigmaFlashReadParam::CConfirm& r)
{
    readRecord(r);
    use(r.name());
    use(r.announcedValueLength());
    use(r.value());
    use(r.valueText());
}

// Base is either the plain or the reassembling dispatcher; both get the same reading handlers.
template <typename Base>
class TReadingDispatcher : public Base {
public:
// Defines one override per message in the list; overload resolution picks a specific consume where
// one exists and the template otherwise.
#define HPAV_READING_HANDLER(handler, Record, ...)                                 \
    void handler(const MacAddress&, const HomePlugAvMMEs::Record& record) override \
    {                                                                              \
        consume(record);                                                           \
    }
    HOMEPLUGAV_MESSAGES(HPAV_READING_HANDLER)
#undef HPAV_READING_HANDLER

    void onUnhandled(const MacAddress&, const IPacket& frame) override
    {
        // Frames no handler takes are still read in full.
        use(frame.data(), frame.size());
    }
};

// Wraps the input bytes without copying, so any read past length touches memory outside the
// fuzzer's buffer.
class CFuzzFrame : public IPacket {
public:
    CFuzzFrame(const std::uint8_t* bytes, std::size_t length) : bytes(bytes), length(length) {}
    const std::uint8_t* data() const override { return bytes; }
    std::size_t size() const override { return length; }

private:
    const std::uint8_t* bytes;
    std::size_t length;
};

MacAddress interfaceFor(const std::uint8_t* frame, std::size_t length, bool ownDestination)
{
    // Frames shorter than an address have no destination to use and fall back to the default
    // interface.
    if (!ownDestination || length < MacAddress::length)
        return defaultInterface;
    // The first bytes of a frame are its destination address.
    return MacAddress::fromBytes(frame);
}

void checkRequestSize(const IPacket& request, std::size_t capacity)
{
    // A request that reports a size larger than its capacity stops the run; otherwise all of its
    // bytes are read.
    if (request.size() > capacity)
        std::abort();
    use(request.data(), request.size());
}

// Variable-length requests built with lengths and names taken from the input.
void buildRequests(const std::uint8_t* data, std::size_t size)
{
    // Under two bytes, the length is the input size, 0 or 1. Otherwise it is the first two bytes,
    // big-endian, times 3: 0x01 0x00 gives 768, and the largest, 196605, still fits in payload.
    const std::size_t length = size < 2 ? size : (static_cast<std::size_t>(data[0]) << 8 | data[1]) * 3;
    // Built once and sized for the largest length, so every request can read length bytes from it.
    static const std::vector<std::uint8_t> payload(3 * 65536, 0x5A);
    const MacAddress device = defaultInterface;
    checkRequestSize(ThunderWriteModuleData::CRequest(device, device, 2, 0, payload.data(), length),
                     ThunderWriteModuleData::CRequest::capacity);
    checkRequestSize(
        ThunderModuleOperationWriteModule::CRequest(device, device, 1, 0, 0x7002, 0, 0, payload.data(), length),
        ThunderModuleOperationWriteModule::CRequest::capacity);
    checkRequestSize(GigleSetParam::CRequest(device, device, 37, payload.data(), length),
                     GigleSetParam::CRequest::capacity);
    // The entry count is the length modulo 300; 768 gives 168 entries.
    const std::vector<ThunderModuleOperationStartWriteSession::ModuleEntry> modules(length % 300, {1, 0, 4, 0});
    checkRequestSize(ThunderModuleOperationStartWriteSession::CRequest(device, device, 1, modules),
                     ThunderModuleOperationStartWriteSession::CRequest::capacity);
    // The parameter name is the whole remaining input, so names of any length and content are
    // tried.
    checkRequestSize(SigmaFlashReadParam::CRequest(device, device, std::string(data, data + size)),
                     SigmaFlashReadParam::CRequest::capacity);
}

void dispatchOne(const std::uint8_t* data, std::size_t size, bool ownDestination)
{
    // A new dispatcher for each input keeps no state between runs.
    TReadingDispatcher<CDispatcher> dispatcher;
    dispatcher.dispatch(interfaceFor(data, size, ownDestination), CFuzzFrame(data, size));
}

void dispatchRun(const std::uint8_t* data, std::size_t size, bool ownDestination)
{
    // A single reassembling dispatcher receives the whole run, so fragments from different frames
    // can combine and interleave.
    TReadingDispatcher<CReassemblingDispatcher> dispatcher;
    std::size_t position = 0;
    // A trailing single byte cannot hold a length prefix and is ignored.
    while (position + 2 <= size) {
        const std::size_t length = static_cast<std::size_t>(data[position]) << 8 | data[position + 1];
        position += 2;
        // The declared length is clamped to what remains. With 10 bytes and position 2, a length
        // of 100 takes 8 and ends the loop. A zero length sends an empty frame and still moves
        // past its prefix.
        const std::size_t taken = length < size - position ? length : size - position;
        const std::uint8_t* frame = data + position;
        dispatcher.dispatch(interfaceFor(frame, taken, ownDestination), CFuzzFrame(frame, taken));
        position += taken;
        // The pending count is checked after every frame, so the limit must hold at every step,
        // not just at the end.
        if (dispatcher.pendingCount() > CReassemblingDispatcher::maxPendingMessages)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Without a mode byte there is nothing to do.
    if (size == 0)
        return 0;
    // Bit 0 chooses a run of frames over a single frame, bit 1 routes frames by their own
    // destination, and bit 2 also builds requests from the same bytes; 0x07 does all three.
    const std::uint8_t mode = data[0];
    const bool ownDestination = (mode & 0x02) != 0;
    if ((mode & 0x01) == 0)
        dispatchOne(data + 1, size - 1, ownDestination);
    else
        dispatchRun(data + 1, size - 1, ownDestination);
    // Requests are built from the same rest of the input that was dispatched.
    if ((mode & 0x04) != 0)
        buildRequests(data + 1, size - 1);
    return 0;
}
