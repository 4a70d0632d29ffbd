#pragma once
// Why a HomePlug AV rename left the parameter block it read unwritten: the block could not be changed safely,
// so nothing was stored and the rename must not be reported as done.

#include <cstddef>
#include <string>

namespace HomePlugAvTasks {

enum class NameBlockFault {
    lengthFieldMismatch, // Thunder: the block's length field (first) differs from the bytes read (second)
    notAnImageChain,     // Panther: module 0x7002 is not a valid image chain
    wrongImageCount,     // Panther: the chain holds `first` images instead of 2
    notAParameterBlock,  // Panther: the second image has type `first` and length `second`
};

struct NameBlockRefusal {
    NameBlockFault fault;
    std::size_t first = 0;
    std::size_t second = 0;
};

// The refusal in words, as the log lines give it.
std::string describe(const NameBlockRefusal& refusal);

} // namespace HomePlugAvTasks
