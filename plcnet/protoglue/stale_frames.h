#pragma once

#include <cstddef>

class IPacketInterface;

// Reads and drops the frames that arrived while nothing was running on the interface (late
// answers to earlier requests, a flood from a misbehaving host), at most `limit` of them, so that
// a new discovery starts from answers to its own requests. Returns the number dropped.
std::size_t discardStaleFrames(IPacketInterface& packetInterface, std::size_t limit = 4096);
