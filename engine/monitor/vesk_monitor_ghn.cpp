// How CVeskMonitor discovers G.hn devices and describes them with one LCMP parameter read each.

#include "engine/monitor/vesk_monitor.h"

#include "common/byte_view.h"
#include "common/logging.h"
#include "engine/messages/frame_fields.h"
#include "engine/messages/technology.h"
#include "engine/monitor/monitor_mask.h"
#include "engine/monitor/product_text.h"
#include "engine/packet/mac_text.h"

#include <algorithm>
#include <cstring>

namespace {

// The names sent in every LCMP read request, built once on first use; onLcmpReadConfirm looks each
// answer up by these same strings, so a name changed here must be changed there as well.
const std::vector<std::string>& readParameterNames()
{
    static const std::vector<std::string> names = {"SYSTEM.PRODUCTION.PRODUCT_CLASS",
                                                   "SYSTEM.PRODUCTION.DEVICE_MANUFACTURER",
                                                   "SYSTEM.PRODUCTION.DEVICE_NAME",
                                                   "SYSTEM.GENERAL.FW_VERSION",
                                                   "NODE.GENERAL.DEVICE_NAME",
                                                   "DIDMNG.GENERAL.MACS",
                                                   "DIDMNG.GENERAL.TX_BPS",
                                                   "DIDMNG.GENERAL.RX_BPS",
                                                   "TCPIP.IPV4.IP_ADDRESS",
                                                   "BFT.GENERAL.LOCAL_MACS",
                                                   "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR",
                                                   "NELVIK.GENERAL.FEATURES"};
    return names;
}

// Takes the six bytes at offset 6, the source field of an Ethernet header; a frame too short for
// them yields a default MacAddress instead of failing.
MacAddress senderOf(const IPacket& frame)
{
    return FrameFields::macAt(frame, 6).value_or(MacAddress());
}

// The parameter's bytes; empty when the answer does not carry it.
const std::vector<std::uint8_t>& valueOf(const GhnMMs::LCMP::Parameters& parameters, const char* name)
{
    // Static so that the returned reference stays valid after the call when the name is missing.
    static const std::vector<std::uint8_t> empty;
    auto found = parameters.find(name);
    return found == parameters.end() ? empty : found->second.value;
}

// A text parameter up to its first NUL byte.
std::string textOf(const GhnMMs::LCMP::Parameters& parameters, const char* name)
{
    const std::vector<std::uint8_t>& value = valueOf(parameters, name);
    // Only bytes before the first zero are kept; with no zero the whole value is used, and a
    // missing parameter gives an empty string. Unlike fourBytesOf, the isGood flag is not checked
    // here.
    auto end = std::find(value.begin(), value.end(), std::uint8_t{0});
    return std::string(value.begin(), end);
}

// A good value of exactly four bytes, or nothing.
std::optional<ByteView> fourBytesOf(const GhnMMs::LCMP::Parameters& parameters, const char* name)
{
    auto found = parameters.find(name);
    // A missing value, one that is not good, or one of any length other than 4 all give nullopt,
    // so a 6-byte value is rejected rather than cut short.
    if (found == parameters.end() || !found->second.isGood() || found->second.value.size() != 4)
        return std::nullopt;
    return ByteView(found->second.value);
}

// Same fallback as senderOf: too few bytes after the offset give a default MacAddress.
MacAddress macAt(ByteView bytes, std::size_t offset)
{
    return FrameFields::macAt(bytes, offset).value_or(MacAddress());
}

// The rate figure at `index` of a list of little-endian 32-bit figures, in Mbit/s.
double bpsToMbps(ByteView figures, std::size_t index)
{
    // Figure `index` starts at byte 4 * index, and a list too short for it gives 0. Example:
    // figure 3125 gives 3125 * 32 / 1000 = 100.0 Mbit/s.
    return figures.u32le(4 * index).value_or(0) * 32.0 / 1000.0;
}

} // namespace

// A discovery answer marks the sender local and sets discoveryAnswered, which storeGhnRecords uses
// to start the presence counter at 0. If ghnObservationFor returns null, nothing is recorded and
// nothing is sent.
void CVeskMonitor::onSpiritMacDiscoverResponse(const MacAddress& interfaceAddress, const IPacket& frame)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = senderOf(frame);
    developerLog("[vesk] RX SpiritMacDiscover response from %s\n", macText(device).c_str());
    GhnObservation* observation = ghnObservationFor(*adapter, device);
    if (observation == nullptr)
        return;
    observation->local = true;
    observation->discoveryAnswered = true;
    // readRequested stays set, so a repeated discovery answer or coexistence announcement from the
    // same device sends no second read.
    if (!observation->readRequested) {
        observation->readRequested = true;
        sendLcmpRead(interfaceAddress, device);
    }
}

