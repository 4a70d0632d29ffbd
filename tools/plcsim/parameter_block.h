#pragma once
// The non-volatile parameter blocks of the simulated HomePlug AV adapters.
//
// Thunder keeps its block as module 2: a format word (bytes 0-1), the block length (4-5),
// the version suffix (6-7), a checksum32 over the whole block (8-11, zero when it checks out),
// the product string (36, 64 bytes), the user device name (116, 64 bytes) and the user
// network name (180, 64 bytes). Panther keeps the same block as the second image of module
// 0x7002, a chain of 96-byte image headers each followed by its image data.

#include "tools/plcsim/scenario.h"

#include <optional>
#include <vector>

namespace plcsim {

constexpr std::uint16_t thunderParameterModule = 2;
constexpr std::uint16_t pantherParameterModule = 0x7002;
constexpr std::size_t imageHeaderSize = 96;
constexpr std::uint32_t parameterImageType = 15;

struct ParameterBlockFields {
    std::string product;
    std::string deviceName;
    std::string networkName;
    std::uint16_t versionSuffix = 0;
};

Bytes makeThunderParameterBlock(const AdapterSpec& adapter);
Bytes makePantherModule(const AdapterSpec& adapter);

// Header offsets of a well-formed image chain in chain order; empty when the module is invalid.
std::vector<std::size_t> imageChain(const Bytes& module);

// The parameter block inside a module of the given family, when the module holds one.
std::optional<Bytes> parameterBlockOf(Family family, const Bytes& module);
// True when the module is well formed and every checksum in it checks out.
bool moduleChecksumsValid(Family family, const Bytes& module);
ParameterBlockFields readParameterBlock(const Bytes& block);

}  // namespace plcsim
