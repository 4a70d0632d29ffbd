// The simulator's scenario parser over arbitrary text: it either returns a scenario that keeps every
// documented bound, or rejects the text with a ScenarioError; any other exception or a crash is a
// finding. An accepted scenario must also build a simulation and give its status dump.
#include "tools/plcsim/scenario.h"
#include "tools/plcsim/simulation.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

namespace {

void checkBounds(const plcsim::Scenario& scenario)
{
    if (scenario.segments.empty() || scenario.segments.size() > 16)
        std::abort();
    std::set<plcsim::Mac> macs;
    for (const plcsim::SegmentSpec& segment : scenario.segments) {
        if (segment.adapters.empty() || segment.adapters.size() > 256)
            std::abort();
        for (const plcsim::AdapterSpec& adapter : segment.adapters) {
            if (!macs.insert(adapter.mac).second || adapter.product.size() > 64 || adapter.deviceName.size() > 64 ||
                adapter.networkName.size() > 64)
                std::abort();
            if (adapter.faults.lossRate < 0.0 || adapter.faults.lossRate > 1.0)
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    plcsim::Scenario scenario;
    try {
        scenario = plcsim::parseScenario(text);
    } catch (const plcsim::ScenarioError&) {
        return 0;
    }
    checkBounds(scenario);
    plcsim::Simulation simulation(scenario, plcsim::Clock::time_point{});
    (void)simulation.status(plcsim::Clock::time_point{});
    return 0;
}
