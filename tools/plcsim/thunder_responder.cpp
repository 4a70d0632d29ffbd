// Thunder and Panther adapters (HomePlug AV, vendor OUI 00:B0:52): version, attributes,
// Ethernet port, manufacturing string, bridging and network information, the parameter block
// (module data for Thunder, module operations for Panther), commit, resets, LED pulses and
// push-button pairing.

#include "tools/plcsim/chip_description.h"
#include "tools/plcsim/parameter_block.h"
#include "tools/plcsim/rate_figures.h"
#include "tools/plcsim/responder.h"

#include <algorithm>

namespace plcsim {

namespace {

// Largest piece one Thunder module-data read or write may carry; larger requests get the failure
// status.
constexpr std::size_t maxModuleDataPiece = 1024;
constexpr std::size_t maxModuleOperationPiece = 1400;
// Largest module a Panther write session may declare; it bounds the zero-filled buffer allocated
// for each module.
constexpr std::size_t maxSessionModuleSize = 65536;
constexpr std::uint8_t statusFailure = 1;
// The firmware text sits in a fixed-width field, so the chip fields after it are at fixed offsets
// whatever the text's length.
constexpr std::size_t versionFieldLength = 254;
constexpr std::uint8_t roleStation = 0;
constexpr std::uint8_t roleCoordinator = 2;
// ORed with zeroCrossingDetected into attribute byte 103, giving 0x05.
constexpr std::uint8_t lineFrequency50Hz = 0x01;
constexpr std::uint8_t zeroCrossingDetected = 0x04;
// Number of RAM block counters in the attributes answer, each reported as eight times the SDRAM
// size in megabytes.
constexpr std::size_t ramBlockCounters = 8;

// Handles one request frame for one adapter. It holds references to the request, adapter, segment
// and answer list, so it lives only for the call in answerThunderFamily. Every answer is addressed
// back to the request's source MAC, copied into `peer` at construction. Handlers may change the
// adapter's module copies, write session and counters, and set restartRequested.
class ThunderExchange {
public:
    ThunderExchange(const FrameView& requestFrame, SimAdapter& target, const Segment& network, Answers& answers)
        : request(requestFrame), adapter(target), segment(network), out(answers), peer(requestFrame.source())
    {}

    // Byte 14 is the message version and bytes 15–16 the little-endian message type. Push-button
    // and bridging requests carry no vendor OUI. Version-1 network info has its OUI at 19, after
    // the two fragment bytes. Every other request must be version 0 with the OUI at 17. Anything
    // unrecognised gets no answer at all.
    void answer()
    {
        const std::uint8_t mmv = request.u8(14);
        const std::uint16_t mmtype = request.le16(15);
        if (mmv == 0 && mmtype == 0x8000)
            return startPushButton();
        if (mmv == 1 && mmtype == 0x6020 && request.u8(17) == 0 && request.u8(18) == 0)
            return bridgingInformation();
        if (mmv == 1 && hasOui(19) && mmtype == 0xA038)
            return networkInfoV1();
        if (mmv != 0 || !hasOui(17))
            return;
        switch (mmtype) {
        case 0xA000:
            return getVersion();
        case 0xA01C:
            return resetDevice(0xA01D, false);
        case 0xA07C:
            return resetDevice(0xA07D, true);
        case 0xA020:
            return writeModuleData();
        case 0xA024:
            return readModuleData();
        case 0xA028:
            return commitModule(0xA029);
        case 0xA080:
            return commitModule(0xA081);
        case 0xA038:
            return networkInfo();
        case 0xA054:
            return manufacturingString();
        case 0xA068:
            return deviceAttributes();
        case 0xA06C:
            return ethernetPhySettings();
        case 0xA0B0:
            return moduleOperation();
        case 0xA0BC:
            return gpioStateChange();
        default:
            return;
        }
    }

private:
    bool hasOui(std::size_t at) const
    {
        return request.u8(at) == ouiThunder[0] && request.u8(at + 1) == ouiThunder[1] &&
               request.u8(at + 2) == ouiThunder[2];
    }
    bool isThunder() const { return adapter.family() == Family::Thunder; }
    bool isPanther() const { return adapter.family() == Family::Panther; }
    Bytes v0(std::uint16_t mmtype) const { return vendorV0Frame(peer, adapter.mac(), mmtype); }
    // The flag is stored in the Answer unchanged; only the bridging and version-1 network-info
    // answers set it.
    void send(Bytes frame, bool fragmentable = false) { out.push_back(Answer{std::move(frame), fragmentable}); }

