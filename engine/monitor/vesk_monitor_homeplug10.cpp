// How CVeskMonitor records HomePlug 1.0 (Int51, Turbo) devices and Verev audio devices. These
// answers go straight into the device records.

#include "engine/monitor/vesk_monitor.h"

#include "common/logging.h"
#include "engine/messages/frame_fields.h"
#include "engine/messages/technology.h"
#include "engine/monitor/product_text.h"
#include "engine/packet/mac_text.h"

#include <algorithm>
#include <cstring>

namespace {

// Six bytes at offset 6, the Ethernet source field; a short frame gives a default MacAddress.
MacAddress senderOf(const IPacket& frame)
{
    return FrameFields::macAt(frame, 6).value_or(MacAddress());
}

// Int51 rate figure to Mbit/s.
double int51Rate(double raw)
{
    // Linear: raw 10 gives 10 * 1.14345 - 0.12979 ≈ 11.30 Mbit/s. onInt51NetStatConfirm passes the
    // station figure divided by 42.
    return raw * 1.1434511434511434 - 0.12978912978912938;
}

// Turbo channel capacity (in the device's units per 42 bytes) to Mbit/s, piecewise linear.
double turboRate(double x)
{
    constexpr double firstBreak = 6.357142857142858;
    constexpr double secondBreak = 12.357142857142858;
    constexpr double lastSpan = 54.59523809523809;
    // Three linear pieces that meet without jumps. Up to 6, x maps to itself; from 6 to about
    // 12.36 it rises to 14; beyond that, each further 54.6 adds 71. So x = 9 gives about 9.78, and
    // x ≈ 66.95 gives 85.
    if (x <= 6.0)
        return x;
    if (x <= secondBreak)
        return (x - 6.0) / firstBreak * 8.0 + 6.0;
    return (x - secondBreak) / lastSpan * 71.0 + 14.0;
}

// Returns the existing entry, adds a new one only while the map holds fewer than `limit` entries,
// and returns null when the map is full, so every caller has to check for null.
Hp10StationEntry* stationEntry(AdapterRecord& adapter, const MacAddress& station, std::size_t limit)
{
    auto found = adapter.hp10Stations.find(station);
    if (found != adapter.hp10Stations.end())
        return &found->second;
    if (adapter.hp10Stations.size() >= limit)
        return nullptr;
    return &adapter.hp10Stations[station];
}

} // namespace

// Only records that the sender answered the statistics request. onTurboChannelCapacitiesConfirm
// needs this flag (or remoteTurbo) before it accepts the sender as a remote, so this answer has to
// arrive first.
void CVeskMonitor::onParamsAndStatsConfirm(const MacAddress& interfaceAddress, const IPacket& frame)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = senderOf(frame);
    developerLog("[vesk] RX StatRsp %s\n", macText(device).c_str());
    if (Hp10StationEntry* entry = stationEntry(*adapter, device, maxDevicesPerAdapter))
        entry->answeredStatistics = true;
}

void CVeskMonitor::onInt51NetStatConfirm(const MacAddress& interfaceAddress, const IPacket& frame)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = senderOf(frame);
    developerLog("[vesk] RX Int51 NetStat %s\n", macText(device).c_str());
    // hp10Seen is set even if findOrAddLocal declines the device.
    adapter->hp10Seen = true;
    LocalPresence* local = findOrAddLocal(interfaceAddress, *adapter, device, Technology::int51, true, 0);
    std::vector<HomePlugMMEs::Int51NetStat::Station> stations;
    // With no local record or an unreadable station list, the loop is skipped but flushChanges
    // still runs.
    if (local != nullptr && HomePlugMMEs::Int51NetStat::readStations(frame, stations)) {
        for (const auto& station : stations) {
            // A device is not its own remote, whatever its station list says.
            if (station.address.isZero() || station.address == device)
                continue;
            // Flagged stations are marked notAMember and get no remote record.
            if (station.flagged) {
                if (Hp10StationEntry* entry = stationEntry(*adapter, station.address, maxDevicesPerAdapter))
                    entry->notAMember = true;
                continue;
            }
            auto known = adapter->hp10Stations.find(station.address);
            // A station described earlier as a remote turbo device is created with turbo
            // technology. Any other station starts as unknown and becomes int51 just below, while
            // an existing record keeps whatever technology it already has.
            const bool remoteTurbo = known != adapter->hp10Stations.end() && known->second.remoteTurbo;
            RemoteDeviceRecord* remote =
                findOrAddRemote(*local, station.address, remoteTurbo ? Technology::turbo : Technology::unknown, true);
            if (remote == nullptr)
                continue;
            if (remote->info.technology == Technology::unknown)
                assign(remote->info.technology, Technology::int51);
            // Example: figure 420 gives raw 10 and a rate of about 11.30.
            const double raw = station.rateFigure / 42.0;
            assign(remote->rates.txRate, int51Rate(raw));
            assign(remote->rates.txRaw, raw);
        }
    }
    flushChanges(false);
}

