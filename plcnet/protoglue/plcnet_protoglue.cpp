/*
 * Builds and runs the glue. The four public constructors all lead to one private constructor,
 * which keeps an owned or borrowed packet interface, derives the discovery mask from the network
 * choice and picks the action set by family. Construction then registers the endpoints, declares
 * their request types, attaches the packet filter and hands the shared overview to the action
 * runner. Each discovery builds a monitor and runs it on the interface, taking the mutex unless an
 * action is already running. It then feeds the monitor's records to the read warnings, the
 * other-family hint, the auto action set and the overview builder.
 */
#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/logging.h"
#include "engine/monitor/monitor_mask.h"
#include "engine/monitor/vesk_monitor.h"
#include "engine/packet/mac_text.h"
#include "engine/packet/packet_filter.h"
#include "engine/packet/packet_filters.h"
#include "engine/packet/packet_interface.h"
#include "engine/packet/packet_interface_factory.h"
#include "plcnet/protoglue/auto_device_actions.h"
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

// Passed to actionRunner.runFor as the longest time one monitor may run, 500 ms, whether for an
// overview or for the other-family ask.
constexpr std::uint32_t discoveryLimitMs = 500;

NetworkChoice fixedChoice(bool isGhn)
{
    // The bool constructors map true to ghn and false to homePlugAv, so they never choose
    // automatic.
    return NetworkChoice{isGhn ? NetworkFamily::ghn : NetworkFamily::homePlugAv, false};
}

std::unique_ptr<IPacketInterface> openInterface(const std::string& interfaceName)
{
    IPacketInterfaceFactory& factory = packetInterfaceFactory();
    // An empty name takes the factory's default interface set, and any other name opens that
    // interface.
    return interfaceName.empty() ? factory.createInterface() : factory.createInterface(interfaceName);
}

} // namespace

plcnetProtoGlue::plcnetProtoGlue(const std::string& interfaceName, bool isGhn, const std::string& macAddress,
                                 const std::string& routerDetectionScriptPath, const std::string& password)
    : plcnetProtoGlue(interfaceName, fixedChoice(isGhn), macAddress, routerDetectionScriptPath, password)
{}

plcnetProtoGlue::plcnetProtoGlue(IPacketInterface* interfaceToUse, bool isGhn, const std::string& macAddress,
                                 const std::string& routerDetectionScriptPath, const std::string& password)
    : plcnetProtoGlue(interfaceToUse, fixedChoice(isGhn), macAddress, routerDetectionScriptPath, password)
{}

plcnetProtoGlue::plcnetProtoGlue(const std::string& interfaceName, const NetworkChoice& choice,
                                 const std::string& macAddress, const std::string& routerDetectionScriptPath,
                                 const std::string& password)
    : plcnetProtoGlue(openInterface(interfaceName), nullptr, choice, macAddress, routerDetectionScriptPath, password)
{}

plcnetProtoGlue::plcnetProtoGlue(IPacketInterface* interfaceToUse, const NetworkChoice& choice,
                                 const std::string& macAddress, const std::string& routerDetectionScriptPath,
                                 const std::string& password)
    : plcnetProtoGlue(nullptr, interfaceToUse, choice, macAddress, routerDetectionScriptPath, password)
{}

// Members start in declaration order, so packetInterface is set before actionRunner and network
// dereference it, and network, lcmpPassword and blinkingDevices exist before makeDeviceActions
// passes them on.
plcnetProtoGlue::plcnetProtoGlue(std::unique_ptr<IPacketInterface> owned, IPacketInterface* borrowed,
                                 const NetworkChoice& choice, const std::string& macAddress,
                                 const std::string& routerDetectionScriptPath, const std::string& password)
    : ownedInterface(std::move(owned)), packetInterface(borrowed != nullptr ? borrowed : ownedInterface.get()),
      networkType(discoveryMask(choice)), routerDetectionScript(routerDetectionScriptPath),
      configuredMac(parseMac(macAddress)), lcmpPassword(password), actions(makeDeviceActions(choice.family)),
      otherFamilyHint(choice.family)
{
    // Non-null only when makeDeviceActions built the auto set; discoverNetwork uses it to pass on
    // each discovery's local devices.
    autoActions = dynamic_cast<AutoDeviceActions*>(actions.get());
    registerEndpoints();
    declareRequestTypes();
    attachFilter();
    // The runner calls runSharedOverview as its side work, so overview requests joined by
    // requestOverview are served from there.
    actionRunner.setSideWork([this] { runSharedOverview(); });
    // Construction still succeeds without an address; the warning is given once here, and each
    // discovery reports the same condition in its return value.
    if (packetInterface->localAddresses().empty())
        LOG_WARNING({"event", "No usable network interface"}, {"interface", "none found"});
}

plcnetProtoGlue::~plcnetProtoGlue()
{
    // The filter's program must outlive the interface it is attached to.
    ownedInterface.reset();
}

std::unique_ptr<DeviceActions> plcnetProtoGlue::makeDeviceActions(NetworkFamily family)
{
    // automatic breaks out of the switch to the auto set below, as does any value the cases do not
    // name.
    switch (family) {
    case NetworkFamily::ghn:
        return std::make_unique<GhnDeviceActions>(network, lcmpPassword);
    case NetworkFamily::homePlugAv:
        return std::make_unique<HomePlugAvDeviceActions>(network, blinkingDevices);
    case NetworkFamily::automatic:
        break;
    }
    return std::make_unique<AutoDeviceActions>(network, blinkingDevices, lcmpPassword);
}