    // Layout: status at 20, device id at 21, text length at 22, then the firmware text from 23.
    // Chip identification, stepping and the request's cookie follow at 277, 281 and 285.
    void getVersion()
    {
        const auto& spec = adapter.spec();
        Bytes frame = v0(0xA001);
        put8(frame, 20, 0);
        put8(frame, 21, spec.deviceId);
        // Capped at 253 so the length fits in byte 22 and the text stays inside its field.
        const std::size_t length = std::min<std::size_t>(spec.firmware.size(), versionFieldLength - 1);
        put8(frame, 22, static_cast<std::uint8_t>(length));
        putText(frame, 23, spec.firmware, length);
        const ChipDescription chip = describeChip(spec);
        putLe32(frame, 23 + versionFieldLength, chip.identification);
        putLe32(frame, 27 + versionFieldLength, chip.stepping);
        putLe32(frame, 31 + versionFieldLength, request.le32(20)); // cookie echoed
        send(std::move(frame));
    }

    // Echoes the request's cookie (request byte 20 to 22) and report type (request byte 24 to 26).
    // The firmware numbers are written as consecutive 32-bit values from 61.
    void deviceAttributes()
    {
        const auto& spec = adapter.spec();
        const ChipDescription chip = describeChip(spec);
        const FirmwareNumbers firmware = firmwareNumbers(spec);
        Bytes frame = v0(0xA069);
        putLe16(frame, 20, 0);
        putLe32(frame, 22, request.le32(20));
        put8(frame, 26, request.u8(24)); // report type
        putText(frame, 29, chip.family, 16);
        putText(frame, 45, chip.deviceType, 16);
        for (std::size_t i = 0; i < firmware.numbers.size(); ++i)
            putLe32(frame, 61 + 4 * i, firmware.numbers[i]);
        putText(frame, 81, firmware.buildDate, 8);
        putText(frame, 89, firmware.releaseType, 12);
        put8(frame, 101, chip.sdramType);
        put8(frame, 102, 0);
        put8(frame, 103, lineFrequency50Hz | zeroCrossingDetected);
        putLe32(frame, 104, chip.sdramMegabytes);
        put8(frame, 108, 0); // authorisation mode: none
        for (std::size_t i = 0; i < ramBlockCounters; ++i)
            putLe32(frame, 109 + 4 * i, chip.sdramMegabytes * 8u);
        put8(frame, 141, spec.deviceAttribute);
        // Written last because it is computed from the frame's final size, as the count of bytes
        // after offset 29.
        putLe16(frame, 27, static_cast<std::uint16_t>(frame.size() - 29));
        send(std::move(frame));
    }

    void ethernetPhySettings()
    {
        const EthernetPort& port = adapter.spec().ethernet;
        Bytes frame = v0(0xA06D);
        put8(frame, 20, 0);
        // Speed code: 10 Mb/s gives 0, 100 gives 1, and any other speed, such as 1000, gives 2.
        put8(frame, 21, static_cast<std::uint8_t>(port.speedMbps == 10 ? 0 : port.speedMbps == 100 ? 1 : 2));
        put8(frame, 22, port.fullDuplex ? 1 : 0);
        // Link state is 2 when the link is up and 1 when it is down.
        put8(frame, 23, port.linkUp ? 2 : 1);
        put8(frame, 24, port.linkUp && port.fullDuplex ? 1 : 0); // flow control follows the negotiated duplex
        send(std::move(frame));
    }

    void manufacturingString()
    {
        const std::string& product = adapter.product();
        Bytes frame = v0(0xA055);
        put8(frame, 20, 0);
        // The length byte is capped at 64 to match the text field, so longer product names are
        // reported truncated.
        put8(frame, 21, static_cast<std::uint8_t>(std::min<std::size_t>(product.size(), 64)));
        putText(frame, 22, product, 64);
        put8(frame, 85, 0);
        send(std::move(frame));
    }

