/*
 * Runs the monitor's tick cycle. At each tick start it syncs the set of local interfaces, counts
 * down and drops devices not seen, ages observed attributes, resets the per-tick candidate
 * counters and reports changes. It then sends queued frames in bursts until the tick ends. Answers
 * arrive through the dispatchers attached to it and land in per-interface observations and
 * candidates, which rebuildRecords turns into the local and remote records in `locals`. Removal
 * goes through destroyLocal and destroyAudio because presences hold raw pointers into those lists.
 * Any record change sets `changed`, which flushChanges reports to the observer; an observer answer
 * of true finishes the monitor.
 */
#include "engine/monitor/vesk_monitor.h"

#include "common/logging.h"
#include "engine/messages/technology.h"
#include "engine/monitor/monitor_mask.h"
#include "engine/packet/mac_text.h"

#include <algorithm>

namespace {

// The settings the cycle arithmetic can work with: a tick of at least 1 ms, and bursts no longer
// than four ticks (the burst divisor would otherwise be 0).
VeskMonitorSettings usableSettings(VeskMonitorSettings settings)
{
    settings.tickMs = std::max<std::uint32_t>(settings.tickMs, 1);
    // Example: with a 1000 ms tick, a burst of 0 becomes 1 ms and a burst of 10000 ms becomes 4000
    // ms.
    settings.burstMs = std::clamp<std::uint32_t>(settings.burstMs, 1, settings.tickMs * 4);
    return settings;
}

} // namespace

// Every later use of `settings` sees the normalized tick and burst lengths, so run never takes a
// remainder by a zero tick.
CVeskMonitor::CVeskMonitor(const VeskMonitorSettings& monitorSettings) : settings(usableSettings(monitorSettings)) {}

CVeskMonitor::~CVeskMonitor()
{
    // Goes through removeAdapter so each adapter's local and audio records leave their lists and
    // the remote count drops, just as when an interface disappears.
    while (!adapters.empty())
        removeAdapter(adapters.begin());
}

void CVeskMonitor::attachDispatchers()
{
    // Each dispatcher base of this monitor is chained only when its mask road is on; the
    // static_cast picks that base's subobject. The packet waiter is always added.
    if (hasMask(MonitorMask::homePlug10))
        chain.addDispatcher(static_cast<HomePlugMMEs::CDispatcher*>(this));
    if (hasMask(MonitorMask::homePlugAv))
        chain.addDispatcher(static_cast<HomePlugAvMMEs::CReassemblingDispatcher*>(this));
    if (hasMask(MonitorMask::spirit))
        chain.addDispatcher(static_cast<GhnMMs::CDispatcher*>(this));
    if (hasMask(MonitorMask::verev))
        chain.addDispatcher(static_cast<Verev::CDispatcher*>(this));
    chain.addWaiter(static_cast<IPacketWaiter*>(this));
}

std::uint32_t CVeskMonitor::run()
{
    // Once finished, every call returns 0 and does no work.
    if (finished)
        return 0;
    // A phase of 0 marks a tick start. Interfaces are synced before devices are counted down,
    // observations are aged (and possibly rebuilt) before the forced report, and candidate
    // counters are reset before scheduleAdapters runs.
    if (phaseMs == 0) {
        updateAdapters(settings.packetInterface->localAddresses());
        dropVanished();
        ageObservations();
        tickCandidates();
        flushChanges(true);
        // The observer may end the monitor during the forced report, in which case nothing is
        // scheduled.
        if (finished)
            return 0;
        scheduleAdapters();
    }
    const bool framesLeft = sendBurst();
    // A monitor that has just completed wants no further wait.
    if (finished)
        return 0;
    // Example with a 1000 ms tick and 100 ms bursts: calls at phases 0, 100 and 200 find frames
    // left and wait 100 ms. If the burst at phase 300 empties the queue, the wait is 700 ms and
    // the phase wraps to 0, so the next call starts a tick.
    const std::uint32_t delay = framesLeft ? settings.burstMs : settings.tickMs - phaseMs;
    phaseMs = (phaseMs + delay) % settings.tickMs;
    return delay;
}

bool CVeskMonitor::notifyObserver(bool forced)
{
    // True only when an observer is set and it answers true; flushChanges then finishes the
    // monitor.
    return settings.observer != nullptr && settings.observer->onMonitorChanged(forced);
}

