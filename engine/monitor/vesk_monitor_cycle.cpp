// The discovery cycle of CVeskMonitor: what each adapter sends at which step, and the paced
// sending of the queued frames.

#include "engine/monitor/vesk_monitor.h"

#include "common/logging.h"
#include "engine/messages/homeplugav/parameter_block_layout.h"
#include "engine/messages/technology.h"
#include "engine/monitor/monitor_mask.h"
#include "engine/packet/mac_text.h"

#include <algorithm>

using namespace HomePlugAvMMEs::ParameterBlock;

namespace {

// A cycle has twenty steps: each tick moves an adapter's step counter one on, and 19 wraps to 0.
constexpr int cycleSteps = 20;
// Step 11 sends only the HomePlug 1.0 status queries.
constexpr int statusQueryStep = 11;
// Step 15 forgets the cycle's findings and broadcasts again.
constexpr int rebroadcastStep = 15;
// Step 19 sends the second broadcasts and the follow-up requests to known devices.
constexpr int followUpStep = 19;

// The frame's raw bytes as a string, used as the key of an adapter's queuedFrames set, so that two
// frames with identical bytes count as the same request.
std::string frameBytes(const IPacket& frame)
{
    return std::string(reinterpret_cast<const char*>(frame.data()), frame.size());
}

} // namespace

void CVeskMonitor::scheduleAdapters()
{
    // Adapters found complete this tick; the monitor finishes when this count equals the number of
    // adapters.
    std::size_t complete = 0;
    const bool quick = hasMask(MonitorMask::quick);
    for (auto& [adapterMac, adapter] : adapters) {
        const int step = adapter.stepCounter;
        const bool draining = !adapter.sendQueue.empty();
        // Only adapters with a step of 0 or more are counted, and only when the mask asks to stop
        // on completion, so an adapter still at a negative step keeps the count below the adapter
        // count.
        if (hasMask(MonitorMask::stopWhenComplete) && step >= 0 && isComplete(adapter))
            ++complete;
        // A negative step, or quick mode on every tick, runs the whole cycle at once. Quick mode
        // also clears everything learned (clearAll), while a negative step keeps it. The second
        // broadcasts and status queries send nothing until HomePlug 1.0 has been seen on the
        // adapter.
        if (step < 0 || quick) {
            resetCycle(adapter, quick);
            sendBroadcasts(adapterMac, adapter);
            sendSecondBroadcasts(adapterMac, adapter);
            sendFollowUps(adapterMac, adapter);
            sendStatusQueries(adapterMac, adapter);
        } else if (step == statusQueryStep) {
            sendStatusQueries(adapterMac, adapter);
        } else if (step == rebroadcastStep) {
            // The full reset before the rebroadcast drops candidates, HomePlug 1.0 stations and
            // G.hn observations, so every device must answer again during the next cycle.
            resetCycle(adapter, true);
            sendBroadcasts(adapterMac, adapter);
        } else if (step == followUpStep) {
            sendSecondBroadcasts(adapterMac, adapter);
            sendFollowUps(adapterMac, adapter);
        }
        // For example, step -1 becomes 0, and step 19 becomes 0 again.
        adapter.stepCounter = (adapter.stepCounter + 1) % cycleSteps;
        // A queue still draining keeps its pace; fresh frames may only quicken it.
        const std::size_t quota = adapter.sendQueue.size() / burstDivisor() + 1;
        adapter.burstQuota = draining ? std::max(adapter.burstQuota, quota) : quota;
    }
    if (complete == adapters.size())
        finished = true;
}

// True when no observation still has an unknown attribute and no recently asked candidate is
// pending. An adapter with no observations and no candidates is complete at once.
bool CVeskMonitor::isComplete(const AdapterRecord& adapter) const
{
    for (const auto& entry : adapter.observations) {
        if (entry.second.hasUnknownAttribute())
            return false;
    }
    // A station whose network information was just asked for may still turn out to be a device; one that
    // has not answered for a few ticks holds nothing up (a host answering broadcasts from made-up
    // addresses would otherwise keep every discovery running to its limit).
    for (const auto& entry : adapter.candidates) {
        // A candidate stops holding up completion once its age reaches candidateWaitTicks (10),
        // even if it never answered.
        if (entry.second.networkInfoRequested && entry.second.ageTicks < candidateWaitTicks)
            return false;
    }
    return true;
}