    // Answers in the standard version-1 form, type 0x6021, rather than as a vendor frame. The
    // bridged MACs follow from byte 22 at 6 bytes each, so two of them fill 22–33.
    void bridgingInformation()
    {
        const auto& bridged = adapter.spec().bridged;
        Bytes frame = ethernetFrame(peer, adapter.mac(), etherTypeHomePlugAv);
        put8(frame, 14, 1);
        putLe16(frame, 15, 0x6021);
        putLe16(frame, 17, 0);
        put8(frame, 19, 1); // every adapter bridges its Ethernet port
        put8(frame, 20, segment.stationNumberOf(adapter));
        put8(frame, 21, static_cast<std::uint8_t>(bridged.size()));
        for (std::size_t i = 0; i < bridged.size(); ++i)
            putMac(frame, 22 + 6 * i, bridged[i]);
        send(std::move(frame), true);
    }

    Mac firstBridged(const SimAdapter& station) const
    {
        // A station with no bridged address reports a default-constructed Mac in its slot.
        return station.spec().bridged.empty() ? Mac{} : station.spec().bridged.front();
    }

    // Station role in the network: 2 for the central coordinator, 0 for every other station.
    std::uint8_t roleOf(const SimAdapter& station) const
    {
        // Compares object addresses, so the station counts as coordinator only when coordinatorOf
        // returns that very object.
        return &segment.coordinatorOf(station) == &station ? roleCoordinator : roleStation;
    }

    // Each seen station takes 15 bytes from 39: MAC, station number, first bridged MAC, then one
    // transmit and one receive rate byte. Example: the third entry starts at 39 + 30 = 69.
    void networkInfo()
    {
        const auto stations = segment.stationsSeenBy(adapter);
        const SimAdapter& coordinator = segment.coordinatorOf(adapter);
        Bytes frame = v0(0xA039);
        put8(frame, 20, 1); // one logical network
        const auto nid = segment.networkIdOf(adapter);
        putBytes(frame, 21, nid.data(), nid.size());
        put8(frame, 28, segment.shortNetworkIdOf(adapter));
        put8(frame, 29, segment.stationNumberOf(adapter));
        put8(frame, 30, roleOf(adapter));
        putMac(frame, 31, coordinator.mac());
        put8(frame, 37, segment.stationNumberOf(coordinator));
        put8(frame, 38, static_cast<std::uint8_t>(stations.size()));
        for (std::size_t i = 0; i < stations.size(); ++i) {
            const std::size_t at = 39 + 15 * i;
            const LinkRate rate = segment.rate(adapter, *stations[i]);
            putMac(frame, at, stations[i]->mac());
            put8(frame, at + 6, segment.stationNumberOf(*stations[i]));
            putMac(frame, at + 7, firstBridged(*stations[i]));
            put8(frame, at + 13, homePlugAvRateByte(rate.txMbps));
            put8(frame, at + 14, homePlugAvRateByte(rate.rxMbps));
        }
        send(std::move(frame));
    }

    // The same facts as networkInfo, in the version-1 layout. Entries are 24 bytes from 60, and
    // rates are 16-bit figures at +16 and +20. The length at 24, written last, counts the bytes
    // after offset 26.
    void networkInfoV1()
    {
        const auto stations = segment.stationsSeenBy(adapter);
        const SimAdapter& coordinator = segment.coordinatorOf(adapter);
        Bytes frame = vendorV1Frame(peer, adapter.mac(), 0xA039, ouiThunder);
        put8(frame, 22, 0); // sub-version
        put8(frame, 27, 1); // one logical network
        const auto nid = segment.networkIdOf(adapter);
        putBytes(frame, 28, nid.data(), nid.size());
        put8(frame, 37, segment.shortNetworkIdOf(adapter));
        put8(frame, 38, segment.stationNumberOf(adapter));
        put8(frame, 43, roleOf(adapter));
        putMac(frame, 44, coordinator.mac());
        put8(frame, 50, segment.stationNumberOf(coordinator));
        put8(frame, 54, static_cast<std::uint8_t>(stations.size()));
        putLe32(frame, 56, 0);
        for (std::size_t i = 0; i < stations.size(); ++i) {
            const std::size_t at = 60 + 24 * i;
            const LinkRate rate = segment.rate(adapter, *stations[i]);
            putMac(frame, at, stations[i]->mac());
            put8(frame, at + 6, segment.stationNumberOf(*stations[i]));
            putMac(frame, at + 10, firstBridged(*stations[i]));
            putLe16(frame, at + 16, homePlugAvRateFigure(rate.txMbps));
            put8(frame, at + 18, 0x00); // primary coupling both ways
            putLe16(frame, at + 20, homePlugAvRateFigure(rate.rxMbps));
            putLe16(frame, at + 22, 0);
        }
        putLe16(frame, 24, static_cast<std::uint16_t>(frame.size() - 26));
        send(std::move(frame), true);
    }

