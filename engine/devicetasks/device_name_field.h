#pragma once
// The user device name as HomePlug AV adapters store it: a fixed 64-byte field of the parameter
// block.

#include "engine/messages/homeplugav/parameter_block_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace HomePlugAvTasks {

using HomePlugAvMMEs::ParameterBlock::deviceNameLength;
using HomePlugAvMMEs::ParameterBlock::deviceNameOffset;

using DeviceNameField = std::array<std::uint8_t, deviceNameLength>;

// The name's bytes followed by NUL bytes up to 64. A name of 64 bytes fills the field without a
// NUL. A longer name is cut after its last whole UTF-8 character that fits, so the stored name
// stays valid text; an empty name gives 64 NUL bytes.
DeviceNameField deviceNameField(const std::string& name);

// Number of leading bytes of `name` that the field keeps.
std::size_t storedNameLength(const std::string& name);

} // namespace HomePlugAvTasks
