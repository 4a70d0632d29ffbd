#pragma once
// Panther module 0x7002: a chain of images, each a 96-byte header followed by its data. The
// parameter block is the image of type 15.

#include "engine/messages/homeplugav/parameter_block_layout.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace HomePlugAvTasks {

constexpr std::size_t imageHeaderSize = HomePlugAvMMEs::PantherImage::headerSize;
constexpr std::uint32_t parameterBlockImageType = HomePlugAvMMEs::PantherImage::parameterBlockType;
constexpr std::uint32_t noImageHeader = HomePlugAvMMEs::PantherImage::noHeader;
namespace ImageHeader = HomePlugAvMMEs::PantherImage::Header;

// Header offsets in chain order when the module is a valid chain: starting at offset 0, every
// header has version 1.1, checks out, links to its neighbours, and its image (a multiple of 4
// bytes whose checksum matches) fits in the module; the last one has no next header. An
// invalid module gives an empty list.
std::vector<std::size_t> imageChain(const std::vector<std::uint8_t>& module);

// Where the chain that the headers declare ends: follows the next-header offsets from offset 0 and answers
// the end of the last header's image. 0 while that is not known from `module` (a header lies past its end)
// or when a next-header offset points back into its own header or image. Checksums are not looked at.
std::size_t declaredChainEnd(const std::vector<std::uint8_t>& module);

// Replaces the data of the image whose header is at `headerOffset` by `data` padded with zero
// bytes to a multiple of 4, and updates that header: image length, image checksum, the next
// header offset (unless it is the last image) and the header checksum. The caller has checked
// the chain; headers after this image move with it but keep their own fields.
void replaceImageData(std::vector<std::uint8_t>& module, std::size_t headerOffset, std::vector<std::uint8_t> data);

} // namespace HomePlugAvTasks
