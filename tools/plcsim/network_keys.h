#pragma once
// HomePlug AV keys of the simulated adapters: the network membership key (NMK) and the device
// access key (DAK) are hashed from their passwords the way HomePlug AV prescribes, and the
// network identifier (NID) is derived from the NMK. The keys stay inside the simulator: they
// are written into parameter blocks only, never into logs or status dumps.

#include "tools/plcsim/bytes.h"

#include <array>
#include <string>

namespace plcsim {

using AvKey = std::array<std::uint8_t, 16>;
using NetworkId = std::array<std::uint8_t, 7>;

// The password every HomePlug AV adapter leaves the factory with (network "default").
extern const char* const defaultNetworkPassword;

// SHA-256 over the password (at most 64 characters) and an 8-byte salt, then 999 more passes
// over the digest; the first 16 bytes. The salts of the two keys differ in their last byte.
AvKey networkKeyFromPassword(const std::string& password);
AvKey deviceKeyFromPassword(const std::string& password);
// SHA-256 five times over the NMK (four of them over the previous digest), first 7 bytes, and
// the last byte replaced by securityLevel << 4 | byte >> 4.
NetworkId networkIdFromKey(const AvKey& networkKey, std::uint8_t securityLevel = 0);
// A device password as printed on an adapter's label, made from its MAC address so that a
// scenario needs none: four groups of four upper-case letters.
std::string generatedDevicePassword(const Mac& mac);

} // namespace plcsim
