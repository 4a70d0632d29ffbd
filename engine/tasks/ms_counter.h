#pragma once
// The engine's millisecond clock: the monotonic clock truncated to 32 bits. It wraps after
// about 49.7 days, so only differences of two readings (unsigned subtraction) are meaningful.

#include <cstdint>

class MSCounter {
public:
    std::uint32_t now() const;
};