void CVeskMonitor::updateAdapters(const std::set<MacAddress>& addresses)
{
    for (const MacAddress& address : addresses) {
        // Zero addresses never get a record.
        if (address.isZero() || adapters.count(address) != 0)
            continue;
        adapters.emplace(address, AdapterRecord{});
        developerLog("[vesk] ## adapter added: %s\n", macText(address).c_str());
    }
    for (auto it = adapters.begin(); it != adapters.end();) {
        // `next` is taken before removeAdapter erases the current entry, which invalidates `it`.
        auto next = std::next(it);
        if (addresses.count(it->first) == 0)
            removeAdapter(it);
        it = next;
    }
}

void CVeskMonitor::removeAdapter(Adapters::iterator adapter)
{
    // The records are destroyed before the adapter is erased, because its presences point into
    // `locals` and `audios`. Each removal sets `changed` so the observer hears of the loss.
    for (auto& [mac, presence] : adapter->second.localPresence) {
        destroyLocal(presence.record);
        changed = true;
    }
    for (auto& [mac, presence] : adapter->second.audioPresence) {
        destroyAudio(presence.record);
        changed = true;
    }
    developerLog("[vesk] ## adapter removed: %s\n", macText(adapter->first).c_str());
    adapters.erase(adapter);
}

void CVeskMonitor::dropVanished()
{
    for (auto& [adapterMac, adapter] : adapters) {
        for (auto local = adapter.localPresence.begin(); local != adapter.localPresence.end();) {
            LocalPresence& presence = local->second;
            // Counters count ticks without a sighting, and findOrAddLocal resets them when the
            // device is seen. With localVanishTicks 3 and a sighting that set 0, the third tick
            // without another sighting removes the device.
            if (++presence.vanishCounter == settings.localVanishTicks) {
                developerLog("[vesk] -- local device vanished: %s\n", macText(local->first).c_str());
                destroyLocal(presence.record);
                local = adapter.localPresence.erase(local);
                changed = true;
                // The remotes went with the local record, so their counters are not walked.
                continue;
            }
            for (auto remote = presence.remoteCounters.begin(); remote != presence.remoteCounters.end();) {
                if (++remote->second != settings.remoteVanishTicks) {
                    ++remote;
                    continue;
                }
                developerLog("[vesk] -- remote device vanished: %s\n", macText(remote->first).c_str());
                // erase returns 0 or 1, keeping the total remote count in step with the records
                // actually removed.
                remoteRecords -= presence.record->remotes.erase(remote->first);
                remote = presence.remoteCounters.erase(remote);
                changed = true;
            }
            ++local;
        }
        for (auto audio = adapter.audioPresence.begin(); audio != adapter.audioPresence.end();) {
            if (++audio->second.vanishCounter != settings.audioVanishTicks) {
                ++audio;
                continue;
            }
            developerLog("[vesk] -- audio device vanished: %s\n", macText(audio->first).c_str());
            destroyAudio(audio->second.record);
            audio = adapter.audioPresence.erase(audio);
            changed = true;
        }
    }
}

void CVeskMonitor::ageObservations()
{
    for (auto& [adapterMac, adapter] : adapters) {
        bool expired = false;
        for (auto& [mac, observation] : adapter.observations) {
            bool counting = false;
            // An attribute below the expiry age grows older. One at exactly the expiry age is
            // forgotten, which makes its age unknown, so neither branch touches it again. With
            // expiryTicks 5, a value stored at age 0 reaches 5 after five ticks and is forgotten
            // on the sixth.
            observation.forEachAttribute([&](auto& attribute) {
                if (attribute.age < settings.expiryTicks) {
                    ++attribute.age;
                    counting = true;
                } else if (attribute.age == settings.expiryTicks) {
                    attribute.forget();
                    expired = true;
                }
            });
            // An observation is dead when no attribute is still counting, that is, each one is
            // unknown or was forgotten this tick.
            observation.dead = !counting;
        }
        // A rebuild carries forgotten values, reset to their defaults, into the records. It also
        // applies the changes deferred by observationChanged, with `pendingSeen` telling whether
        // any of them came from a sighting.
        if (expired || adapter.pendingUpdate) {
            rebuildRecords(adapterMac, adapter, adapter.pendingSeen);
            adapter.pendingUpdate = false;
            adapter.pendingSeen = false;
        }
    }
}

