#pragma once
// CVeskMonitor discovers the powerline adapters reachable through the program's own interfaces.
// It is a packet task: each tick (one `run` with the phase at 0) it follows the interface list,
// drops devices that stopped answering, ages what it observed, queues discovery broadcasts and
// follow-up requests, and lets the queued frames out in paced bursts. The answers come in
// through its dispatcher bases and fill the device records, which its user reads afterwards.
// HomePlug AV answers too long for one frame (network information of large networks) arrive in
// fragments, so the HomePlug AV base is the reassembling dispatcher.

#include "engine/messages/GhnMMs.h"
#include "engine/messages/HomePlugMMEs.h"
#include "engine/messages/Verev.h"
#include "engine/messages/homeplugav/reassembling_dispatcher.h"
#include "engine/monitor/adapter_record.h"
#include "engine/monitor/device_records.h"
#include "engine/packet/packet_interface.h"
#include "engine/tasks/packet_receiver.h"
#include "engine/tasks/packet_task.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

class IVeskMonitorObserver {
public:
    // `forced` is the flush's flag; a true result ends the monitor.
    virtual bool onMonitorChanged(bool forced) = 0;

protected:
    ~IVeskMonitorObserver() = default;
};

// Defaults are the network overview's settings.
struct VeskMonitorSettings {
    std::uint32_t technologyMask = 0;
    std::uint32_t tickMs = 50;
    std::uint32_t burstMs = 5;
    int localVanishTicks = 60;
    int remoteQueryTicks = 60;
    int remoteVanishTicks = 120;
    int audioVanishTicks = 160;
    int refreshTicks = 240;
    int expiryTicks = 300;
    IPacketInterface* packetInterface = nullptr; // not owned
    IVeskMonitorObserver* observer = nullptr;    // not owned, may be null
    MacAddress targetMac;                        // local-management and G.hn discovery destination when not all zero
    std::string lcmpPassword;                    // access password of the G.hn LCMP reads
};

