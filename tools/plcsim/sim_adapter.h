#pragma once
// The run-time state of one simulated adapter: its parameter blocks (the working copy that
// answers reads and takes writes, and the stored copy that survives a restart), its names,
// restart and presence windows, an open module write session, and the counters the status
// dump shows.

#include "tools/plcsim/scenario.h"

#include <chrono>
#include <optional>

namespace plcsim {

using Clock = std::chrono::steady_clock;

struct SessionModule {
    std::uint16_t id = 0;
    std::uint16_t subId = 0;
    std::array<std::uint8_t, 4> checksum{};
    Bytes data;
    std::size_t bytesWritten = 0;
};

struct WriteSession {
    std::uint32_t id = 0;
    std::vector<SessionModule> modules;
};

struct AdapterCounters {
    std::uint32_t requests = 0;
    std::uint32_t answers = 0;
    std::uint32_t identifyPulses = 0;
    std::uint32_t identifyWrites = 0;
    std::uint32_t pairingStarted = 0;
    std::uint32_t commits = 0;
    std::uint32_t rejectedCommits = 0;
    std::uint32_t restarts = 0;
    std::uint32_t lcmpRefused = 0;
};

class SimAdapter {
public:
    explicit SimAdapter(AdapterSpec adapterSpec);

    const AdapterSpec& spec() const { return adapterSpec; }
    const Mac& mac() const { return adapterSpec.mac; }
    Family family() const { return adapterSpec.family; }
    bool isLocal() const { return adapterSpec.local; }
    bool hasParameterModule() const { return family() == Family::Thunder || family() == Family::Panther; }

    // Completes a restart that is due; call before looking at the state.
    void settle(Clock::time_point now);
    // True when the adapter neither restarts nor is absent at `now` (ms since the run began).
    bool isAnswering(Clock::time_point now, std::uint64_t elapsedMs) const;
    bool isRestarting(Clock::time_point now) const;
    bool isVanished(std::uint64_t elapsedMs) const;
    // Silent from `from` on for the configured restart time (or for good); the working
    // parameter block is replaced by the stored one when the restart completes.
    void beginRestart(Clock::time_point from);

    std::string deviceName() const;
    std::string storedDeviceName() const;
    std::string networkName() const;
    std::string product() const;
    std::uint16_t versionSuffix() const;
    void setDeviceName(const std::string& name); // families without a parameter block

    Bytes workingModule;
    Bytes storedModule;
    Bytes factoryModule;
    std::optional<WriteSession> session;
    AdapterCounters counters;
    bool identifyActive = false;
    bool restartRequested = false; // set by a responder; the restart starts when its answer leaves
    std::uint8_t fragmentSequence = 0;

private:
    AdapterSpec adapterSpec;
    std::string plainName; // G.hn, Gigle, Sigma and HomePlug 1.0 keep the name as a value
    std::optional<Clock::time_point> restartFrom;
    std::optional<Clock::time_point> restartUntil; // empty while a restart never completes
};

} // namespace plcsim