void CVeskMonitor::onTurboDeviceDescriptionConfirm(const MacAddress& interfaceAddress, const IPacket& frame)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    HomePlugMMEs::TurboDeviceDescription::Description description;
    if (!HomePlugMMEs::TurboDeviceDescription::readDescription(frame, description))
        return;
    const MacAddress device = senderOf(frame);
    const std::string deviceText = macText(device);
    const std::string product = joinedProductText(description.first, description.second);
    // The product goes to the first local presence whose remoteCounters already holds the device.
    // The station entry is also marked remoteTurbo, so later station lists and capacity answers
    // create the device as turbo.
    if (description.speaksForRemote) {
        developerLog("[vesk] RX Turbo DevDsc R %s: %s %s\n", deviceText.c_str(), description.first.c_str(),
                     description.second.c_str());
        for (auto& [localMac, presence] : adapter->localPresence) {
            if (presence.remoteCounters.count(device) == 0)
                continue;
            if (RemoteDeviceRecord* remote = findOrAddRemote(presence, device, Technology::turbo, true))
                assign(remote->info.product, product);
            break;
        }
        if (Hp10StationEntry* entry = stationEntry(*adapter, device, maxDevicesPerAdapter))
            entry->remoteTurbo = true;
    } else {
        developerLog("[vesk] RX Turbo DevDsc L %s: %s %s\n", deviceText.c_str(), description.first.c_str(),
                     description.second.c_str());
        // A local description marks hp10Seen and creates or updates the local record with the
        // joined product text.
        adapter->hp10Seen = true;
        if (LocalPresence* local = findOrAddLocal(interfaceAddress, *adapter, device, Technology::turbo, true, 0))
            assign(local->record->info.product, product);
    }
    flushChanges(false);
}

void CVeskMonitor::onTurboChannelCapacitiesConfirm(const MacAddress& interfaceAddress, const IPacket& frame)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    const MacAddress device = senderOf(frame);
    // Capacity answers are used only from devices that already have a local presence on this
    // adapter.
    auto local = adapter->localPresence.find(device);
    if (local == adapter->localPresence.end())
        return;
    developerLog("[vesk] RX Turbo ChannelCapacitiesTx %s\n", macText(device).c_str());
    std::vector<HomePlugMMEs::TurboChannelCapacities::Capacity> capacities;
    HomePlugMMEs::TurboChannelCapacities::readCapacities(frame, capacities);
    for (const auto& capacity : capacities) {
        if (capacity.address == device)
            continue;
        Hp10StationEntry* entry = stationEntry(*adapter, capacity.address, maxDevicesPerAdapter);
        if (entry == nullptr)
            continue;
        // A station is accepted as a remote only if it answered the statistics request or was
        // described as a remote turbo device; otherwise it is marked notAMember and skipped.
        if (!entry->answeredStatistics && !entry->remoteTurbo) {
            entry->notAMember = true;
            continue;
        }
        RemoteDeviceRecord* remote = findOrAddRemote(
            local->second, capacity.address, entry->remoteTurbo ? Technology::turbo : Technology::unknown, true);
        if (remote == nullptr)
            continue;
        if (remote->info.technology == Technology::unknown)
            assign(remote->info.technology, Technology::int51);
        // Example: figure 420 gives 420 * 8 / 336 = 10 as raw, and turboRate(10) ≈ 11.03 Mbit/s as
        // the rate.
        const double x = capacity.figure * 8.0 / 336.0;
        assign(remote->rates.txRaw, x);
        assign(remote->rates.txRate, turboRate(x));
    }
    flushChanges(false);
}

void CVeskMonitor::onVerevHello(const MacAddress& interfaceAddress, const IPacket& frame)
{
    AdapterRecord* adapter = adapterFor(interfaceAddress);
    if (adapter == nullptr)
        return;
    Verev::Hello hello;
    if (!Verev::readHello(frame, hello))
        return;
    const MacAddress device = senderOf(frame);
    developerLog("[vesk] RX Verev Hello %s\n", macText(device).c_str());
    // The dotted decimal text of the four hello address bytes, used in both URLs.
    const std::string address = std::to_string(hello.sourceIp[0]) + "." + std::to_string(hello.sourceIp[1]) + "." +
                                std::to_string(hello.sourceIp[2]) + "." + std::to_string(hello.sourceIp[3]);
    AudioDeviceRecord fresh;
    fresh.adapterMac = interfaceAddress;
    fresh.deviceMac = device;
    std::memcpy(&fresh.ipv4Address, hello.sourceIp.data(), hello.sourceIp.size());
    fresh.webFlag = hello.webFlag;
    fresh.secondFlag = hello.secondFlag;
    fresh.baseUrl = "http://" + address + "/";
    // The service URL is built only when webFlag is nonzero. Port 80 adds no suffix, any other
    // port adds a colon and the number, and the path follows directly; otherwise serviceUrl keeps
    // its default.
    if (hello.webFlag != 0)
        fresh.serviceUrl =
            "http://" + address + (hello.port != 80 ? ":" + std::to_string(hello.port) : std::string()) + hello.path;

    auto found = adapter->audioPresence.find(device);
    if (found != adapter->audioPresence.end()) {
        AudioDeviceRecord& record = *found->second.record;
        // The stored record is replaced, and changed is set, only when some field differs. Either
        // way the vanish counter goes back to 0, since a hello has just arrived.
        if (record.adapterMac != fresh.adapterMac || record.deviceMac != fresh.deviceMac ||
            record.ipv4Address != fresh.ipv4Address || record.webFlag != fresh.webFlag ||
            record.secondFlag != fresh.secondFlag || record.baseUrl != fresh.baseUrl ||
            record.serviceUrl != fresh.serviceUrl) {
            record = fresh;
            changed = true;
        }
        found->second.vanishCounter = 0;
    } else if (adapter->audioPresence.size() < maxDevicesPerAdapter) {
        changed = true;
        developerLog("[vesk] ++ audio device found: %s\n", macText(device).c_str());
        auto position = std::find_if(audios.begin(), audios.end(), [&](const AudioDeviceRecord& record) {
            return interfaceAddress < record.adapterMac || device < record.deviceMac;
        });
        AudioPresence& presence = adapter->audioPresence[device];
        // The presence holds a pointer to the element just inserted into audios rather than a
        // copy, and the update branch above writes through that pointer.
        presence.record = &*audios.insert(position, fresh);
        presence.vanishCounter = 0;
    }
    flushChanges(false);
}