void plcnetProtoGlue::registerEndpoints()
{
    // The request body is ignored; requestOverview adds this caller to a shared discovery and
    // answers it later through done.
    endpoints["GetNetworkOverview"].deferredHandler = [this](const std::string&, bool json, EndpointCompletion done) {
        requestOverview(json, std::move(done));
    };
    registerActionEndpoints();
}

void plcnetProtoGlue::declareRequestTypes()
{
    // Only the four action endpoints get a request type, since GetNetworkOverview reads no request
    // body.
    endpoints["SetUserDeviceName"].requestType = &plcnet::api::SetUserDeviceName::default_instance();
    endpoints["IdentifyDeviceStart"].requestType = &plcnet::api::IdentifyDeviceStart::default_instance();
    endpoints["IdentifyDeviceStop"].requestType = &plcnet::api::IdentifyDeviceStop::default_instance();
    endpoints["PairDeviceStart"].requestType = &plcnet::api::PairDeviceStart::default_instance();
}

void plcnetProtoGlue::attachFilter()
{
    // Verev devices answer in UDP datagrams, which the usual filter keeps out.
    const bool verev = (networkType & MonitorMask::verev) != 0;
    // When the factory returns null, no filter is set here and the interface keeps whatever
    // filtering it had.
    filter = packetInterfaceFactory().createFilter(verev ? veskGhnAndVerevPacketFilterName : veskPacketFilterName);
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
    // The reason returned for an unusable interface is dropped, so this path answers an empty
    // overview instead of an error.
    plcnet::api::GetNetworkOverview overview;
    (void)discoverNetwork(overview);
    serializeOverview(overview, response, json);
}

void plcnetProtoGlue::serializeOverview(const plcnet::api::GetNetworkOverview& overview, std::string& response,
                                        bool json)
{
    // JSON goes through overviewJson to keep the conversion's memory small; binary uses
    // serializeMessage with its flag false.
    if (json)
        overviewJson(overview, response);
    else
        serializeMessage(overview, response, false);
}

std::string plcnetProtoGlue::discoverNetwork(plcnet::api::GetNetworkOverview& overview)
{
    // Counted before the discovery runs, so discoveriesRun includes discoveries still in progress.
    ++discoveries;
    bool interfaceUsable = false;
    const std::unique_ptr<CVeskMonitor> monitor = runDiscovery(networkType, &interfaceUsable);
    // Called after every discovery; ParameterReadWarnings itself keeps a repeat from logging more
    // than once an hour.
    parameterReadWarnings.report(monitor->unansweredGhnReads(), ParameterReadWarnings::Clock::now());
    // Only when neither list has a device; this may run a second, other-family discovery within
    // the same request.
    if (monitor->localDevices().empty() && monitor->audioDevices().empty())
        askOtherFamily();
    if (autoActions != nullptr)
        autoActions->noteDiscovered(monitor->localDevices());
    // The monitor belongs to this request alone: its records are read without the lock.
    std::string routerOutput;
    if (!routerDetectionScript.empty())
        routerOutput = runRouterDetection(routerDetectionScript).value_or(std::string());
    const std::string routerText = NetworkOverview::routerMacText(routerOutput);
    LOG_DEBUG({"event", "Detected router"}, {"mac", routerText});
    NetworkOverview::addDevices(monitor->localDevices(), parseMac(routerText), overview);
    NetworkOverview::addAudioDevices(monitor->audioDevices(), overview);
    // An empty string means the interface had at least one local address when the discovery began.
    return interfaceUsable ? std::string() : "no usable network interface to discover adapters on";
}

std::unique_ptr<CVeskMonitor> plcnetProtoGlue::runDiscovery(std::uint32_t roads, bool* interfaceUsable)
{
    VeskMonitorSettings settings;
    // stopWhenComplete lets the monitor end before discoveryLimitMs once it has everything.
    settings.technologyMask = roads | MonitorMask::stopWhenComplete;
    settings.packetInterface = packetInterface;
    settings.targetMac = configuredMac;
    settings.lcmpPassword = lcmpPassword;
    auto monitor = std::make_unique<CVeskMonitor>(settings);
    // Beside a running action (which holds the mutex) the interface is left as the action uses it.
    std::unique_lock<std::mutex> lock(mutex, std::defer_lock);
    if (!actionRunner.insideAction()) {
        // Inside an action the runner already holds the mutex, so locking again is skipped along
        // with the refresh and the frame discard.
        lock.lock();
        // Interfaces may have gone or come back since the last request (a link deleted and created again):
        // the sockets follow the system's current list.
        packetInterface->refresh();
        discardStaleFrames(*packetInterface);
    }
    // Read after the refresh, so a link that came back since the last request counts as usable.
    if (interfaceUsable != nullptr)
        *interfaceUsable = !packetInterface->localAddresses().empty();
    monitor->attachDispatchers();
    // The lock, when taken, is held for the whole run and released when the function returns.
    actionRunner.runFor(*monitor, discoveryLimitMs);
    return monitor;
}

void plcnetProtoGlue::askOtherFamily()
{
    const auto now = OtherFamilyHint::Clock::now();
    // While not due (already warned, no other mask, or asked less than askingPeriod ago) no second
    // discovery runs.
    if (!otherFamilyHint.due(now))
        return;
    const std::unique_ptr<CVeskMonitor> monitor = runDiscovery(otherFamilyHint.otherMask());
    // Only local devices count as an answer; the `now` from before the ask becomes lastAsked, so
    // the period is measured from the ask's start.
    otherFamilyHint.report(!monitor->localDevices().empty(), now);
}