// Handled only when the spirit mask is set. It marks the device local but leaves discoveryAnswered
// as it was, so a device known only this way gets the negative starting counter in
// storeGhnRecords.
void CVeskMonitor::onSpiritHpavCoexDiscover(const MacAddress& interfaceAddress,
                                            const HomePlugAvMMEs::SpiritHpavCoexDiscover::CIndication& answer)
{
    if (!hasMask(MonitorMask::spirit))
        return;
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = answer.source();
    developerLog("[vesk] RX SpiritHpavCoexDiscover from %s\n", macText(device).c_str());
    GhnObservation* observation = ghnObservationFor(*adapter, device);
    if (observation == nullptr)
        return;
    observation->local = true;
    if (!observation->readRequested) {
        observation->readRequested = true;
        sendLcmpRead(interfaceAddress, device);
    }
}

void CVeskMonitor::sendLcmpRead(const MacAddress& adapterMac, const MacAddress& device)
{
    developerLog("[vesk] TX Spirit LCMP ReadReq %s\n", macText(device).c_str());
    // The request carries the configured LCMP password and every name from readParameterNames. A
    // request that builds to zero size is not sent, and the readRequested flag the caller set
    // stays set.
    const GhnMMs::LCMP::Read::CRequest request(device, adapterMac, settings.lcmpPassword, readParameterNames());
    if (request.size() != 0)
        sendNow(adapterMac, request);
}

void CVeskMonitor::onLcmpReadConfirm(const MacAddress& interfaceAddress, const IPacket& frame)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    // A confirm with any other marker, or with no readable marker, is ignored before the sender is
    // looked up.
    const std::optional<std::uint16_t> marker = GhnMMs::LCMP::confirmMarker(frame);
    if (marker != GhnMMs::LCMP::Read::marker)
        return;
    const MacAddress device = senderOf(frame);
    developerLog("[vesk] RX Spirit LCMP ReadCnf %s 0x%04x\n", macText(device).c_str(), *marker);
    auto found = adapter->ghnObservations.find(device);
    // Only devices that already have an observation on this adapter are filled in; a confirm from
    // any other device is dropped.
    if (found == adapter->ghnObservations.end())
        return;
    GhnObservation& observation = found->second;
    observation.readAnswered = true;
    // The confirm is parsed with the same password the request used. A missing text parameter
    // becomes empty text below, while a missing address or feature value leaves the previous value
    // in place.
    const GhnMMs::LCMP::Parameters parameters =
        GhnMMs::LCMP::parseConfirm(frame, settings.lcmpPassword, GhnMMs::LCMP::readConfirmEntry);

    const std::string productClass = textOf(parameters, "SYSTEM.PRODUCTION.PRODUCT_CLASS");
    observation.product = joinedProductText(textOf(parameters, "SYSTEM.PRODUCTION.DEVICE_MANUFACTURER"),
                                            textOf(parameters, "SYSTEM.PRODUCTION.DEVICE_NAME"));
    // The class is appended in brackets after the joined manufacturer and name text; an empty
    // class adds nothing.
    if (!productClass.empty())
        observation.product += " [" + productClass + "]";
    observation.firmwareVersion = textOf(parameters, "SYSTEM.GENERAL.FW_VERSION");
    observation.userDeviceName = textOf(parameters, "NODE.GENERAL.DEVICE_NAME");

    std::array<std::uint8_t, MacAddress::length> master{};
    const std::vector<std::uint8_t>& masterValue = valueOf(parameters, "NODE.GENERAL.DOMAIN_MASTER_MAC_ADDR");
    // At most six bytes are copied: a shorter value leaves the remaining bytes zero, and a longer
    // one is cut to six.
    std::copy_n(masterValue.begin(), std::min(masterValue.size(), master.size()), master.begin());
    observation.domainMaster = MacAddress(master);

    const std::vector<std::uint8_t>& localMacs = valueOf(parameters, "BFT.GENERAL.LOCAL_MACS");
    std::set<MacAddress> bridged;
    // Only whole six-byte groups are read, so a 14-byte value gives two addresses and its last two
    // bytes are ignored; the set drops repeats.
    for (std::size_t offset = 0; offset + MacAddress::length <= localMacs.size(); offset += MacAddress::length)
        bridged.insert(macAt(localMacs, offset));
    observation.bridged = std::move(bridged);

    if (const std::optional<ByteView> address = fourBytesOf(parameters, "TCPIP.IPV4.IP_ADDRESS"))
        std::memcpy(&observation.ipv4Address, address->data(), address->size());
    if (const std::optional<ByteView> features = fourBytesOf(parameters, "NELVIK.GENERAL.FEATURES"))
        observation.features = features->u32le(0).value_or(0);

    const std::vector<std::uint8_t>& macs = valueOf(parameters, "DIDMNG.GENERAL.MACS");
    const std::vector<std::uint8_t>& tx = valueOf(parameters, "DIDMNG.GENERAL.TX_BPS");
    const std::vector<std::uint8_t>& rx = valueOf(parameters, "DIDMNG.GENERAL.RX_BPS");
    // The three lists are paired by position, and only as many entries are used as the shortest
    // list holds: 18 bytes of MACs (3), 8 bytes of TX (2) and 12 bytes of RX (3) give 2 peers.
    const std::size_t peers = std::min({macs.size() / 6, tx.size() / 4, rx.size() / 4});
    // The map is rebuilt on every confirm, so peers that are no longer reported drop out.
    observation.rates.clear();
    for (std::size_t j = 0; j < peers; ++j) {
        const MacAddress peer = macAt(macs, 6 * j);
        // Zero addresses and the device itself are skipped, so a device never holds a rate to
        // itself.
        if (peer.isZero() || peer == device)
            continue;
        RateEntry& entry = observation.rates[peer];
        entry.txRaw = bpsToMbps(tx, j);
        entry.rxRaw = bpsToMbps(rx, j);
        // Raw figures are scaled by 0.75 / 0.45, so a raw 90 Mbit/s gives a rate of 150.
        entry.txRate = entry.txRaw * 0.75 / 0.45;
        entry.rxRate = entry.rxRaw * 0.75 / 0.45;
        // Only a local device's confirm requests reads of its peers. This handler never sets local
        // itself, so a peer's own confirm leads to no further reads unless something else marked
        // that peer local.
        if (!observation.local)
            continue;
        GhnObservation* peerObservation = ghnObservationFor(*adapter, peer);
        if (peerObservation != nullptr && !peerObservation->readRequested) {
            peerObservation->readRequested = true;
            sendLcmpRead(interfaceAddress, peer);
        }
    }
    // Called after the rate map is filled, because for a remote device storeGhnRecords looks its
    // rates up in the local observations' maps.
    storeGhnRecords(interfaceAddress, *adapter, device, observation);
    flushChanges(false);
}

