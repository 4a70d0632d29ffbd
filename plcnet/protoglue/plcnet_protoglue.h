#pragma once
// Ties the HTTP front of plcnetEndpoint to the powerline engine: the endpoint table, the packet
// interface with its filter, the mutex that serialises every use of the interface, the table
// of HomePlug AV adapters being identified (blinking), and the queue through which the HTTP thread
// hands every request that needs the network to the main thread. Overview requests that wait for
// the same discovery share it.

#include "common/protoglue/common_protoglue.h"
#include "engine/packet/mac_address.h"
#include "plcnet/protoglue/parameter_read_warnings.h"
#include "plcnet/protoglue/work_queue.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plcnet::api {
class GetNetworkOverview;
}

class IPacketInterface;
class IPacketFilter;

class plcnetProtoGlue : public ProtoGlue {
public:
    // The LED state of one adapter being identified.
    struct BlinkState {
        std::int32_t pulsesLeft = 120;
        std::int32_t failures = 0; // consecutive pulses without a good confirmation
    };

    // Opens the named interfaces (all usable Ethernet interfaces when the name is empty) and
    // attaches the management-traffic filter. The LCMP password is used for every G.hn parameter
    // request; it is never logged and never answered.
    plcnetProtoGlue(const std::string& interfaceName, bool isGhn, const std::string& macAddress,
                    const std::string& routerDetectionScript, const std::string& lcmpPassword);
    // Works on an interface made by the caller (released with its `release` like the factory's).
    plcnetProtoGlue(IPacketInterface* packetInterface, bool isGhn, const std::string& macAddress,
                    const std::string& routerDetectionScript, const std::string& lcmpPassword);
    ~plcnetProtoGlue();
    plcnetProtoGlue(const plcnetProtoGlue&) = delete;
    plcnetProtoGlue& operator=(const plcnetProtoGlue&) = delete;

    // The main thread until a stop signal arrives: runs the queued work (discoveries and actions, in
    // the order they were asked for) as it comes, and once a second the LED pulse pass.
    void mainLoop();
    // Runs the work queued so far: one round of the main loop without the pulses.
    void runQueuedWork();
    // Discoveries run for overview requests so far.
    unsigned discoveriesRun() const { return discoveries.load(); }
    // Overview requests waiting for a discovery that has not begun yet.
    std::size_t waitingOverviews();
    // One pass of the main loop: pulses every blinking adapter once and updates its entry.
    void pulseBlinkingDevices();

    bool getNetworkOverview(const std::string& request, std::string& response, bool json);
    bool setUserDeviceName(const std::string& request, std::string& response, bool json);
    bool identifyDeviceStart(const std::string& request, std::string& response, bool json);
    bool identifyDeviceStop(const std::string& request, std::string& response, bool json);
    bool pairDeviceStart(const std::string& request, std::string& response, bool json);

    // Chip family of a HomePlug AV adapter from its answer to the version request (3 Thunder,
    // 4 Panther); 0 when it does not answer within 750 ms.
    int fetchDeviceType(const MacAddress& device);

    // (Re)starts the identification of a HomePlug AV adapter with a full count of pulses.
    void startBlinking(const MacAddress& device);
    void stopBlinking(const MacAddress& device);
    std::optional<BlinkState> blinkState(const MacAddress& device);

private:
    using Handler = bool (plcnetProtoGlue::*)(const std::string& request, std::string& response, bool json);
    struct OverviewWaiter {
        bool json;
        EndpointCompletion done;
    };

    void registerEndpoints();
    // The request message of each endpoint that reads one, for JSON request bodies.
    void declareRequestTypes();
    // An endpoint that runs `handler` on the main thread, in turn with the other queued work.
    DeferredEndpointHandler queued(Handler handler);
    // Joins the overview request to the next discovery that has not begun, queueing one if there is none.
    void requestOverview(bool json, EndpointCompletion done);
    // One discovery for every overview request that arrived before it began.
    void runSharedOverview();
    void answerOverview(std::vector<OverviewWaiter>& waiters);
    void discoverNetwork(plcnet::api::GetNetworkOverview& overview);
    // Binary, or the JSON text converted a piece at a time (overviewJson).
    static void serializeOverview(const plcnet::api::GetNetworkOverview& overview, std::string& response, bool json);
    static void releaseConversionMemory();
    // The first (smallest) local interface address; call with the mutex held.
    MacAddress firstLocalAddress() const;
    void attachFilter();

    IPacketInterface* packetInterface = nullptr;
    IPacketFilter* filter = nullptr;
    std::mutex mutex;
    std::uint32_t networkType;
    std::string routerDetectionScript;
    MacAddress configuredMac;
    std::mutex blinkMutex; // guards blinkingDevices alone, so that ending an identification never waits for the network
    std::map<MacAddress, BlinkState> blinkingDevices;
    std::string lcmpPassword;
    ParameterReadWarnings parameterReadWarnings;
    WorkQueue queue;
    std::mutex overviewMutex; // guards the two below
    std::vector<OverviewWaiter> overviewWaiters;
    bool overviewQueued = false;
    std::atomic<unsigned> discoveries{0};
};
