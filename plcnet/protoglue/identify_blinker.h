#pragma once
// The HomePlug AV adapters being identified (blinking). The main loop pulses each one once per pass; an entry
// ends after its last pulse, after three failed pulses in a row, or when its identification is stopped. The
// table has a mutex of its own, so that ending an identification never waits for the network.

#include "engine/packet/mac_address.h"
#include "plcnet/protoglue/glue_network.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

class IdentifyBlinker {
public:
    // The LED state of one adapter being identified.
    struct BlinkState {
        std::int32_t pulsesLeft = 120;
        std::int32_t failures = 0; // consecutive pulses without a good confirmation
    };

    // (Re)starts the identification of an adapter with a full count of pulses.
    void start(const MacAddress& device);
    void stop(const MacAddress& device);
    std::optional<BlinkState> state(const MacAddress& device);
    bool anyBlinking();
    // Pulses every blinking adapter once, under the glue mutex, and updates its entry.
    void pulseAll(const GlueNetwork& network);

private:
    std::vector<MacAddress> blinkingAdapters();
    // Each pulsed adapter with whether its pulse was confirmed.
    static std::vector<std::pair<MacAddress, bool>> pulse(const GlueNetwork& network,
                                                          const std::vector<MacAddress>& devices);
    void countPulses(const std::vector<std::pair<MacAddress, bool>>& results);

    std::mutex blinkMutex; // guards blinkingDevices alone
    std::map<MacAddress, BlinkState> blinkingDevices;
};