// Collects, across all adapters, devices that are local and had a read sent but no confirm yet;
// the set holds each device once even if several adapters saw it.
std::set<MacAddress> CVeskMonitor::unansweredGhnReads() const
{
    std::set<MacAddress> devices;
    for (const auto& [adapterMac, adapter] : adapters) {
        for (const auto& [device, observation] : adapter.ghnObservations) {
            if (observation.local && observation.readRequested && !observation.readAnswered)
                devices.insert(device);
        }
    }
    return devices;
}

void CVeskMonitor::storeGhnRecords(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device,
                                   const GhnObservation& observation)
{
    // Shared by the local and remote branches so that both kinds of record get the same six fields
    // from the observation.
    auto copyInfo = [&](DeviceInfo& info) {
        assign(info.firmwareVersion, observation.firmwareVersion);
        assign(info.product, observation.product);
        assign(info.userDeviceName, observation.userDeviceName);
        assign(info.ipv4Address, observation.ipv4Address);
        assign(info.features, observation.features);
        assign(info.bridged, observation.bridged);
    };
    if (observation.local) {
        // A device known only from its coexistence announcement may take its time to answer a read.
        const int counter = observation.discoveryAnswered ? 0 : -12 * static_cast<int>(1000 / settings.tickMs);
        LocalPresence* local = findOrAddLocal(adapterMac, adapter, device, Technology::spirit, true, counter);
        // findOrAddLocal may decline to add the device, in which case nothing is stored.
        if (local == nullptr)
            return;
        copyInfo(local->record->info);
        assign(local->record->networkMaster, observation.domainMaster);
        return;
    }
    // A remote device goes under the first local observation whose rate map lists it, using that
    // local's rate entry; a remote device listed by no local observation is not stored.
    for (const auto& [mac, candidate] : adapter.ghnObservations) {
        if (!candidate.local)
            continue;
        auto rate = candidate.rates.find(device);
        if (rate == candidate.rates.end())
            continue;
        auto presence = adapter.localPresence.find(mac);
        if (presence == adapter.localPresence.end())
            return;
        RemoteDeviceRecord* remote = findOrAddRemote(presence->second, device, Technology::spirit, true);
        if (remote == nullptr)
            return;
        copyInfo(remote->info);
        assign(remote->rates.txRate, rate->second.txRate);
        assign(remote->rates.rxRate, rate->second.rxRate);
        assign(remote->rates.txRaw, rate->second.txRaw);
        assign(remote->rates.rxRaw, rate->second.rxRaw);
        // The remote record also keeps this observation's whole rate map as its pair rates, and
        // pairRatesVersion is set to 0.
        assignRates(remote->pairRates, std::make_shared<const RateMap>(observation.rates));
        remote->pairRatesVersion = 0;
        return;
    }
}