// Always clears the per-cycle request markers and receive rates, so each cycle asks for network
// information, names and port data again. clearAll also forgets what kind of device each
// observation is, along with the stations, candidates and G.hn data.
void CVeskMonitor::resetCycle(AdapterRecord& adapter, bool clearAll)
{
    if (clearAll) {
        adapter.hp10Seen = false;
        adapter.hp10Stations.clear();
        adapter.ghnObservations.clear();
        adapter.candidates.clear();
        adapter.candidateOrder.clear();
    }
    for (auto it = adapter.observations.begin(); it != adapter.observations.end();) {
        ObservationRecord& observation = it->second;
        if (clearAll) {
            observation.local = false;
            observation.technology = Technology::unknown;
            observation.stations.clear();
        }
        observation.networkInfoRequested = false;
        observation.nameReadState = 0;
        observation.pantherPortState = 0;
        observation.receiveRates.clear();
        // Dead observations are erased only on a full reset. erase returns the next iterator,
        // which keeps the loop valid.
        if (clearAll && observation.dead)
            it = adapter.observations.erase(it);
        else
            ++it;
    }
}

void CVeskMonitor::sendBroadcasts(const MacAddress& adapterMac, AdapterRecord& adapter)
{
    // The flags marking the Magic requests as sent are cleared with each new round of broadcasts.
    adapter.readModDataMagicSent = false;
    adapter.getDeviceAttributesMagicSent = false;
    const std::string text = macText(adapterMac);
    // Points into `text`, which lives to the end of the function, so the pointer stays valid for
    // every log call below.
    const char* adapterText = text.c_str();
    if (hasMask(MonitorMask::int51)) {
        developerLog("[vesk] ## sending Int51 NetStat broadcast on %s\n", adapterText);
        queue(adapterMac, adapter, std::make_unique<HomePlugMMEs::Int51NetStat::CRequest>(broadcastMac, adapterMac));
    }
    if (hasMask(MonitorMask::turbo)) {
        developerLog("[vesk] ## sending Turbo DevDsc broadcast on %s\n", adapterText);
        queue(adapterMac, adapter,
              std::make_unique<HomePlugMMEs::TurboDeviceDescription::CRequest>(broadcastMac, adapterMac));
    }
    if (hasMask(MonitorMask::thunder)) {
        developerLog("[vesk] ## sending Thunder GetVersion broadcast on %s\n", adapterText);
        queue(adapterMac, adapter,
              std::make_unique<HomePlugAvMMEs::ThunderGetVersion::CRequest>(broadcastMac, adapterMac));
    }
    // Unlike the plain GetVersion broadcast above, this one is addressed to
    // localManagementAddress().
    if (hasMask(MonitorMask::thunderLocal)) {
        developerLog("[vesk] ## sending Thunder GetVersion special broadcast on %s\n", adapterText);
        queue(adapterMac, adapter,
              std::make_unique<HomePlugAvMMEs::ThunderGetVersion::CRequest>(localManagementAddress(), adapterMac));
    }
    if (hasMask(MonitorMask::sigma)) {
        developerLog("[vesk] ## sending Sigma Ping broadcast on %s\n", adapterText);
        queue(adapterMac, adapter, std::make_unique<HomePlugAvMMEs::SigmaPing::CRequest>(broadcastMac, adapterMac));
    }
    if (hasMask(MonitorMask::gigle)) {
        developerLog("[vesk] ## sending Gigle Discovery broadcast on %s\n", adapterText);
        queue(adapterMac, adapter,
              std::make_unique<HomePlugAvMMEs::GigleDiscovery::CRequest>(broadcastMac, adapterMac));
    }
    if (hasMask(MonitorMask::spirit)) {
        developerLog("[vesk] ## sending SpiritMacDiscover multicast on %s\n", adapterText);
        // G.hn discovery goes to the configured target when one is set, and otherwise to the
        // discovery multicast address.
        const MacAddress destination =
            settings.targetMac.isZero() ? GhnMMs::SpiritMacDiscover::multicastAddress : settings.targetMac;
        queue(adapterMac, adapter, std::make_unique<GhnMMs::SpiritMacDiscover::CRequest>(destination, adapterMac));
    }
}

