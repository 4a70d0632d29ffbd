#pragma once
// A value the monitor observed, with its age in ticks. INT_MAX means not known: a new value
// starts that way, and a value that reaches the expiry age is forgotten again.

#include <climits>
#include <cstdint>
#include <utility>

// A number that no earlier stored or forgotten observed value of this thread carries.
std::uint64_t nextObservationVersion();

template <typename T>
struct Aged {
    static constexpr int unknownAge = INT_MAX;

    T value{};
    int age = unknownAge;
    std::uint64_t version = nextObservationVersion(); // changes whenever the value may have changed

    void store(T newValue)
    {
        value = std::move(newValue);
        age = 0;
        version = nextObservationVersion();
    }
    bool isKnown() const { return age != unknownAge; }
    // Due for a new request when unknown or older than `refreshTicks`.
    bool isDue(int refreshTicks) const { return refreshTicks < age; }
    void forget()
    {
        value = T{};
        age = unknownAge;
        version = nextObservationVersion();
    }
};