AdapterRecord* CVeskMonitor::adapterFor(const MacAddress& interfaceAddress)
{
    auto it = adapters.find(interfaceAddress);
    // nullptr for an interface without a record.
    return it == adapters.end() ? nullptr : &it->second;
}

ObservationRecord* CVeskMonitor::observationFor(AdapterRecord& adapter, const MacAddress& device)
{
    auto it = adapter.observations.find(device);
    if (it != adapter.observations.end())
        return &it->second;
    // The limit is checked only before creating, so known devices are still found when the table
    // is full. The refusal line counts against this tick's trace budget.
    if (adapter.observations.size() >= maxDevicesPerAdapter) {
        if (traceAllowed(adapter))
            developerLog("[vesk] !! observation limit reached, ignoring %s\n", macText(device).c_str());
        return nullptr;
    }
    ObservationRecord& observation = adapter.observations[device];
    // A device that first answered only broadcasts is promoted here: what its candidate entry
    // recorded seeds the new observation, and the entry leaves the table, though `candidateOrder`
    // may still name it.
    auto candidate = adapter.candidates.find(device);
    if (candidate != adapter.candidates.end()) {
        const StationCandidate& said = candidate->second;
        // An empty firmware string is not stored, so that attribute stays unknown.
        if (!said.firmwareVersion.empty())
            observation.firmwareVersion.store(said.firmwareVersion);
        observation.technology = said.technology;
        observation.local = said.local;
        if (said.deviceAttribute)
            observation.deviceAttribute.store(*said.deviceAttribute);
        observation.networkInfoRequested = said.networkInfoRequested;
        adapter.candidates.erase(candidate);
    }
    return &observation;
}

StationCandidate& CVeskMonitor::candidateFor(AdapterRecord& adapter, const MacAddress& device)
{
    auto found = adapter.candidates.find(device);
    if (found != adapter.candidates.end())
        return found->second;
    // Oldest entries are evicted until there is room. Popping a name whose candidate is already
    // gone erases nothing but still shortens the list, and the loop stops if the list runs empty.
    while (adapter.candidates.size() >= maxCandidatesPerAdapter && !adapter.candidateOrder.empty()) {
        adapter.candidates.erase(adapter.candidateOrder.front());
        adapter.candidateOrder.pop_front();
    }
    // The order list may still name candidates that became observations; it never outgrows the table twice.
    if (adapter.candidateOrder.size() >= 2 * maxCandidatesPerAdapter) {
        // With a limit of 100, once the order list holds 200 names it is rebuilt from the names
        // still in the table, keeping their order.
        std::deque<MacAddress> present;
        for (const MacAddress& mac : adapter.candidateOrder)
            if (adapter.candidates.count(mac) != 0)
                present.push_back(mac);
        adapter.candidateOrder.swap(present);
    }
    adapter.candidateOrder.push_back(device);
    // operator[] creates a default entry: empty firmware, technology 0, age 0.
    return adapter.candidates[device];
}

bool CVeskMonitor::traceAllowed(AdapterRecord& adapter)
{
    // Allows tracedCandidateLines lines per adapter and tick. Refusals are only counted, and
    // tickCandidates reports their number once and resets both counts.
    if (adapter.candidateLines < tracedCandidateLines) {
        ++adapter.candidateLines;
        return true;
    }
    ++adapter.suppressedLines;
    return false;
}

void CVeskMonitor::tickCandidates()
{
    for (auto& [adapterMac, adapter] : adapters) {
        // Candidate ages grow by one each tick. This loop also starts the per-tick trace and
        // request budgets afresh, which is why run calls it before scheduling.
        for (auto& entry : adapter.candidates)
            ++entry.second.ageTicks;
        if (adapter.suppressedLines > 0)
            developerLog("[vesk] !! %zu similar lines suppressed on %s (stations that answered only broadcasts: %zu)\n",
                         adapter.suppressedLines, macText(adapterMac).c_str(), adapter.candidates.size());
        adapter.candidateLines = 0;
        adapter.suppressedLines = 0;
        adapter.candidateRequests = 0;
    }
}

GhnObservation* CVeskMonitor::ghnObservationFor(AdapterRecord& adapter, const MacAddress& device)
{
    auto it = adapter.ghnObservations.find(device);
    if (it != adapter.ghnObservations.end())
        return &it->second;
    // Same limit rule as observationFor, but with no candidate promotion.
    if (adapter.ghnObservations.size() >= maxDevicesPerAdapter) {
        if (traceAllowed(adapter))
            developerLog("[vesk] !! G.hn observation limit reached, ignoring %s\n", macText(device).c_str());
        return nullptr;
    }
    return &adapter.ghnObservations[device];
}

