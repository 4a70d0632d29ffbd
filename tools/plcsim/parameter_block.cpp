#include "tools/plcsim/parameter_block.h"

namespace plcsim {

namespace {

constexpr std::size_t thunderBlockSize = 1536;
constexpr std::size_t pantherBlockSize = 1024;
constexpr std::size_t pantherFirstImageSize = 256;
constexpr std::uint32_t noHeader = 0xFFFFFFFFu;

// Filler that differs per adapter, so that a block written to the wrong place shows.
void fillPattern(Bytes& data, std::size_t from, const Mac& mac) {
    for (std::size_t i = from; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>((i * 7u + mac[5] * 13u + mac[4]) & 0xFF);
    }
}

void putNameField(Bytes& block, std::size_t offset, const std::string& text) {
    for (std::size_t i = 0; i < 64; ++i) block[offset + i] = 0;
    putText(block, offset, text, 64);
}

Bytes makeParameterBlock(const AdapterSpec& adapter, std::size_t size) {
    Bytes block(size, 0);
    fillPattern(block, 12, adapter.mac);
    block[0] = 0x02;  // format word 0x0200: the block length field gives the size
    block[1] = 0x00;
    putLe16(block, 4, static_cast<std::uint16_t>(size));
    putLe16(block, 6, adapter.versionSuffix);
    putNameField(block, 36, adapter.product);
    putNameField(block, 116, adapter.deviceName);
    putNameField(block, 180, adapter.networkName);
    const auto sum = checksum32(block);
    putBytes(block, 8, sum.data(), sum.size());
    return block;
}

void writeImageHeader(Bytes& module, std::size_t at, std::uint32_t length, const std::uint8_t* data,
                      std::uint32_t next, std::uint32_t previous, std::uint32_t type) {
    Bytes header(imageHeaderSize, 0);
    putLe16(header, 0, 1);
    putLe16(header, 2, 1);
    putLe32(header, 16, length);
    const auto imageSum = checksum32(data, length);
    putBytes(header, 20, imageSum.data(), imageSum.size());
    putLe32(header, 28, next);
    putLe32(header, 32, previous);
    putLe32(header, 36, type);
    const auto headerSum = checksum32(header.data(), 92);
    putBytes(header, 92, headerSum.data(), headerSum.size());
    putBytes(module, at, header.data(), header.size());
}

}  // namespace

Bytes makeThunderParameterBlock(const AdapterSpec& adapter) { return makeParameterBlock(adapter, thunderBlockSize); }

Bytes makePantherModule(const AdapterSpec& adapter) {
    Bytes firstImage(pantherFirstImageSize, 0);
    fillPattern(firstImage, 0, adapter.mac);
    const Bytes block = makeParameterBlock(adapter, pantherBlockSize);
    const std::size_t second = imageHeaderSize + firstImage.size();
    Bytes module(second + imageHeaderSize + block.size(), 0);
    putBytes(module, imageHeaderSize, firstImage.data(), firstImage.size());
    putBytes(module, second + imageHeaderSize, block.data(), block.size());
    writeImageHeader(module, 0, static_cast<std::uint32_t>(firstImage.size()), firstImage.data(),
                     static_cast<std::uint32_t>(second), noHeader, 1);
    writeImageHeader(module, second, static_cast<std::uint32_t>(block.size()), block.data(), noHeader, 0,
                     parameterImageType);
    return module;
}

std::vector<std::size_t> imageChain(const Bytes& module) {
    std::vector<std::size_t> chain;
    const FrameView view(module);
    std::size_t at = 0;
    std::uint32_t previous = noHeader;
    // Every image takes at least a header, so the chain cannot be longer than this.
    while (chain.size() <= module.size() / imageHeaderSize) {
        if (at + imageHeaderSize > module.size()) return {};
        const std::uint8_t* header = module.data() + at;
        const std::uint32_t length = view.le32(at + 16);
        const std::uint32_t next = view.le32(at + 28);
        const bool versionOk = view.le16(at) == 1 && view.le16(at + 2) == 1;
        const bool fits = length % 4 == 0 && length <= module.size() - at - imageHeaderSize;
        if (!versionOk || !fits || !checksumIsZero(header, imageHeaderSize) || view.le32(at + 32) != previous) return {};
        const auto imageSum = checksum32(header + imageHeaderSize, length);
        if (FrameView(imageSum.data(), 4).le32(0) != view.le32(at + 20)) return {};
        chain.push_back(at);
        if (next == noHeader) return chain;
        if (next != at + imageHeaderSize + length) return {};
        previous = static_cast<std::uint32_t>(at);
        at = next;
    }
    return {};
}

std::optional<Bytes> parameterBlockOf(Family family, const Bytes& module) {
    if (family == Family::Thunder) return module;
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

bool moduleChecksumsValid(Family family, const Bytes& module) {
    if (family == Family::Panther) return !imageChain(module).empty();
    return module.size() >= 12 && FrameView(module).le16(4) == module.size() && checksumIsZero(module.data(), module.size());
}

ParameterBlockFields readParameterBlock(const Bytes& block) {
    const FrameView view(block);
    ParameterBlockFields fields;
    fields.versionSuffix = view.le16(6);
    fields.product = textAt(view, 36, 64);
    fields.deviceName = textAt(view, 116, 64);
    fields.networkName = textAt(view, 180, 64);
    return fields;
}

}  // namespace plcsim