class CVeskMonitor : public IPacketTask,
                     private HomePlugMMEs::CDispatcher,
                     private HomePlugAvMMEs::CReassemblingDispatcher,
                     private GhnMMs::CDispatcher,
                     private Verev::CDispatcher,
                     private IPacketWaiter {
public:
    // Bounds on what one monitor keeps, whatever the devices on the segment send: devices and
    // stations per adapter, remote devices per local device and in all, frames waiting per adapter.
    static constexpr std::size_t maxDevicesPerAdapter = 256;
    static constexpr std::size_t maxRemotesPerLocal = 256;
    static constexpr std::size_t maxRemoteRecords = 4096;
    static constexpr std::size_t maxQueuedFramesPerAdapter = 4096;
    // Stations that answered a discovery broadcast but nothing addressed to them yet, per adapter; the oldest
    // leaves first.
    static constexpr std::size_t maxCandidatesPerAdapter = 4096;
    // Ticks during which a candidate whose network information was asked for holds up completion.
    static constexpr int candidateWaitTicks = 10;
    // Trace lines about candidates and refused devices per adapter and tick; the rest are counted and
    // summarised in one line at the next tick.
    static constexpr std::size_t tracedCandidateLines = 16;
    // Network-information requests to new candidates sent at once per adapter and tick (as many as there can be
    // devices); beyond that they join the paced send queue, so that a flood of broadcast answers does not keep
    // the monitor sending while the real answers wait in the socket.
    static constexpr std::size_t immediateCandidateRequests = maxDevicesPerAdapter;
    // Answered only by the Thunder or Panther device on the local Ethernet segment.
    static constexpr MacAddress thunderLocalManagementAddress{{0x00, 0xB0, 0x52, 0x00, 0x00, 0x01}};

    explicit CVeskMonitor(const VeskMonitorSettings& settings);
    ~CVeskMonitor() override;
    CVeskMonitor(const CVeskMonitor&) = delete;
    CVeskMonitor& operator=(const CVeskMonitor&) = delete;

    // Puts the dispatchers the mask selects, and the monitor as waiter, into its receiver.
    void attachDispatchers();

    IPacketReceiver* receiver() override { return &chain; }
    // One step of the discovery cycle; the delay until the next step, 0 when finished.
    std::uint32_t run() override;
    bool isFinished() override { return finished; }
    bool succeeded() override { return finished; }

    virtual bool notifyObserver(bool forced);

    const std::list<LocalDeviceRecord>& localDevices() const { return locals; }
    const std::list<AudioDeviceRecord>& audioDevices() const { return audios; }
    // G.hn devices that answered a discovery but none of the parameter reads sent to them (a wrong LCMP
    // password looks like this: the device ignores reads it cannot authenticate).
    std::set<MacAddress> unansweredGhnReads() const;

private:
    using Adapters = std::map<MacAddress, AdapterRecord>;

    bool isSatisfied() override { return finished; }

    // HomePlug 1.0 and Verev answers.
    void onParamsAndStatsConfirm(const MacAddress& interfaceAddress, const IPacket& frame) override;
    void onInt51NetStatConfirm(const MacAddress& interfaceAddress, const IPacket& frame) override;
    void onTurboDeviceDescriptionConfirm(const MacAddress& interfaceAddress, const IPacket& frame) override;
    void onTurboChannelCapacitiesConfirm(const MacAddress& interfaceAddress, const IPacket& frame) override;
    // Thunder and Panther answers.
    void onThunderGetVersionConfirm(const MacAddress& interfaceAddress,
                                    const HomePlugAvMMEs::ThunderGetVersion::CConfirm& answer) override;
    void onThunderNetworkInfoConfirm(const MacAddress& interfaceAddress,
                                     const HomePlugAvMMEs::ThunderNetworkInfo::CConfirm& answer) override;
    void onThunderNetworkInfoV1Confirm(const MacAddress& interfaceAddress,
                                       const HomePlugAvMMEs::ThunderNetworkInfoV1::CConfirm& answer) override;
    void onThunderReadModuleDataConfirm(const MacAddress& interfaceAddress,
                                        const HomePlugAvMMEs::ThunderReadModuleData::CConfirm& answer) override;
    void onThunderModuleOperationReadConfirm(
        const MacAddress& interfaceAddress,
        const HomePlugAvMMEs::ThunderModuleOperationRead::CConfirm& answer) override;
    void onThunderEthernetPhySettingsConfirm(
        const MacAddress& interfaceAddress,
        const HomePlugAvMMEs::ThunderEthernetPhySettings::CConfirm& answer) override;
    void onThunderGetDeviceAttributesConfirm(
        const MacAddress& interfaceAddress,
        const HomePlugAvMMEs::ThunderGetDeviceAttributes::CConfirm& answer) override;
    void onThunderGetManufacturingStringConfirm(
        const MacAddress& interfaceAddress,
        const HomePlugAvMMEs::ThunderGetManufacturingString::CConfirm& answer) override;
    void onBridgingInformationConfirm(const MacAddress& interfaceAddress,
                                      const HomePlugAvMMEs::BridgingInformation::CConfirm& answer) override;
    // Sigma and Gigle answers.
    void onSigmaPingConfirm(const MacAddress& interfaceAddress,
                            const HomePlugAvMMEs::SigmaPing::CConfirm& answer) override;
    void onSigmaReadMemRxRatesConfirm(const MacAddress& interfaceAddress,
                                      const HomePlugAvMMEs::SigmaReadMemRxRates::CConfirm& answer) override;
    void onSigmaReadMemTxRatesConfirm(const MacAddress& interfaceAddress,
                                      const HomePlugAvMMEs::SigmaReadMemTxRates::CConfirm& answer) override;
    void onSigmaNetworkInfoConfirm(const MacAddress& interfaceAddress,
                                   const HomePlugAvMMEs::SigmaNetworkInfo::CConfirm& answer) override;
    void onSigmaFlashReadParamConfirm(const MacAddress& interfaceAddress,
                                      const HomePlugAvMMEs::SigmaFlashReadParam::CConfirm& answer) override;
    void onGigleDiscoveryConfirm(const MacAddress& interfaceAddress,
                                 const HomePlugAvMMEs::GigleDiscovery::CConfirm& answer) override;
    void onGigleInfoConfirm(const MacAddress& interfaceAddress,
                            const HomePlugAvMMEs::GigleInfo::CConfirm& answer) override;
    void onGigleNetworkStatsConfirm(const MacAddress& interfaceAddress,
                                    const HomePlugAvMMEs::GigleNetworkStats::CConfirm& answer) override;
    void onGigleNetworkInfoConfirm(const MacAddress& interfaceAddress,
                                   const HomePlugAvMMEs::GigleNetworkInfo::CConfirm& answer) override;
    void onGigleGetParamConfirm(const MacAddress& interfaceAddress,
                                const HomePlugAvMMEs::GigleGetParam::CConfirm& answer) override;
    // G.hn answers.
    void onSpiritMacDiscoverResponse(const MacAddress& interfaceAddress, const IPacket& frame) override;
    void onSpiritHpavCoexDiscover(const MacAddress& interfaceAddress,
                                  const HomePlugAvMMEs::SpiritHpavCoexDiscover::CIndication& answer) override;
    void onLcmpReadConfirm(const MacAddress& interfaceAddress, const IPacket& frame) override;
    void onVerevHello(const MacAddress& interfaceAddress, const IPacket& frame) override;

    // Interface list, vanish counters and aging (once per tick).
    void updateAdapters(const std::set<MacAddress>& addresses);
    void removeAdapter(Adapters::iterator adapter);
    void dropVanished();
    void ageObservations();

    // The discovery cycle.
    void scheduleAdapters();
    bool isComplete(const AdapterRecord& adapter) const;
    void resetCycle(AdapterRecord& adapter, bool clearAll);
    void sendBroadcasts(const MacAddress& adapterMac, AdapterRecord& adapter);
    void sendSecondBroadcasts(const MacAddress& adapterMac, AdapterRecord& adapter);
    void sendStatusQueries(const MacAddress& adapterMac, AdapterRecord& adapter);
    void sendFollowUps(const MacAddress& adapterMac, AdapterRecord& adapter);
    void followUp(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device, int technology);
    void followUpThunder(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device, int technology,
                         ObservationRecord& observation);
    std::size_t burstDivisor() const;
    bool sendBurst();
    void queue(const MacAddress& adapterMac, AdapterRecord& adapter, std::unique_ptr<IPacket> frame);
    void sendNow(const MacAddress& adapterMac, const IPacket& frame);

    // Records.
    AdapterRecord* adapterFor(const MacAddress& interfaceAddress);
    // The device's observation, made when missing (from what it said as a candidate, if it was one): for
    // answers to requests addressed to the device itself.
    ObservationRecord* observationFor(AdapterRecord& adapter, const MacAddress& device);
    // The device's candidate entry, made when missing (pushing out the oldest when the table is full).
    StationCandidate& candidateFor(AdapterRecord& adapter, const MacAddress& device);
    // True while this tick's allowance of trace lines about candidates and refused devices lasts.
    bool traceAllowed(AdapterRecord& adapter);
    // Per tick: ages the candidates and writes the summary of the lines left out.
    void tickCandidates();
    GhnObservation* ghnObservationFor(AdapterRecord& adapter, const MacAddress& device);
    LocalPresence* findOrAddLocal(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device,
                                  int technology, bool seen, int counter);
    RemoteDeviceRecord* findOrAddRemote(LocalPresence& local, const MacAddress& device, int technology, bool seen);
    void destroyLocal(LocalDeviceRecord* record);
    void destroyAudio(AudioDeviceRecord* record);
    void rebuildRecords(const MacAddress& adapterMac, AdapterRecord& adapter, bool seen);
    void observationChanged(const MacAddress& adapterMac, AdapterRecord& adapter, bool seen);
    void flushChanges(bool forced);
    // Stores `value` and notes the change when it differs.
    template <typename T>
    void assign(T& field, const T& value)
    {
        if (field == value)
            return;
        field = value;
        changed = true;
    }
    // Shares `value`; a map with the same content is no change.
    void assignRates(SharedRateMap& field, const SharedRateMap& value);
    void copyObservedInfo(DeviceInfo& info, const ObservationRecord& observation);

    // Answer helpers.
    void takeBroadcastVersion(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device,
                              const HomePlugAvMMEs::ThunderGetVersion::CConfirm& answer);
    void sendMagicRequests(const MacAddress& adapterMac, AdapterRecord& adapter, std::uint8_t deviceId,
                           const std::string& version);
    void requestNetworkInfo(const MacAddress& adapterMac, const MacAddress& device, std::uint8_t deviceId, bool traced);
    // A broadcast answer that only the local device gives (the Magic requests): notes it on the observation
    // or the candidate; false when the device is neither.
    bool noteLocalAnswer(AdapterRecord& adapter, const MacAddress& device, int technology,
                         std::optional<std::uint8_t> deviceAttribute);
    void storeNetworkInfo(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device,
                          std::uint8_t tei, const MacAddress& cco, const std::string& networkId,
                          std::uint8_t shortNetworkId, const std::set<MacAddress>& stations, RateMap rates);
    void storeParameterBlockNames(ObservationRecord& observation, const std::uint8_t* userData, std::size_t length);
    void sendLcmpRead(const MacAddress& adapterMac, const MacAddress& device);
    void storeGhnRecords(const MacAddress& adapterMac, AdapterRecord& adapter, const MacAddress& device,
                         const GhnObservation& observation);

    bool hasMask(std::uint32_t bits) const { return (settings.technologyMask & bits) != 0; }
    MacAddress localManagementAddress() const;

    VeskMonitorSettings settings;
    bool finished = false;
    bool changed = false;
    std::uint32_t phaseMs = 0;
    CPacketReceiverAndDispatcher chain;
    std::list<LocalDeviceRecord> locals;
    std::list<AudioDeviceRecord> audios;
    Adapters adapters;
    std::size_t remoteRecords = 0;
};