void CVeskMonitor::sendSecondBroadcasts(const MacAddress& adapterMac, AdapterRecord& adapter)
{
    // Both HomePlug 1.0 and Verev broadcasts wait until HomePlug 1.0 has been seen on this
    // adapter.
    if (!adapter.hp10Seen)
        return;
    const std::string adapterText = macText(adapterMac);
    if (hasMask(MonitorMask::homePlug10)) {
        developerLog("[vesk] ## sending StatReq broadcast on %s\n", adapterText.c_str());
        queue(adapterMac, adapter, std::make_unique<HomePlugMMEs::ParamsAndStats::CRequest>(broadcastMac, adapterMac));
        developerLog("[vesk] ## sending Turbo ChannelCapacitiesTx broadcast on %s\n", adapterText.c_str());
        queue(adapterMac, adapter,
              std::make_unique<HomePlugMMEs::TurboChannelCapacities::CRequest>(broadcastMac, adapterMac));
    }
    if (hasMask(MonitorMask::verev)) {
        developerLog("[vesk] ## sending Verev WhoIsThere broadcast on %s\n", adapterText.c_str());
        queue(adapterMac, adapter,
              std::make_unique<Verev::CWhoIsThere>(broadcastMac, adapterMac, Verev::broadcastIpv4, Verev::anyIpv4));
    }
}

void CVeskMonitor::sendStatusQueries(const MacAddress& adapterMac, AdapterRecord& adapter)
{
    if (!adapter.hp10Seen || !hasMask(MonitorMask::homePlug10))
        return;
    // A station counts as known when it is one of the adapter's local devices, or a remote of any
    // of them. Each call searches every local presence in turn.
    auto isKnown = [&](const MacAddress& station) {
        if (adapter.localPresence.count(station) != 0)
            return true;
        for (const auto& entry : adapter.localPresence) {
            if (entry.second.remoteCounters.count(station) != 0)
                return true;
        }
        return false;
    };
    for (const auto& [station, entry] : adapter.hp10Stations) {
        // Unknown stations are queried only when at least one of their flags is set. Known ones
        // are covered by the remote-counter loop below or by their local presence.
        if (!entry.anyFlag() || isKnown(station))
            continue;
        developerLog("[vesk] ## sending StatReq to unknown device: %s\n", macText(station).c_str());
        queue(adapterMac, adapter, std::make_unique<HomePlugMMEs::ParamsAndStats::CRequest>(station, adapterMac));
    }
    for (const auto& [localMac, presence] : adapter.localPresence) {
        for (const auto& [remoteMac, counter] : presence.remoteCounters) {
            // A remote is queried once its counter reaches remoteQueryTicks (60 by default), for
            // example at 60 but not at 59.
            if (counter < settings.remoteQueryTicks)
                continue;
            developerLog("[vesk] ## sending StatReq to remote device: %s\n", macText(remoteMac).c_str());
            queue(adapterMac, adapter, std::make_unique<HomePlugMMEs::ParamsAndStats::CRequest>(remoteMac, adapterMac));
        }
    }
}

void CVeskMonitor::sendFollowUps(const MacAddress& adapterMac, AdapterRecord& adapter)
{
    // Collected first: a follow-up never changes the records, but the lists are not walked while
    // frames are being built.
    std::vector<std::pair<MacAddress, int>> devices;
    // Each local device comes first, followed by its remotes, each paired with the technology
    // recorded in its device info.
    for (const auto& [mac, presence] : adapter.localPresence) {
        devices.emplace_back(mac, presence.record->info.technology);
        for (const auto& [remoteMac, remote] : presence.record->remotes)
            devices.emplace_back(remoteMac, remote.info.technology);
    }
    for (const auto& [mac, technology] : devices)
        followUp(adapterMac, adapter, mac, technology);
}

