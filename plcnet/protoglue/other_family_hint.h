#pragma once
// With a fixed network type, an overview with no adapter may only mean the wrong type was chosen. When a
// discovery of the configured family finds nothing, the glue asks now and then (at most once a minute) whether
// adapters of the other family answer on the interface, and this says so once, at WARNING, naming the network
// type that would find them. Once said, nothing is asked any more.

#include "plcnet/protoglue/network_choice.h"

#include <chrono>
#include <cstdint>
#include <optional>

class OtherFamilyHint {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds askingPeriod{60};

    explicit OtherFamilyHint(NetworkFamily configured);

    // Whether a discovery of the configured family that found nothing at `now` should ask the other family.
    bool due(Clock::time_point now) const;
    // The monitor roads of the other family.
    std::uint32_t otherMask() const { return otherFamilyMask(configured); }
    // What the other family's discovery found; the first time it found adapters, the WARNING.
    void report(bool otherFamilyAnswered, Clock::time_point now);

private:
    NetworkFamily configured;
    bool warned = false;
    std::optional<Clock::time_point> lastAsked;
};
