#pragma once
// The non-volatile parameter blocks of the simulated HomePlug AV adapters.
//
// Both families carry the same block: 0 firmware version and 1 block version (together the
// format word), 4-5 block length, 6-7 version suffix, 8-11 checksum32 over the whole block (zero
// when it checks out), 12-17 the adapter's MAC, 18-33 device access key, 36-99 manufacturer
// string, 100-115 network membership key, 116-179 user device name, 180-243 user network name,
// 244 coordinator selection, 248-254 preferred network identifier (derived from the key).
//
// Thunder keeps the block at the start of module 2, a flash area larger than any block; the
// bytes behind the block are erased flash (0xFF). Panther keeps it as the second image of module
// 0x7002, a chain of 96-byte image headers each followed by its image data: a manifest image,
// then the parameter block image.

#include "tools/plcsim/scenario.h"

#include <optional>
#include <vector>

namespace plcsim {

constexpr std::uint16_t thunderParameterModule = 2;
constexpr std::uint16_t pantherParameterModule = 0x7002;
constexpr std::size_t thunderModuleAreaSize = 16384;
constexpr std::size_t imageHeaderSize = 96;
constexpr std::uint32_t manifestImageType = 14;
constexpr std::uint32_t parameterImageType = 15;

namespace block_offsets {
constexpr std::size_t length = 4;
constexpr std::size_t versionSuffix = 6;
constexpr std::size_t checksum = 8;
constexpr std::size_t mac = 12;
constexpr std::size_t deviceKey = 18;
constexpr std::size_t manufacturer = 36;
constexpr std::size_t networkKey = 100;
constexpr std::size_t deviceName = 116;
constexpr std::size_t networkName = 180;
constexpr std::size_t coordinatorSelection = 244;
constexpr std::size_t preferredNetworkId = 248;
} // namespace block_offsets

struct ParameterBlockFields {
    std::string product;
    std::string deviceName;
    std::string networkName;
    std::uint16_t versionSuffix = 0;
};

Bytes makeParameterBlock(const AdapterSpec& adapter);
Bytes makeThunderModule(const AdapterSpec& adapter);
Bytes makePantherModule(const AdapterSpec& adapter);

// Size of the Thunder block at the start of `module`, by its format word and length field.
std::size_t thunderBlockSize(const Bytes& module);

// Header offsets of a well-formed image chain in chain order; empty when the module is invalid.
std::vector<std::size_t> imageChain(const Bytes& module);

// The parameter block inside a module of the given family, when the module holds one.
std::optional<Bytes> parameterBlockOf(Family family, const Bytes& module);
// True when the module is well formed and every checksum in it checks out.
bool moduleChecksumsValid(Family family, const Bytes& module);
ParameterBlockFields readParameterBlock(const Bytes& block);

} // namespace plcsim