void CVeskMonitor::followUp(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device,
                            int technology)
{
    // Only technologies whose values lie from thunder to sigma get follow-ups. Any value in that
    // range other than Thunder, Panther or Gigle is handled as Sigma by the default case.
    if (technology < Technology::thunder || technology > Technology::sigma)
        return;
    ObservationRecord* observation = observationFor(adapter, device);
    // When observationFor gives no observation, nothing is sent for the device.
    if (observation == nullptr)
        return;
    const bool quick = hasMask(MonitorMask::quick);
    const int refresh = settings.refreshTicks;
    const std::string deviceText = macText(device);
    switch (technology) {
    case Technology::thunder:
    case Technology::panther:
        // Quick mode skips the Thunder and Panther follow-ups entirely. The local management
        // address is never followed up, because only the device on the local segment answers it.
        if (!quick && device != thunderLocalManagementAddress)
            followUpThunder(adapterMac, adapter, device, technology, *observation);
        break;
    case Technology::gigle:
        // Gigle Info is asked for when the firmware version is due, or when the product is due
        // outside quick mode.
        if (observation->firmwareVersion.isDue(refresh) || (!quick && observation->product.isDue(refresh))) {
            developerLog("[vesk] TX sending Gigle Info %s\n", deviceText.c_str());
            queue(adapterMac, adapter, std::make_unique<HomePlugAvMMEs::GigleInfo::CRequest>(device, adapterMac));
        }
        if (!quick && (observation->tei.isDue(refresh) || observation->networkMaster.isDue(refresh))) {
            developerLog("[vesk] TX sending Gigle NetworkInfo %s\n", deviceText.c_str());
            queue(adapterMac, adapter,
                  std::make_unique<HomePlugAvMMEs::GigleNetworkInfo::CRequest>(device, adapterMac));
        }
        break;
    default: // Sigma
        if (quick)
            break;
        if (observation->product.isDue(refresh)) {
            developerLog("[vesk] TX sending Sigma FlashReadParam (MftStr) %s\n", deviceText.c_str());
            queue(adapterMac, adapter,
                  std::make_unique<HomePlugAvMMEs::SigmaFlashReadParam::CRequest>(
                      device, adapterMac, HomePlugAvMMEs::SigmaFlashReadParam::manufacturerString));
        }
        if (observation->userDeviceName.isDue(refresh)) {
            developerLog("[vesk] TX sending Sigma FlashReadParam (UserStr) %s\n", deviceText.c_str());
            queue(adapterMac, adapter,
                  std::make_unique<HomePlugAvMMEs::SigmaFlashReadParam::CRequest>(
                      device, adapterMac, HomePlugAvMMEs::SigmaFlashReadParam::userString));
        }
        break;
    }
}

