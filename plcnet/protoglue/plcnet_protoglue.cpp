#include "plcnet/protoglue/plcnet_protoglue.h"

#include "common/logging.h"
#include "engine/devicetasks/pulse_user_event_task.h"
#include "engine/monitor/mac_text.h"
#include "engine/monitor/technology.h"
#include "engine/monitor/vesk_monitor.h"
#include "engine/packet/packet_filter.h"
#include "engine/packet/packet_filters.h"
#include "engine/packet/packet_interface.h"
#include "engine/packet/packet_interface_factory.h"
#include "engine/tasks/ms_counter.h"
#include "engine/tasks/task_runner.h"
#include "engine/tasks/task_scheduler.h"
#include "plcnet/protoglue/network_overview.h"
#include "plcnet/protoglue/overview_json.h"
#include "plcnet/protoglue/router_detection.h"
#include "plcnet/protoglue/stale_frames.h"

#include "getnetworkoverview.pb.h"
#include "identifydevice.pb.h"
#include "pairdevice.pb.h"
#include "setuserdevicename.pb.h"

#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t ghnNetworkType = MonitorMask::spirit;
constexpr std::uint32_t homePlugAvNetworkType = MonitorMask::thunder;
constexpr std::uint32_t discoveryLimitMs = 500;
constexpr std::uint32_t pulseTimeoutMs = 100;
constexpr std::uint32_t pulseIntervalMs = 50;
constexpr std::int32_t maxPulseFailures = 3;

IPacketInterface* openInterface(const std::string& interfaceName)
{
    IPacketInterfaceFactory& factory = packetInterfaceFactory();
    return interfaceName.empty() ? factory.createInterface() : factory.createInterface(interfaceName);
}

} // namespace

plcnetProtoGlue::plcnetProtoGlue(const std::string& interfaceName, bool isGhn, const std::string& macAddress,
                                 const std::string& routerDetectionScriptPath, const std::string& password)
    : plcnetProtoGlue(openInterface(interfaceName), isGhn, macAddress, routerDetectionScriptPath, password)
{}

plcnetProtoGlue::plcnetProtoGlue(IPacketInterface* interfaceToUse, bool isGhn, const std::string& macAddress,
                                 const std::string& routerDetectionScriptPath, const std::string& password)
    : packetInterface(interfaceToUse), networkType(isGhn ? ghnNetworkType : homePlugAvNetworkType),
      routerDetectionScript(routerDetectionScriptPath), configuredMac(parseMac(macAddress)), lcmpPassword(password)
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
    packetInterface->release();
    if (filter != nullptr)
        filter->release();
}

void plcnetProtoGlue::registerEndpoints()
{
    endpoints["GetNetworkOverview"].deferredHandler = [this](const std::string&, bool json, EndpointCompletion done) {
        requestOverview(json, std::move(done));
    };
    endpoints["SetUserDeviceName"].deferredHandler = queued(&plcnetProtoGlue::setUserDeviceName);
    endpoints["IdentifyDeviceStart"].deferredHandler = queued(&plcnetProtoGlue::identifyDeviceStart);
    endpoints["PairDeviceStart"].deferredHandler = queued(&plcnetProtoGlue::pairDeviceStart);
    // On HomePlug AV it only ends an entry of the blinking table: answered at once.
    if (networkType == ghnNetworkType)
        endpoints["IdentifyDeviceStop"].deferredHandler = queued(&plcnetProtoGlue::identifyDeviceStop);
    else
        endpoints["IdentifyDeviceStop"].handler = [this](const std::string& request, std::string& response, bool json) {
            return identifyDeviceStop(request, response, json);
        };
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
    std::vector<MacAddress> devices;
    {
        std::lock_guard<std::mutex> lock(blinkMutex);
        for (const auto& entry : blinkingDevices)
            devices.push_back(entry.first);
    }
    if (devices.empty())
        return;
    std::vector<std::pair<MacAddress, bool>> results;
    {
        std::lock_guard<std::mutex> lock(mutex);
        const MacAddress source = firstLocalAddress();
        CPacketTaskScheduler<MSCounter, IPacketTask*> scheduler;
        std::vector<std::unique_ptr<CPulseUserEventTask>> tasks;
        for (const MacAddress& device : devices) {
            tasks.push_back(std::make_unique<CPulseUserEventTask>(pulseTimeoutMs, pulseIntervalMs, *packetInterface,
                                                                  source, device));
            scheduler.add(tasks.back().get());
        }
        developerLog("running %d pulse tasks\n", static_cast<int>(tasks.size()));
        CPacketTaskRunner(*packetInterface, scheduler).run();
        for (IPacketTask* task : scheduler.finishedTasks())
            results.emplace_back(static_cast<CPulseUserEventTask*>(task)->destination(), task->succeeded());
    }
    std::lock_guard<std::mutex> lock(blinkMutex);
    for (const auto& [device, succeeded] : results) {
        auto entry = blinkingDevices.find(device);
        if (entry == blinkingDevices.end())
            continue;
        BlinkState& state = entry->second;
        --state.pulsesLeft;
        state.failures = succeeded ? 0 : state.failures + 1;
        developerLog("status for blinking device %s: %d %d\n", macToString(device, ":").c_str(), state.pulsesLeft,
                     state.failures);
        if (state.pulsesLeft == 0 || state.failures == maxPulseFailures)
            blinkingDevices.erase(entry);
    }
}

void plcnetProtoGlue::startBlinking(const MacAddress& device)
{
    std::lock_guard<std::mutex> lock(blinkMutex);
    blinkingDevices[device] = BlinkState{};
}

void plcnetProtoGlue::stopBlinking(const MacAddress& device)
{
    std::lock_guard<std::mutex> lock(blinkMutex);
    blinkingDevices.erase(device);
}

std::optional<plcnetProtoGlue::BlinkState> plcnetProtoGlue::blinkState(const MacAddress& device)
{
    std::lock_guard<std::mutex> lock(blinkMutex);
    auto entry = blinkingDevices.find(device);
    if (entry == blinkingDevices.end())
        return std::nullopt;
    return entry->second;
}

bool plcnetProtoGlue::getNetworkOverview(const std::string& /*request*/, std::string& response, bool json)
{
    plcnet::api::GetNetworkOverview overview;
    discoverNetwork(overview);
    serializeOverview(overview, response, json);
    return true;
}

void plcnetProtoGlue::serializeOverview(const plcnet::api::GetNetworkOverview& overview, std::string& response,
                                        bool json)
{
    if (json)
        overviewJson(overview, response);
    else
        serializeMessage(overview, response, false);
}

void plcnetProtoGlue::discoverNetwork(plcnet::api::GetNetworkOverview& overview)
{
    ++discoveries;
    VeskMonitorSettings settings;
    settings.technologyMask = networkType | MonitorMask::stopWhenComplete;
    settings.packetInterface = packetInterface;
    settings.targetMac = configuredMac;
    settings.lcmpPassword = lcmpPassword;
    CVeskMonitor monitor(settings);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Interfaces may have gone or come back since the last request (a link deleted and created again):
        // the sockets follow the system's current list.
        packetInterface->refresh();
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
}