    // Reads may run past the block: the module area behind it answers as the flash holds it.
    // A read that starts outside the area is refused; one that runs past its end is cut there.
    void readModuleData()
    {
        const std::uint8_t module = request.u8(20);
        const std::uint16_t wanted = request.le16(22);
        const std::uint32_t offset = request.le32(24);
        const Bytes& area = adapter.workingModule;
        // All four conditions are needed: Thunder family, parameter module, a piece of at most
        // 1024 bytes, and an offset inside the working copy. Example: with a 3000-byte area,
        // offset 2500 and 1024 wanted, 500 bytes are returned.
        const bool ok =
            isThunder() && module == thunderParameterModule && wanted <= maxModuleDataPiece && offset < area.size();
        // A refused read still echoes the wanted length, with the failure status, a zero checksum
        // and no data.
        const std::size_t length = ok ? std::min<std::size_t>(wanted, area.size() - offset) : wanted;
        Bytes frame = v0(0xA025);
        put8(frame, 20, ok ? 0 : statusFailure);
        put8(frame, 24, module);
        putLe16(frame, 26, static_cast<std::uint16_t>(length));
        putLe32(frame, 28, offset);
        if (ok) {
            const std::uint8_t* data = area.data() + offset;
            // The checksum covers only the bytes actually returned.
            const auto sum = checksum32(data, length);
            putBytes(frame, 32, sum.data(), sum.size());
            putBytes(frame, 36, data, length);
        } else {
            putLe32(frame, 32, 0);
        }
        send(std::move(frame));
    }

    void writeModuleData()
    {
        const std::uint8_t module = request.u8(20);
        const std::uint16_t length = request.le16(22);
        const std::uint32_t offset = request.le32(24);
        Bytes& area = adapter.workingModule;
        // The piece's data starts at 32 and must be present in full. The second bound is written
        // as a subtraction after `offset <= size`, so it cannot overflow, and a write can never
        // grow the area.
        bool ok = isThunder() && module == thunderParameterModule && length <= maxModuleDataPiece &&
                  request.size() >= 32u + length && offset <= area.size() && length <= area.size() - offset;
        if (ok) {
            const auto sum = checksum32(request.data() + 32, length);
            // The request's checksum at 28 is compared only after all bounds have passed, and a
            // mismatch leaves the area untouched.
            ok = FrameView(sum.data(), 4).le32(0) == request.le32(28);
        }
        if (ok)
            std::copy(request.data() + 32, request.data() + 32 + length, area.begin() + offset);
        Bytes frame = v0(0xA021);
        put8(frame, 20, ok ? 0 : statusFailure);
        put8(frame, 21, module);
        putLe16(frame, 23, length);
        putLe32(frame, 25, offset);
        send(std::move(frame));
    }

    void commitModule(std::uint16_t confirmation)
    {
        const std::uint8_t module = request.u8(20);
        // Module 18 is accepted alongside the parameter module. Any other module, and any
        // non-Thunder adapter, fails without touching the counters.
        const bool known = isThunder() && (module == thunderParameterModule || module == 18);
        const bool ok = known && moduleChecksumsValid(Family::Thunder, adapter.workingModule);
        if (ok) {
            // The whole working copy becomes the stored module, and only when its checksums pass;
            // a restart is then requested.
            adapter.storedModule = adapter.workingModule;
            ++adapter.counters.commits;
            adapter.restartRequested = true;
        } else if (known) {
            ++adapter.counters.rejectedCommits;
        }
        Bytes frame = v0(confirmation);
        put8(frame, 20, ok ? 0 : statusFailure);
        put8(frame, 21, module);
        send(std::move(frame));
    }