void CVeskMonitor::followUpThunder(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device,
                                   int technology, ObservationRecord& observation)
{
    using namespace HomePlugAvMMEs;
    const int refresh = settings.refreshTicks;
    const std::string deviceText = macText(device);
    // When any of the four name or version fields is due, exactly one request is sent. A device
    // attribute of 3 or more gets the manufacturing string. Otherwise a Thunder device reads the
    // user-data area of its parameter block, and a Panther device reads its image header.
    if (observation.firmwareVersion.isDue(refresh) || observation.product.isDue(refresh) ||
        observation.userDeviceName.isDue(refresh) || observation.userNetworkName.isDue(refresh)) {
        if (observation.deviceAttribute.value >= 3) {
            developerLog("[vesk] TX Thunder GetMftStr %s\n", deviceText.c_str());
            queue(adapterMac, adapter, std::make_unique<ThunderGetManufacturingString::CRequest>(device, adapterMac));
        } else if (technology == Technology::thunder) {
            developerLog("[vesk] TX Thunder ReadModData(PibUserData) %s\n", deviceText.c_str());
            queue(adapterMac, adapter,
                  std::make_unique<ThunderReadModuleData::CRequest>(device, adapterMac, thunderModule, userDataLength,
                                                                    userDataOffset));
        } else {
            developerLog("[vesk] TX Thunder ModOpRead(NvmHeader2) %s\n", deviceText.c_str());
            queue(adapterMac, adapter,
                  std::make_unique<ThunderModuleOperationRead::CRequest>(device, adapterMac, PantherImage::module, 0,
                                                                         PantherImage::headerSize, 0));
            // Sending the header read puts the name read back at its first state.
            observation.nameReadState = 0;
        }
    }
    if (observation.ethernet.isDue(refresh)) {
        developerLog("[vesk] TX Thunder EthPhySettings (0x00) %s\n", deviceText.c_str());
        queue(adapterMac, adapter,
              std::make_unique<ThunderEthernetPhySettings::CRequest>(device, adapterMac,
                                                                     ThunderEthernetPhySettings::firstPort));
        // The state is 1 after a Panther's first-port request and 0 for a Thunder.
        observation.pantherPortState = technology == Technology::panther ? 1 : 0;
    }
    if (observation.deviceAttribute.isDue(refresh)) {
        developerLog("[vesk] TX Thunder GetDeviceAttributes %s\n", deviceText.c_str());
        queue(adapterMac, adapter, std::make_unique<ThunderGetDeviceAttributes::CRequest>(device, adapterMac, 0, 0));
    }
    if (observation.bridged.isDue(refresh)) {
        developerLog("[vesk] TX Thunder BridgingInformation %s\n", deviceText.c_str());
        queue(adapterMac, adapter, std::make_unique<BridgingInformation::CRequest>(device, adapterMac));
    }
}

std::size_t CVeskMonitor::burstDivisor() const
{
    // Bursts per four ticks: tickMs * 4 / burstMs, which is 200 / 5 = 40 with the defaults.
    return (settings.tickMs * 4) / settings.burstMs;
}

// Sends from each adapter's queue, in order, whichever is larger: the queue's current share or the
// quota set at the tick. Returns true while any queue still holds frames.
bool CVeskMonitor::sendBurst()
{
    bool framesLeft = false;
    for (auto& [adapterMac, adapter] : adapters) {
        auto& waiting = adapter.sendQueue;
        if (waiting.empty())
            continue;
        // About a fortieth of the queue per burst (with the overview's settings), counted from the
        // queue the tick left, so that any queue drains within about four ticks.
        std::size_t count = std::max(waiting.size() / burstDivisor() + 1, adapter.burstQuota);
        while (count-- > 0 && !waiting.empty()) {
            const IPacket& frame = *waiting.front();
            // The key is removed as the frame leaves, so the same request can be queued again
            // later in the cycle.
            adapter.queuedFrames.erase(frameBytes(frame));
            sendNow(adapterMac, frame);
            waiting.pop_front();
        }
        framesLeft = framesLeft || !waiting.empty();
    }
    return framesLeft;
}

void CVeskMonitor::queue(const MacAddress& adapterMac, AdapterRecord& adapter, std::unique_ptr<IPacket> frame)
{
    // A frame whose bytes are already waiting is dropped quietly, so repeated follow-ups within
    // one cycle add nothing.
    if (!adapter.queuedFrames.insert(frameBytes(*frame)).second)
        return;
    // When the queue is full, the key inserted just above is taken out again. That way, the
    // dropped request does not block a later copy of itself.
    if (adapter.sendQueue.size() >= maxQueuedFramesPerAdapter) {
        adapter.queuedFrames.erase(frameBytes(*frame));
        developerLog("[vesk] !! send queue of %s full, dropping a request\n", macText(adapterMac).c_str());
        return;
    }
    adapter.sendQueue.push_back(std::move(frame));
}

void CVeskMonitor::sendNow(const MacAddress& adapterMac, const IPacket& frame)
{
    // Sends at once, bypassing the queue, its deduplication and its pacing.
    settings.packetInterface->send(adapterMac, frame);
}
