#pragma once
// Where HomePlug AV adapters keep their settings: the parameter block (Thunder module 2, or the parameter-block
// image inside Panther module 0x7002), its fields, the windows of it the network monitor reads, and the image
// chain of Panther module 0x7002. The monitor and the device tasks both read and write by these names.

#include <cstddef>
#include <cstdint>

namespace HomePlugAvMMEs {

// Offsets from the first byte of the parameter block.
namespace ParameterBlock {
constexpr std::size_t formatWordOffset = 0;    // 16 bits, byte 0 the high one
constexpr std::size_t blockLengthOffset = 4;   // 16 bits, little-endian
constexpr std::size_t versionSuffixOffset = 6; // 16 bits, little-endian
constexpr std::size_t checksumOffset = 8;      // 32 bits: checksum32 of the block with these bytes zero
// Text fields: 64 bytes each, NUL-padded.
constexpr std::size_t textLength = 64;
constexpr std::size_t productOffset = 36;
constexpr std::size_t deviceNameOffset = 116;
constexpr std::size_t deviceNameLength = textLength;
constexpr std::size_t networkNameOffset = 180;

// Thunder: module 2 holds the block. The monitor reads the user data (version suffix, product and names) as one
// window from the version suffix to the end of the network name, and the 42 bytes from offset 27 as the special
// query that only the locally attached device answers.
constexpr std::uint8_t thunderModule = 2;
constexpr std::uint32_t userDataOffset = versionSuffixOffset;
constexpr std::uint16_t userDataLength = networkNameOffset + textLength - userDataOffset;
constexpr std::uint32_t magicOffset = 27;
constexpr std::uint16_t magicLength = 42;
} // namespace ParameterBlock

// Panther module 0x7002: a chain of images, each a 96-byte header followed by its data. The parameter block is
// the image of type 15.
namespace PantherImage {
constexpr std::uint16_t module = 0x7002;
constexpr std::size_t headerSize = 96;
constexpr std::uint32_t parameterBlockType = 15;
constexpr std::uint32_t noHeader = 0xFFFFFFFFu;

// Header fields (little-endian) at these offsets from the header start.
namespace Header {
constexpr std::size_t majorVersion = 0;
constexpr std::size_t minorVersion = 2;
constexpr std::size_t imageLength = 16;
constexpr std::size_t imageChecksum = 20;
constexpr std::size_t nextHeader = 28;
constexpr std::size_t previousHeader = 32;
constexpr std::size_t imageType = 36;
constexpr std::size_t headerChecksum = 92;
} // namespace Header
} // namespace PantherImage

} // namespace HomePlugAvMMEs
