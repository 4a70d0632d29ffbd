#pragma once
// Ties the HTTP front of plcnetEndpoint to the powerline engine: the endpoint table, the packet
// interface with its filter, the mutex that serialises every use of the interface, and the table
// of HomePlug AV adapters being identified (blinking).

#include "common/protoglue/common_protoglue.h"
#include "engine/packet/mac_address.h"
#include "plcnet/protoglue/parameter_read_warnings.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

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

    // Once a second, one LED pulse to every adapter in the blinking table; returns when a stop
    // signal arrives.
    void mainLoop();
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
    void registerEndpoints();
    // The request message of each endpoint that reads one, for JSON request bodies.
    void declareRequestTypes();
    // The first (smallest) local interface address; call with the mutex held.
    MacAddress firstLocalAddress() const;
    void attachFilter();

    IPacketInterface* packetInterface = nullptr;
    IPacketFilter* filter = nullptr;
    std::mutex mutex;
    std::uint32_t networkType;
    std::string routerDetectionScript;
    MacAddress configuredMac;
    std::map<MacAddress, BlinkState> blinkingDevices;
    std::string lcmpPassword;
    ParameterReadWarnings parameterReadWarnings;
};