    // A factory reset replaces only the stored copy; the working copy is not touched here. Both
    // kinds always answer with status 0 and request a restart.
    void resetDevice(std::uint16_t confirmation, bool factoryDefaults)
    {
        if (factoryDefaults)
            adapter.storedModule = adapter.factoryModule;
        adapter.restartRequested = true;
        Bytes frame = v0(confirmation);
        put8(frame, 20, 0);
        send(std::move(frame));
    }

    void gpioStateChange()
    {
        // Only counted; the answer always reports success.
        ++adapter.counters.identifyPulses;
        Bytes frame = v0(0xA0BD);
        put8(frame, 20, 0);
        put8(frame, 25, 0);
        send(std::move(frame));
    }

    // Answers with message version 0, type 0x8001, and echoes request byte 17 at the same offset.
    void startPushButton()
    {
        ++adapter.counters.pairingStarted;
        Bytes frame = ethernetFrame(peer, adapter.mac(), etherTypeHomePlugAv);
        put8(frame, 14, 0);
        putLe16(frame, 15, 0x8001);
        put8(frame, 17, request.u8(17));
        put8(frame, 21, 0);
        put8(frame, 22, 0);
        send(std::move(frame));
    }

    // Module operations (Panther): one operation per request, the confirmation repeats it.
    Bytes operationFrame(std::uint16_t status, std::uint16_t operation, std::uint16_t dataLength) const
    {
        // Status at 20, a zero 32-bit field at 24, an operation count of 1 at 28, then the
        // operation code and its data length.
        Bytes frame = v0(0xA0B1);
        putLe16(frame, 20, status);
        putLe32(frame, 24, 0);
        put8(frame, 28, 1);
        putLe16(frame, 29, operation);
        putLe16(frame, 31, dataLength);
        return frame;
    }

    void moduleOperation()
    {
        // Only Panther adapters answer, and only requests holding exactly one operation (byte 24);
        // the operation code is at 25.
        if (!isPanther() || request.u8(24) != 1)
            return;
        switch (request.le16(25)) {
        case 0x0000:
            return operationRead();
        case 0x0010:
            return operationStartWrite();
        case 0x0011:
            return operationWriteModule();
        case 0x0012:
            return operationCommit();
        default:
            return;
        }
    }

    void operationRead()
    {
        const std::uint16_t module = request.le16(33);
        const std::uint16_t subId = request.le16(35);
        const std::uint16_t wanted = request.le16(37);
        const std::uint32_t offset = request.le32(39);
        const Bytes& data = adapter.workingModule;
        const bool ok = module == pantherParameterModule && subId == 0 && wanted <= maxModuleOperationPiece &&
                        offset <= data.size();
        const std::size_t count = ok ? std::min<std::size_t>(wanted, data.size() - offset) : 0;
        Bytes frame = operationFrame(ok ? 0 : statusFailure, 0, static_cast<std::uint16_t>(18 + count));
        putLe16(frame, 37, module);
        putLe16(frame, 39, subId);
        putLe16(frame, 41, static_cast<std::uint16_t>(count));
        putLe32(frame, 43, offset);
        if (count > 0)
            putBytes(frame, 47, data.data() + offset, count);
        send(std::move(frame));
    }

