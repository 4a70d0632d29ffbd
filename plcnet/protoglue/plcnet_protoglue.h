#pragma once
// Ties the HTTP front of plcnetEndpoint to the powerline engine: the endpoint table, the packet
// interface with its filter, the mutex that serialises every use of the interface, the action set
// of the configured network type, the table of HomePlug AV adapters being identified (blinking),
// and the queue through which the HTTP thread hands every request that needs the network to the
// main thread. Overview requests that wait for the same discovery share it.

#include "common/protoglue/common_protoglue.h"
#include "common/protoglue/typed_endpoint.h"
#include "engine/packet/mac_address.h"
#include "plcnet/protoglue/action_runner.h"
#include "plcnet/protoglue/device_actions.h"
#include "plcnet/protoglue/glue_network.h"
#include "plcnet/protoglue/identify_blinker.h"
#include "plcnet/protoglue/network_choice.h"
#include "plcnet/protoglue/other_family_hint.h"
#include "plcnet/protoglue/parameter_read_warnings.h"
#include "plcnet/protoglue/work_queue.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plcnet::api {
class GetNetworkOverview;
class SetUserDeviceName;
class SetUserDeviceNameResponse;
class IdentifyDeviceStart;
class IdentifyDeviceStop;
class IdentifyDeviceResponse;
class PairDeviceStart;
class PairDeviceResponse;
} // namespace plcnet::api

class IPacketInterface;
class IPacketFilter;
class AutoDeviceActions;
class CVeskMonitor;

class plcnetProtoGlue : public ProtoGlue {
public:
    // Opens the named interfaces (all usable Ethernet interfaces when the name is empty) and
    // attaches the management-traffic filter. The LCMP password is used for every G.hn parameter
    // request; it is never logged and never answered.
    plcnetProtoGlue(const std::string& interfaceName, bool isGhn, const std::string& macAddress,
                    const std::string& routerDetectionScript, const std::string& lcmpPassword);
    // Works on an interface the caller keeps alive until the glue is gone.
    plcnetProtoGlue(IPacketInterface* packetInterface, bool isGhn, const std::string& macAddress,
                    const std::string& routerDetectionScript, const std::string& lcmpPassword);
    // The same two with the network type chosen on the command line: G.hn, HomePlug AV or both ("auto"), and
    // whether the older families are discovered too.
    plcnetProtoGlue(const std::string& interfaceName, const NetworkChoice& choice, const std::string& macAddress,
                    const std::string& routerDetectionScript, const std::string& lcmpPassword);
    plcnetProtoGlue(IPacketInterface* packetInterface, const NetworkChoice& choice, const std::string& macAddress,
                    const std::string& routerDetectionScript, const std::string& lcmpPassword);
    ~plcnetProtoGlue();
    plcnetProtoGlue(const plcnetProtoGlue&) = delete;
    plcnetProtoGlue& operator=(const plcnetProtoGlue&) = delete;

    // The main thread until a stop signal arrives: runs the queued work (discoveries and actions, in
    // the order they were asked for) as it comes, and once a second the LED pulse pass while an adapter blinks.
    void mainLoop();
    // Runs the work queued so far: one round of the main loop without the pulses.
    void runQueuedWork();
    // Discoveries run for overview requests so far.
    unsigned discoveriesRun() const { return discoveries.load(); }
    // Overview requests waiting for a discovery that has not begun yet.
    std::size_t waitingOverviews();
    // One pass of the main loop: pulses every blinking adapter once and updates its entry.
    void pulseBlinkingDevices();

    // One discovery of its own, answered in the format asked for.
    void getNetworkOverview(const std::string& request, std::string& response, bool json);
    // The action handlers; the endpoint table reads their requests and writes their answers.
    TypedAnswer<plcnet::api::SetUserDeviceNameResponse> setUserDeviceName(
        const plcnet::api::SetUserDeviceName& request);
    TypedAnswer<plcnet::api::IdentifyDeviceResponse> identifyDeviceStart(
        const plcnet::api::IdentifyDeviceStart& request);
    TypedAnswer<plcnet::api::IdentifyDeviceResponse> identifyDeviceStop(const plcnet::api::IdentifyDeviceStop& request);
    TypedAnswer<plcnet::api::PairDeviceResponse> pairDeviceStart(const plcnet::api::PairDeviceStart& request);

    // (Re)starts the identification of a HomePlug AV adapter with a full count of pulses.
    void startBlinking(const MacAddress& device);
    void stopBlinking(const MacAddress& device);
    std::optional<IdentifyBlinker::BlinkState> blinkState(const MacAddress& device);

private:
    // Works on `borrowed`, or on `owned` when nothing is borrowed.
    plcnetProtoGlue(std::unique_ptr<IPacketInterface> owned, IPacketInterface* borrowed, const NetworkChoice& choice,
                    const std::string& macAddress, const std::string& routerDetectionScript,
                    const std::string& lcmpPassword);

    struct OverviewWaiter {
        bool json;
        EndpointCompletion done;
    };

    void registerEndpoints();
    // The four action endpoints; on HomePlug AV, IdentifyDeviceStop only ends an entry of the blinking table
    // and is answered at once.
    void registerActionEndpoints();
    // The request message of each endpoint that reads one, for JSON request bodies.
    void declareRequestTypes();
    // An endpoint that runs `handler` on the main thread, in turn with the other queued work.
    DeferredEndpointHandler queued(DeferredEndpointHandler handler);
    // Joins the overview request to the next discovery that has not begun, queueing one if there is none.
    void requestOverview(bool json, EndpointCompletion done);
    // One discovery for every overview request that arrived before it began.
    void runSharedOverview();
    void answerOverview(std::vector<OverviewWaiter>& waiters);
    // Fills the overview; returns why no adapter could be discovered at all (no usable interface), else "".
    std::string discoverNetwork(plcnet::api::GetNetworkOverview& overview);
    // A monitor with the given roads, run on the interface for at most the discovery time; `interfaceUsable`,
    // when given, tells whether the interface had any address to discover from.
    std::unique_ptr<CVeskMonitor> runDiscovery(std::uint32_t roads, bool* interfaceUsable = nullptr);
    // After a discovery that found nothing: whether the other family answers, for the hint.
    void askOtherFamily();
    // Binary, or the JSON text converted a piece at a time (overviewJson).
    static void serializeOverview(const plcnet::api::GetNetworkOverview& overview, std::string& response, bool json);
    static void releaseConversionMemory();
    std::unique_ptr<DeviceActions> makeDeviceActions(NetworkFamily family);
    void attachFilter();

    // Declared before the interface, which is destroyed first.
    std::unique_ptr<IPacketFilter> filter;
    std::unique_ptr<IPacketInterface> ownedInterface; // null when the caller owns the interface
    IPacketInterface* packetInterface = nullptr;
    std::mutex mutex;
    std::uint32_t networkType;
    std::string routerDetectionScript;
    MacAddress configuredMac;
    IdentifyBlinker blinkingDevices;
    std::string lcmpPassword;
    ActionRunner actionRunner{*packetInterface};
    GlueNetwork network{*packetInterface, mutex, actionRunner};
    std::unique_ptr<DeviceActions> actions;   // chosen once, by the network type
    AutoDeviceActions* autoActions = nullptr; // `actions` of the "auto" type, which learns from each discovery
    OtherFamilyHint otherFamilyHint;
    ParameterReadWarnings parameterReadWarnings;
    WorkQueue queue;
    std::mutex overviewMutex; // guards the two below
    std::vector<OverviewWaiter> overviewWaiters;
    bool overviewQueued = false;
    std::atomic<unsigned> discoveries{0};
};
