#pragma once
// Base of the request classes: the complete frame inline in a fixed-size array. The constructor
// of each message fills every byte; `size` is the message length (before padding to 60 bytes).

#include "engine/packet/packet.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace HomePlugAvMMEs {

template <std::size_t Capacity>
class TRequest : public IPacket {
public:
    static constexpr std::size_t capacity = Capacity;

    const std::uint8_t* data() const override { return frame.data(); }
    std::size_t size() const override { return Capacity; }

protected:
    std::array<std::uint8_t, Capacity> frame{};
};

} // namespace HomePlugAvMMEs