    void operationStartWrite()
    {
        const std::uint32_t sessionId = request.le32(33);
        // Each module descriptor takes 12 bytes from 38: id, sub-id, 32-bit length and a 4-byte
        // checksum. Example: a count of 2 needs a request of at least 62 bytes.
        const std::uint8_t count = request.u8(37);
        WriteSession session;
        session.id = sessionId;
        bool ok = request.size() >= 38u + 12u * count;
        for (std::size_t i = 0; ok && i < count; ++i) {
            const std::size_t at = 38 + 12 * i;
            SessionModule module;
            module.id = request.le16(at);
            module.subId = request.le16(at + 2);
            const std::uint32_t length = request.le32(at + 4);
            for (std::size_t k = 0; k < 4; ++k)
                module.checksum[k] = request.u8(at + 8 + k);
            ok = module.id == pantherParameterModule && module.subId == 0 && length <= maxSessionModuleSize;
            if (ok)
                module.data.assign(length, 0);
            session.modules.push_back(std::move(module));
        }
        if (ok) {
            adapter.session = std::move(session);
        } else {
            // Any failure also discards a session that was already open, so the client must start
            // over.
            adapter.session.reset();
        }
        Bytes frame = operationFrame(ok ? 0 : statusFailure, 0x0010, static_cast<std::uint16_t>(13 + 4 * count));
        putLe32(frame, 37, sessionId);
        put8(frame, 41, count);
        putLe32(frame, 42 + 4u * count, 0);
        // The reply ends up 42 + 4 × count bytes long.
        frame.resize(42 + 4u * count);
        send(std::move(frame));
    }

    void operationWriteModule()
    {
        const std::uint32_t sessionId = request.le32(33);
        const std::uint8_t index = request.u8(37);
        const std::uint16_t module = request.le16(38);
        const std::uint16_t subId = request.le16(40);
        const std::uint16_t length = request.le16(42);
        const std::uint32_t offset = request.le32(44);
        auto& session = adapter.session;
        SessionModule* target =
            session && session->id == sessionId && index < session->modules.size() ? &session->modules[index] : nullptr;
        const bool ok = target && target->id == module && target->subId == subId && length <= maxModuleOperationPiece &&
                        request.size() >= 48u + length && offset <= target->data.size() &&
                        length <= target->data.size() - offset;
        if (ok) {
            std::copy(request.data() + 48, request.data() + 48 + length, target->data.begin() + offset);
            // Adds the length of every accepted piece, and operationCommit compares this sum with
            // the declared size.
            target->bytesWritten += length;
        }
        Bytes frame = operationFrame(ok ? 0 : statusFailure, 0x0011, 0x17);
        putLe32(frame, 37, sessionId);
        put8(frame, 41, index);
        putLe16(frame, 42, module);
        putLe16(frame, 44, subId);
        putLe16(frame, 46, length);
        putLe32(frame, 48, offset);
        send(std::move(frame));
    }

    void operationCommit()
    {
        const std::uint32_t sessionId = request.le32(33);
        const std::uint32_t action = request.le32(37);
        auto& session = adapter.session;
        const bool open = session && session->id == sessionId;
        bool ok = open;
        std::size_t count = open ? session->modules.size() : 0;
        for (std::size_t i = 0; ok && i < count; ++i) {
            const SessionModule& module = session->modules[i];
            // Every module must have received at least its declared number of bytes, match its
            // announced checksum, and pass the family's own checksum rules.
            ok = module.bytesWritten >= module.data.size() && checksum32(module.data) == module.checksum &&
                 moduleChecksumsValid(Family::Panther, module.data);
        }
        if (ok) {
            for (const auto& module : session->modules)
                adapter.storedModule = module.data;
            ++adapter.counters.commits;
            // A restart is requested only when at least one module was written.
            adapter.restartRequested = count > 0;
        } else if (open) {
            ++adapter.counters.rejectedCommits;
        }
        // The session ends after every commit, successful or not, so a retry needs a new
        // start-write.
        session.reset();
        Bytes frame = operationFrame(ok ? 0 : statusFailure, 0x0012, static_cast<std::uint16_t>(17 + 4 * count));
        putLe32(frame, 37, sessionId);
        putLe32(frame, 41, action);
        put8(frame, 45, static_cast<std::uint8_t>(count));
        // The reply is 46 + 4 × count bytes, and the bytes after the count are zero.
        frame.resize(46 + 4 * count, 0);
        send(std::move(frame));
    }

    const FrameView& request;
    SimAdapter& adapter;
    const Segment& segment;
    Answers& out;
    Mac peer;
};

} // namespace

// Only HomePlug AV frames are considered; any other EtherType gets no answer. Answers are appended
// to `out`.
void answerThunderFamily(const FrameView& request, SimAdapter& adapter, const Segment& segment, Answers& out)
{
    if (request.etherType() != etherTypeHomePlugAv)
        return;
    ThunderExchange(request, adapter, segment, out).answer();
}

} // namespace plcsim
