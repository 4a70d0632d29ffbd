#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/logging.h"
#include "engine/monitor/mac_text.h"
#include "engine/monitor/technology.h"
#include "engine/monitor/vesk_monitor.h"
#include "engine/packet/packet_filter.h"
#include "engine/packet/packet_filters.h"
#include "engine/packet/packet_interface.h"
#include "engine/packet/packet_interface_factory.h"
#include "engine/tasks/task_runner.h"
#include "plcnet/protoglue/ghn_device_actions.h"
#include "plcnet/protoglue/homeplugav_device_actions.h"
#include "plcnet/protoglue/network_overview.h"
#include "plcnet/protoglue/overview_json.h"
#include "plcnet/protoglue/router_detection.h"
#include "plcnet/protoglue/stale_frames.h"

#include "getnetworkoverview.pb.h"
#include "identifydevice.pb.h"
#include "pairdevice.pb.h"
#include "setuserdevicename.pb.h"

namespace {

constexpr std::uint32_t ghnNetworkType = MonitorMask::spirit;
constexpr std::uint32_t homePlugAvNetworkType = MonitorMask::thunder;
constexpr std::uint32_t discoveryLimitMs = 500;

std::unique_ptr<IPacketInterface> openInterface(const std::string& interfaceName)
{
    IPacketInterfaceFactory& factory = packetInterfaceFactory();
    return interfaceName.empty() ? factory.createInterface() : factory.createInterface(interfaceName);
}

} // namespace

plcnetProtoGlue::plcnetProtoGlue(const std::string& interfaceName, bool isGhn, const std::string& macAddress,
                                 const std::string& routerDetectionScriptPath, const std::string& password)
    : plcnetProtoGlue(openInterface(interfaceName), nullptr, isGhn, macAddress, routerDetectionScriptPath, password)
{}

plcnetProtoGlue::plcnetProtoGlue(IPacketInterface* interfaceToUse, bool isGhn, const std::string& macAddress,
                                 const std::string& routerDetectionScriptPath, const std::string& password)
    : plcnetProtoGlue(nullptr, interfaceToUse, isGhn, macAddress, routerDetectionScriptPath, password)
{}

plcnetProtoGlue::plcnetProtoGlue(std::unique_ptr<IPacketInterface> owned, IPacketInterface* borrowed, bool isGhn,
                                 const std::string& macAddress, const std::string& routerDetectionScriptPath,
                                 const std::string& password)
    : ownedInterface(std::move(owned)), packetInterface(borrowed != nullptr ? borrowed : ownedInterface.get()),
      networkType(isGhn ? ghnNetworkType : homePlugAvNetworkType), routerDetectionScript(routerDetectionScriptPath),
      configuredMac(parseMac(macAddress)), lcmpPassword(password), actions(makeDeviceActions(isGhn))
{
    registerEndpoints();
    declareRequestTypes();
    attachFilter();
    if (packetInterface->localAddresses().empty())
        LOG_WARNING({"event", "No usable network interface"}, {"interface", "none found"});
}

plcnetProtoGlue::~plcnetProtoGlue()
{
    // The filter's program must outlive the interface it is attached to.
    ownedInterface.reset();
}

std::unique_ptr<DeviceActions> plcnetProtoGlue::makeDeviceActions(bool isGhn)
{
    if (isGhn)
        return std::make_unique<GhnDeviceActions>(network, lcmpPassword);
    return std::make_unique<HomePlugAvDeviceActions>(network, blinkingDevices);
}

void plcnetProtoGlue::registerEndpoints()
{
    endpoints["GetNetworkOverview"].deferredHandler = [this](const std::string&, bool json, EndpointCompletion done) {
        requestOverview(json, std::move(done));
    };
    registerActionEndpoints();
}

void plcnetProtoGlue::declareRequestTypes()
{
    endpoints["SetUserDeviceName"].requestType = &plcnet::api::SetUserDeviceName::default_instance();
    endpoints["IdentifyDeviceStart"].requestType = &plcnet::api::IdentifyDeviceStart::default_instance();
    endpoints["IdentifyDeviceStop"].requestType = &plcnet::api::IdentifyDeviceStop::default_instance();
    endpoints["PairDeviceStart"].requestType = &plcnet::api::PairDeviceStart::default_instance();
}

void plcnetProtoGlue::attachFilter()
{
    filter = packetInterfaceFactory().createFilter(veskPacketFilterName);
    if (filter != nullptr)
        packetInterface->setFilter(*filter);
}

void plcnetProtoGlue::pulseBlinkingDevices()
{
    blinkingDevices.pulseAll(network);
}

void plcnetProtoGlue::startBlinking(const MacAddress& device)
{
    blinkingDevices.start(device);
}

void plcnetProtoGlue::stopBlinking(const MacAddress& device)
{
    blinkingDevices.stop(device);
}

std::optional<IdentifyBlinker::BlinkState> plcnetProtoGlue::blinkState(const MacAddress& device)
{
    return blinkingDevices.state(device);
}

void plcnetProtoGlue::getNetworkOverview(const std::string& /*request*/, std::string& response, bool json)
{
    plcnet::api::GetNetworkOverview overview;
    (void)discoverNetwork(overview);
    serializeOverview(overview, response, json);
}

void plcnetProtoGlue::serializeOverview(const plcnet::api::GetNetworkOverview& overview, std::string& response,
                                        bool json)
{
    if (json)
        overviewJson(overview, response);
    else
        serializeMessage(overview, response, false);
}

std::string plcnetProtoGlue::discoverNetwork(plcnet::api::GetNetworkOverview& overview)
{
    ++discoveries;
    VeskMonitorSettings settings;
    settings.technologyMask = networkType | MonitorMask::stopWhenComplete;
    settings.packetInterface = packetInterface;
    settings.targetMac = configuredMac;
    settings.lcmpPassword = lcmpPassword;
    CVeskMonitor monitor(settings);
    bool interfaceUsable = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Interfaces may have gone or come back since the last request (a link deleted and created again):
        // the sockets follow the system's current list.
        packetInterface->refresh();
        interfaceUsable = !packetInterface->localAddresses().empty();
        discardStaleFrames(*packetInterface);
        monitor.attachDispatchers();
        CPacketTaskRunner(*packetInterface, monitor).runFor(discoveryLimitMs);
    }
    parameterReadWarnings.report(monitor.unansweredGhnReads(), ParameterReadWarnings::Clock::now());
    // The monitor belongs to this request alone: its records are read without the lock.
    std::string routerOutput;
    if (!routerDetectionScript.empty())
        routerOutput = runRouterDetection(routerDetectionScript).value_or(std::string());
    const std::string routerText = NetworkOverview::routerMacText(routerOutput);
    LOG_DEBUG({"event", "Detected router"}, {"mac", routerText});
    NetworkOverview::addDevices(monitor.localDevices(), parseMac(routerText), overview);
    return interfaceUsable ? std::string() : "no usable network interface to discover adapters on";
}