LocalPresence* CVeskMonitor::findOrAddLocal(const MacAddress& adapterMac, AdapterRecord& adapter,
                                            const MacAddress& device, int technology, bool seen, int counter)
{
    auto found = adapter.localPresence.find(device);
    if (found != adapter.localPresence.end()) {
        LocalPresence& presence = found->second;
        // A lookup without a sighting leaves the vanish countdown as it is.
        if (seen)
            presence.vanishCounter = counter;
        // Technology 0 never overwrites a known technology.
        if (technology != 0 && technology != presence.record->info.technology) {
            presence.record->info.technology = technology;
            changed = true;
        }
        return &presence;
    }
    // This refusal is logged every time, outside the per-tick trace budget.
    if (adapter.localPresence.size() >= maxDevicesPerAdapter) {
        developerLog("[vesk] !! local device limit reached, ignoring %s\n", macText(device).c_str());
        return nullptr;
    }
    changed = true;
    developerLog("[vesk] ++ local device found: %s [%d]\n", macText(device).c_str(), counter);
    // The new record goes before the first record whose adapter address or device address is
    // greater than the new one's, or at the end. `presence.record` then keeps pointing at this
    // list element until destroyLocal removes it.
    auto position = std::find_if(locals.begin(), locals.end(), [&](const LocalDeviceRecord& record) {
        return adapterMac < record.adapterMac || device < record.info.mac;
    });
    LocalDeviceRecord& record = *locals.emplace(position);
    record.info.mac = device;
    record.info.technology = technology;
    record.info.topology = Topology::local;
    record.adapterMac = adapterMac;
    LocalPresence& presence = adapter.localPresence[device];
    presence.vanishCounter = counter;
    presence.record = &record;
    return &presence;
}

RemoteDeviceRecord* CVeskMonitor::findOrAddRemote(LocalPresence& local, const MacAddress& device, int technology,
                                                  bool seen)
{
    auto& remotes = local.record->remotes;
    // One lower_bound serves both the lookup and the insertion hint.
    auto position = remotes.lower_bound(device);
    RemoteDeviceRecord* record = nullptr;
    if (position != remotes.end() && position->first == device) {
        record = &position->second;
        if (technology != 0 && technology != record->info.technology) {
            record->info.technology = technology;
            changed = true;
        }
    } else {
        // Two limits apply: one per local device, and one across all locals through
        // `remoteRecords`, which destroyLocal and dropVanished lower.
        if (remotes.size() >= maxRemotesPerLocal || remoteRecords >= maxRemoteRecords) {
            developerLog("[vesk] !! remote device limit reached, ignoring %s\n", macText(device).c_str());
            return nullptr;
        }
        record = &remotes.emplace_hint(position, device, RemoteDeviceRecord{})->second;
        ++remoteRecords;
        record->info.mac = device;
        record->info.technology = technology;
        record->info.topology = Topology::remote;
        changed = true;
        developerLog("[vesk] ++ remote device found: %s\n", macText(device).c_str());
    }
    // Only a sighting creates or resets the vanish counter, so a remote added without one is not
    // counted down by dropVanished until it is seen.
    if (seen)
        local.remoteCounters[device] = 0;
    return record;
}

void CVeskMonitor::destroyLocal(LocalDeviceRecord* record)
{
    // The remotes go with the record, so the total is lowered first, while the map can still be
    // read.
    remoteRecords -= record->remotes.size();
    // Matches by address, so only the element the presence pointed to is removed, even if another
    // element holds equal data.
    locals.remove_if([&](const LocalDeviceRecord& candidate) { return &candidate == record; });
}

void CVeskMonitor::destroyAudio(AudioDeviceRecord* record)
{
    audios.remove_if([&](const AudioDeviceRecord& candidate) { return &candidate == record; });
}

