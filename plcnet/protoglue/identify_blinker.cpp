/*
 * Keeps the table of adapters being identified, and each pulseAll pass sends one pulse to each of
 * them. A pass copies the addresses under blinkMutex and runs all pulse tasks together in one
 * scheduler under the glue mutex alone. It then takes blinkMutex again to count the results, so
 * start, stop and state never wait for the network. Entries stopped while a pass runs are skipped
 * when its results are counted.
 */
#include "plcnet/protoglue/identify_blinker.h"

#include "common/logging.h"
#include "engine/devicetasks/pulse_user_event_task.h"
#include "engine/packet/mac_text.h"
#include "engine/tasks/ms_counter.h"
#include "engine/tasks/task_runner.h"
#include "engine/tasks/task_scheduler.h"

#include <memory>

namespace {

constexpr std::uint32_t pulseTimeoutMs = 100;
constexpr std::uint32_t pulseIntervalMs = 50;
constexpr std::int32_t maxPulseFailures = 3;

} // namespace

void IdentifyBlinker::start(const MacAddress& device)
{
    std::lock_guard<std::mutex> lock(blinkMutex);
    // Assigning a fresh BlinkState also clears the failure run of an adapter that is already
    // blinking.
    blinkingDevices[device] = BlinkState{};
}

void IdentifyBlinker::stop(const MacAddress& device)
{
    std::lock_guard<std::mutex> lock(blinkMutex);
    blinkingDevices.erase(device);
}

bool IdentifyBlinker::anyBlinking()
{
    std::lock_guard<std::mutex> lock(blinkMutex);
    return !blinkingDevices.empty();
}

std::optional<IdentifyBlinker::BlinkState> IdentifyBlinker::state(const MacAddress& device)
{
    std::lock_guard<std::mutex> lock(blinkMutex);
    auto entry = blinkingDevices.find(device);
    if (entry == blinkingDevices.end())
        return std::nullopt;
    return entry->second;
}

void IdentifyBlinker::pulseAll(const GlueNetwork& network)
{
    const std::vector<MacAddress> devices = blinkingAdapters();
    if (devices.empty())
        return;
    countPulses(pulse(network, devices));
}

std::vector<MacAddress> IdentifyBlinker::blinkingAdapters()
{
    std::vector<MacAddress> devices;
    std::lock_guard<std::mutex> lock(blinkMutex);
    for (const auto& entry : blinkingDevices)
        devices.push_back(entry.first);
    return devices;
}

std::vector<std::pair<MacAddress, bool>> IdentifyBlinker::pulse(const GlueNetwork& network,
                                                                const std::vector<MacAddress>& devices)
{
    std::vector<std::pair<MacAddress, bool>> results;
    // The glue mutex is held for the whole pass because every pulse task uses the shared packet
    // interface.
    std::lock_guard<std::mutex> lock(network.mutex);
    const MacAddress source = network.firstLocalAddress();
    CPacketTaskScheduler<MSCounter, IPacketTask*> scheduler;
    // tasks owns the pulse tasks while the scheduler holds raw pointers to them, so they must
    // outlive the run and the reading of finishedTasks below.
    std::vector<std::unique_ptr<CPulseUserEventTask>> tasks;
    for (const MacAddress& device : devices) {
        tasks.push_back(std::make_unique<CPulseUserEventTask>(pulseTimeoutMs, pulseIntervalMs, network.packetInterface,
                                                              source, device));
        scheduler.add(tasks.back().get());
    }
    developerLog("running %d pulse tasks\n", static_cast<int>(tasks.size()));
    CPacketTaskRunner(network.packetInterface, scheduler).run();
    // The downcast holds because only CPulseUserEventTask objects were added to this scheduler.
    for (IPacketTask* task : scheduler.finishedTasks())
        results.emplace_back(static_cast<CPulseUserEventTask*>(task)->destination(), task->succeeded());
    return results;
}

void IdentifyBlinker::countPulses(const std::vector<std::pair<MacAddress, bool>>& results)
{
    std::lock_guard<std::mutex> lock(blinkMutex);
    for (const auto& [device, succeeded] : results) {
        auto entry = blinkingDevices.find(device);
        // An adapter stopped while the pulses ran has no entry and is skipped.
        if (entry == blinkingDevices.end())
            continue;
        BlinkState& state = entry->second;
        // Every result uses up one pulse, and a success resets the failure run. Example: failures
        // at 2 plus a failed pulse make 3, which equals maxPulseFailures, and the entry ends. With
        // every pulse confirmed, it ends when pulsesLeft reaches 0.
        --state.pulsesLeft;
        state.failures = succeeded ? 0 : state.failures + 1;
        developerLog("status for blinking device %s: %d %d\n", macToString(device, ":").c_str(), state.pulsesLeft,
                     state.failures);
        if (state.pulsesLeft == 0 || state.failures == maxPulseFailures)
            blinkingDevices.erase(entry);
    }
}
