#pragma once
// A plain AF_PACKET socket on one interface, for the far end of a test network: sends frames as
// given (no padding) and reads what arrives from the other end. Open it inside VethNamespace::inside to put it
// on the namespace's end of the pair.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RawTestSocket {
public:
    // Throws std::runtime_error when the socket cannot be opened or bound.
    explicit RawTestSocket(const std::string& interfaceName);
    ~RawTestSocket();
    RawTestSocket(const RawTestSocket&) = delete;
    RawTestSocket& operator=(const RawTestSocket&) = delete;

    bool send(const std::vector<std::uint8_t>& frame) const;
    // The next frame, or nothing after `timeoutMs`.
    std::optional<std::vector<std::uint8_t>> receive(int timeoutMs) const;
    // Reads and drops everything already queued.
    void drain() const;

private:
    int descriptor = -1;
    int index = 0;
};
