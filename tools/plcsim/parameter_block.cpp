/*
 * Builds and reads the flash modules that hold an adapter's parameter block. makeParameterBlock
 * fills a zeroed block of the format's size with identity, keys and names, then seals it with a
 * checksum. A Thunder module is that block padded with 0xFF. A Panther module chains two images, a
 * manifest and then the block, each behind a header with its own checksums and next and previous
 * links. Reading mirrors this: thunderBlockSize and imageChain locate and validate the data,
 * parameterBlockOf extracts the block, moduleChecksumsValid checks it, and readParameterBlock
 * pulls out the text fields.
 */
#include "tools/plcsim/parameter_block.h"

#include <algorithm>

namespace plcsim {

namespace {

// Link value meaning no further header: the first image has no previous one and the last has no
// next one.
constexpr std::uint32_t noHeader = 0xFFFFFFFFu;
constexpr std::uint8_t erasedFlash = 0xFF;
constexpr std::uint8_t coordinatorAlways = 2; // 0: automatic selection
constexpr std::size_t nameFieldLength = 64;
constexpr std::size_t manifestImageSize = 256;

// Clearing all 64 bytes first leaves only zeros after a short name.
void putNameField(Bytes& block, std::size_t offset, const std::string& text)
{
    for (std::size_t i = 0; i < nameFieldLength; ++i)
        block[offset + i] = 0;
    putText(block, offset, text, nameFieldLength);
}

// The checksum field is zeroed before summing, so the stored value takes no part in the sum;
// readers test the sealed block with checksumIsZero.
void seal(Bytes& block)
{
    putLe32(block, block_offsets::checksum, 0);
    const auto sum = checksum32(block);
    putBytes(block, block_offsets::checksum, sum.data(), sum.size());
}

// The manifest describes the module's contents as entries of (type, length, value padded to a
// multiple of 4), closed by a zero type: 1 firmware version text, 2 block format word, 3 block
// size. The image keeps room for more entries.
Bytes makeManifest(const AdapterSpec& adapter)
{
    Bytes manifest;
    auto entry = [&manifest](std::uint32_t type, const Bytes& value) {
        const std::size_t at = manifest.size();
        putLe32(manifest, at, type);
        putLe32(manifest, at + 4, static_cast<std::uint32_t>(value.size()));
        putBytes(manifest, at + 8, value.data(), value.size());
        // Each entry is padded to 4 bytes: a 10-character firmware text makes 8 + 10 = 18, rounded
        // up to 20.
        manifest.resize((manifest.size() + 3) / 4 * 4, 0);
    };
    entry(1, Bytes(adapter.firmware.begin(), adapter.firmware.end()));
    Bytes format;
    putLe32(format, 0, adapter.parameterBlock.formatWord);
    entry(2, format);
    Bytes size;
    putLe32(size, 0, adapter.parameterBlock.size);
    entry(3, size);
    putLe32(manifest, manifest.size(), 0);
    // After the closing zero type, the image is grown to at least 256 bytes.
    manifest.resize(std::max(manifest.size(), manifestImageSize), 0);
    return manifest;
}

struct ImageHeader {
    std::size_t at;
    const Bytes* image;
    std::uint32_t next;
    std::uint32_t previous;
    std::uint32_t type;
};

void writeImageHeader(Bytes& module, const ImageHeader& h)
{
    const auto length = static_cast<std::uint32_t>(h.image->size());
    Bytes header(imageHeaderSize, 0);
    putLe16(header, 0, 1);                                                  // major version
    putLe16(header, 2, 1);                                                  // minor version
    putLe32(header, 8, static_cast<std::uint32_t>(h.at + imageHeaderSize)); // image address in the module
    putLe32(header, 16, length);
    const auto imageSum = checksum32(*h.image);
    putBytes(header, 20, imageSum.data(), imageSum.size());
    putLe32(header, 28, h.next);
    putLe32(header, 32, h.previous);
    putLe32(header, 36, h.type);
    putLe16(header, 40, pantherParameterModule);
    putLe16(header, 42, 0); // module sub-identifier
    // The header checksum covers all but the header's last 4 bytes and is stored in them.
    const auto headerSum = checksum32(header.data(), imageHeaderSize - 4);
    putBytes(header, imageHeaderSize - 4, headerSum.data(), headerSum.size());
    putBytes(module, h.at, header.data(), header.size());
    putBytes(module, h.at + imageHeaderSize, h.image->data(), h.image->size());
}

} // namespace

Bytes makeParameterBlock(const AdapterSpec& adapter)
{
    const ParameterBlockFormat& format = adapter.parameterBlock;
    Bytes block(format.size, 0);
    // The format word is stored big-endian, unlike the little-endian fields after it.
    block[0] = static_cast<std::uint8_t>(format.formatWord >> 8);
    block[1] = static_cast<std::uint8_t>(format.formatWord);
    putLe16(block, block_offsets::length, static_cast<std::uint16_t>(format.size));
    putLe16(block, block_offsets::versionSuffix, adapter.versionSuffix);
    putMac(block, block_offsets::mac, adapter.mac);
    putBytes(block, block_offsets::deviceKey, adapter.deviceKey.data(), adapter.deviceKey.size());
    putNameField(block, block_offsets::manufacturer, adapter.product);
    putBytes(block, block_offsets::networkKey, adapter.networkKey.data(), adapter.networkKey.size());
    putNameField(block, block_offsets::deviceName, adapter.deviceName);
    putNameField(block, block_offsets::networkName, adapter.networkName);
    block[block_offsets::coordinatorSelection] = adapter.cco ? coordinatorAlways : 0;
    // The preferred network id comes from the network key at security level 0.
    const NetworkId nid = networkIdFromKey(adapter.networkKey);
    putBytes(block, block_offsets::preferredNetworkId, nid.data(), nid.size());
    seal(block);
    return block;
}

Bytes makeThunderModule(const AdapterSpec& adapter)
{
    Bytes module = makeParameterBlock(adapter);
    // Padding with 0xFF mimics erased flash; a block already larger than the area is kept whole.
    module.resize(std::max(thunderModuleAreaSize, module.size()), erasedFlash);
    return module;
}

Bytes makePantherModule(const AdapterSpec& adapter)
{
    const Bytes manifest = makeManifest(adapter);
    const Bytes block = makeParameterBlock(adapter);
    // Layout is header, manifest, header, block. The manifest links forward to the second header
    // and has no previous one; the block has no next one and links back to offset 0.
    const std::size_t second = imageHeaderSize + manifest.size();
    Bytes module(second + imageHeaderSize + block.size(), 0);
    writeImageHeader(module, {0, &manifest, static_cast<std::uint32_t>(second), noHeader, manifestImageType});
    writeImageHeader(module, {second, &block, noHeader, 0, parameterImageType});
    return module;
}

std::size_t thunderBlockSize(const Bytes& module)
{
    const FrameView view(module);
    const unsigned formatWord = view.u8(0) * 256u + view.u8(1);
    std::size_t size = view.le16(block_offsets::length);
    // Format words 0x0100 and 0x0103 have fixed sizes. Other words under 0x0104, and stored
    // lengths under 1024, give 1024, so format 0x0105 with length 800 reads as 1024. The module
    // size caps the result.
    if (formatWord == 0x0100)
        size = 13200;
    if (formatWord == 0x0103)
        size = 6276;
    if ((formatWord < 0x0104 && formatWord != 0x0100 && formatWord != 0x0103) || size < 1024)
        size = 1024;
    return std::min(size, module.size());
}

std::vector<std::size_t> imageChain(const Bytes& module)
{
    std::vector<std::size_t> chain;
    const FrameView view(module);
    std::size_t at = 0;
    std::uint32_t previous = noHeader;
    // Every image takes at least a header, so the chain cannot be longer than this.
    while (chain.size() <= module.size() / imageHeaderSize) {
        // Each header must fit, be version 1.1, describe a 4-byte-aligned image that fits, sum to
        // zero, link back to the previous header, match its image checksum and point next to just
        // after its image. Any failure empties the chain.
        if (at + imageHeaderSize > module.size())
            return {};
        const std::uint8_t* header = module.data() + at;
        const std::uint32_t length = view.le32(at + 16);
        const std::uint32_t next = view.le32(at + 28);
        const bool versionOk = view.le16(at) == 1 && view.le16(at + 2) == 1;
        // This subtraction cannot wrap, because the check above keeps at + imageHeaderSize within
        // the module.
        const bool fits = length % 4 == 0 && length <= module.size() - at - imageHeaderSize;
        if (!versionOk || !fits || !checksumIsZero(header, imageHeaderSize) || view.le32(at + 32) != previous)
            return {};
        const auto imageSum = checksum32(header + imageHeaderSize, length);
        if (FrameView(imageSum.data(), 4).le32(0) != view.le32(at + 20))
            return {};
        chain.push_back(at);
        if (next == noHeader)
            return chain;
        if (next != at + imageHeaderSize + length)
            return {};
        previous = static_cast<std::uint32_t>(at);
        at = next;
    }
    return {};
}

std::optional<Bytes> parameterBlockOf(Family family, const Bytes& module)
{
    if (family == Family::Thunder) {
        // Thunder modules always yield bytes whatever their checksums; moduleChecksumsValid is the
        // separate check.
        return Bytes(module.begin(), module.begin() + static_cast<std::ptrdiff_t>(thunderBlockSize(module)));
    }
    // The first image of parameter type is returned; an invalid chain or no such image gives
    // nullopt.
    for (std::size_t at : imageChain(module)) {
        const FrameView view(module);
        if (view.le32(at + 36) == parameterImageType) {
            const std::size_t start = at + imageHeaderSize;
            return Bytes(module.begin() + static_cast<std::ptrdiff_t>(start),
                         module.begin() + static_cast<std::ptrdiff_t>(start + view.le32(at + 16)));
        }
    }
    return std::nullopt;
}

bool moduleChecksumsValid(Family family, const Bytes& module)
{
    if (family == Family::Panther)
        return !imageChain(module).empty();
    const std::size_t size = thunderBlockSize(module);
    // A Thunder block is valid when its stored length equals the size chosen above and its bytes
    // sum to zero.
    return size >= 12 && FrameView(module).le16(block_offsets::length) == size && checksumIsZero(module.data(), size);
}

// Only the version suffix and the three name fields are read back; the MAC and keys stay in the
// block.
ParameterBlockFields readParameterBlock(const Bytes& block)
{
    const FrameView view(block);
    ParameterBlockFields fields;
    fields.versionSuffix = view.le16(block_offsets::versionSuffix);
    fields.product = textAt(view, block_offsets::manufacturer, nameFieldLength);
    fields.deviceName = textAt(view, block_offsets::deviceName, nameFieldLength);
    fields.networkName = textAt(view, block_offsets::networkName, nameFieldLength);
    return fields;
}

} // namespace plcsim