void CVeskMonitor::copyObservedInfo(DeviceInfo& info, const ObservationRecord& observation)
{
    // Only the eight attributes common to local and remote records are copied here. Bridged sets,
    // network fields and rates are copied by rebuildRecords according to the record's role.
    assign(info.firmwareVersion, observation.firmwareVersion.value);
    assign(info.product, observation.product.value);
    assign(info.userDeviceName, observation.userDeviceName.value);
    assign(info.userNetworkName, observation.userNetworkName.value);
    assign(info.versionSuffix, observation.versionSuffix.value);
    assign(info.tei, observation.tei.value);
    assign(info.ethernet, observation.ethernet.value);
    assign(info.deviceAttribute, observation.deviceAttribute.value);
}

void CVeskMonitor::rebuildRecords(const MacAddress& adapterMac, AdapterRecord& adapter, bool seen)
{
    for (const auto& [mac, observation] : adapter.observations) {
        // Only devices that answered as local and have a known technology get a local record; any
        // others appear, if at all, as remotes of one.
        if (!observation.local || observation.technology == Technology::unknown)
            continue;
        LocalPresence* local = findOrAddLocal(adapterMac, adapter, mac, observation.technology, seen, 0);
        if (local == nullptr)
            continue;
        LocalDeviceRecord& record = *local->record;
        copyObservedInfo(record.info, observation);
        assign(record.info.bridged, observation.bridged.value);
        assign(record.networkMaster, observation.networkMaster.value);
        assign(record.networkId, observation.networkId.value);
        assign(record.shortNetworkId, observation.shortNetworkId.value);
        // A station becomes a remote only once it has its own observation with a known technology,
        // which then supplies its info.
        for (const MacAddress& station : observation.stations) {
            auto peer = adapter.observations.find(station);
            // A device is not its own remote, whatever its station list says.
            if (station == mac || peer == adapter.observations.end() || peer->second.technology == Technology::unknown)
                continue;
            RemoteDeviceRecord* remote = findOrAddRemote(*local, station, peer->second.technology, seen);
            if (remote == nullptr)
                continue;
            const RateMap& localRates = ratesOf(observation.rates.value);
            auto rate = localRates.find(station);
            // When the local rate map has no entry for the station, the remote's earlier rates are
            // kept.
            if (rate != localRates.end()) {
                assign(remote->rates.txRate, rate->second.txRate);
                assign(remote->rates.rxRate, rate->second.rxRate);
                assign(remote->rates.txRaw, rate->second.txRaw);
                assign(remote->rates.rxRaw, rate->second.rxRaw);
                assign(remote->rates.txCoupling, rate->second.txCoupling);
                assign(remote->rates.rxCoupling, rate->second.rxCoupling);
            }
            copyObservedInfo(remote->info, peer->second);
            // Aged::version changes on each store and forget, so an unchanged rate map is skipped
            // here without a deep compare.
            if (remote->pairRatesVersion != peer->second.rates.version) {
                assignRates(remote->pairRates, peer->second.rates.value);
                remote->pairRatesVersion = peer->second.rates.version;
            }
            assign(remote->info.bridged, peer->second.bridged.value);
        }
    }
}

void CVeskMonitor::assignRates(SharedRateMap& field, const SharedRateMap& value)
{
    // Same pointer means nothing to do. A new map with equal contents replaces the pointer without
    // raising `changed`, so a re-read that gives the same rates is not reported.
    if (field == value)
        return;
    if (ratesOf(field) != ratesOf(value))
        changed = true;
    field = value;
}

void CVeskMonitor::observationChanged(const MacAddress& adapterMac, AdapterRecord& adapter, bool seen)
{
    // Deferred updates wait for the next tick start in ageObservations. `pendingSeen` stays set
    // once any deferred change was a sighting.
    if (hasMask(MonitorMask::deferUpdates)) {
        adapter.pendingUpdate = true;
        if (seen)
            adapter.pendingSeen = true;
        return;
    }
    // Otherwise the records are rebuilt at once and reported with a forced flush.
    rebuildRecords(adapterMac, adapter, seen);
    flushChanges(true);
}

void CVeskMonitor::flushChanges(bool forced)
{
    // Unforced flushes are skipped while updates are deferred; the tick start flushes by force.
    if (!forced && hasMask(MonitorMask::deferUpdates))
        return;
    if (!changed)
        return;
    // `changed` is cleared whether or not the observer ends the monitor.
    if (notifyObserver(forced))
        finished = true;
    changed = false;
}

MacAddress CVeskMonitor::localManagementAddress() const
{
    // A zero target MAC means none was set, and thunderLocalManagementAddress is used instead.
    return settings.targetMac.isZero() ? thunderLocalManagementAddress : settings.targetMac;
}
