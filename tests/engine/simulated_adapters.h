#pragma once
// The simulator's adapters behind the in-memory packet interface: every frame sent through the
// interface is handed to an in-process plcsim simulation at the interface's (manual or real)
// clock reading, and the simulation's answers come back with their delays. Tests reach into the
// simulated adapters to look at their stored parameter blocks and counters, and may tamper
// with answers on their way back to play a faulty adapter.
//
//     MemoryPacketInterface net({localMac});
//     SimulatedAdapters adapters(net, scenarioJson);
//     adapters.adapter("00:B0:52:10:00:03").storedModule;

#include "support/memory_packet_interface.h"
#include "tools/plcsim/scenario.h"
#include "tools/plcsim/simulation.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class SimulatedAdapters {
public:
    // Changes or drops (returns false) one answer frame before it is delivered.
    using Tamper = std::function<bool(std::vector<std::uint8_t>& answer)>;

    SimulatedAdapters(MemoryPacketInterface& net, const std::string& scenarioJson)
        : clockOrigin(net.now()),
          simulation(std::make_unique<plcsim::Simulation>(plcsim::parseScenario(scenarioJson), epoch()))
    {
        net.setResponder([this](const SentFrame& sent) { return answer(sent); });
    }

    plcsim::SimAdapter& adapter(const std::string& macText)
    {
        plcsim::Mac mac{};
        if (!plcsim::parseMacText(macText, mac))
            throw std::invalid_argument("bad MAC text " + macText);
        plcsim::SimAdapter* found = simulation->segment(0).find(mac);
        if (found == nullptr)
            throw std::invalid_argument("no simulated adapter " + macText);
        return *found;
    }

    void setTamper(Tamper function) { tamper = std::move(function); }

private:
    static plcsim::Clock::time_point epoch() { return plcsim::Clock::time_point(std::chrono::hours(1)); }

    std::vector<ScriptedAnswer> answer(const SentFrame& sent)
    {
        const auto now = epoch() + std::chrono::milliseconds(static_cast<std::uint32_t>(sent.atMs - clockOrigin));
        std::vector<ScriptedAnswer> answers;
        for (plcsim::Outgoing& out : simulation->receive(0, plcsim::FrameView(sent.bytes), now)) {
            if (tamper && !tamper(out.frame))
                continue;
            const auto delay = std::chrono::duration_cast<std::chrono::milliseconds>(out.due - now).count();
            answers.emplace_back(std::move(out.frame), static_cast<std::uint32_t>(delay > 0 ? delay : 0));
        }
        return answers;
    }

    std::uint32_t clockOrigin;
    std::unique_ptr<plcsim::Simulation> simulation;
    Tamper tamper;
};
