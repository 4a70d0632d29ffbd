/*
 * Renames HomePlug AV adapters, with one variant for each chip family. The shared sequence runs a
 * first task and, once it succeeds, builds the family's store task; when waiting is asked and the
 * family restarts, it also adds a restart confirmation that can fall back to reading the block
 * back. Thunder patches the name into the parameter block it read and recomputes the block
 * checksum. Panther finds the block as the second image of module 0x7002 and replaces that image's
 * data. Gigle sets a name parameter whose number depends on the firmware's major version.
 */
#include "engine/devicetasks/set_device_name_tasks.h"

#include "common/byte_view.h"
#include "common/logging.h"
#include "engine/devicetasks/image_chain.h"
#include "engine/messages/checksum32.h"
#include "engine/messages/homeplugav/frame_format.h"
#include "engine/packet/mac_text.h"

#include <algorithm>

namespace HomePlugAvTasks {

namespace {

using HomePlugAvMMEs::writeU32le;

using HomePlugAvMMEs::ParameterBlock::blockLengthOffset;
constexpr std::size_t blockChecksumOffset = HomePlugAvMMEs::ParameterBlock::checksumOffset;
// A Panther image shorter than this is refused as not being a parameter block.
constexpr std::size_t smallestPantherBlock = 255;
constexpr std::uint32_t gigleTimeMs = 5000;
constexpr std::uint32_t gigleIntervalMs = 500;
// Firmware with a major version below 3 takes the name as parameter 75; later firmware takes it as
// parameter 37.
constexpr std::uint16_t gigleOldNameParameter = 75;
constexpr std::uint16_t gigleNameParameter = 37;

// Overwrites the name bytes in place without a bounds check, so the caller must first make sure
// the block reaches past the name field.
void putNameField(Bytes& block, const DeviceNameField& field)
{
    std::copy(field.begin(), field.end(), block.begin() + static_cast<std::ptrdiff_t>(deviceNameOffset));
}

// The name field of a parameter block that holds one.
std::optional<DeviceNameField> nameFieldOf(const Bytes& block)
{
    // A block too short for the field yields none, so a truncated read-back never matches the
    // wanted name.
    if (block.size() < deviceNameOffset + deviceNameLength)
        return std::nullopt;
    DeviceNameField field{};
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(deviceNameOffset), deviceNameLength, field.begin());
    return field;
}

// The parameter block image of a Panther module 0x7002 that is a two-image chain with the block second (the
// form the rename writes); none otherwise.
std::optional<Bytes> pantherParameterBlock(const Bytes& module)
{
    // Any chain that is not exactly two images, including an empty one for a module that is not a
    // chain, yields none.
    const std::vector<std::size_t> chain = imageChain(module);
    if (chain.size() != 2)
        return std::nullopt;
    // The second chain entry is the offset of that image's header within the module; the image
    // data follows the header.
    const ByteView header = ByteView(module).tail(chain[1]);
    if (header.u32le(ImageHeader::imageType).value_or(0) != parameterBlockImageType)
        return std::nullopt;
    const std::size_t length = header.u32le(ImageHeader::imageLength).value_or(0);
    const auto dataStart = module.begin() + static_cast<std::ptrdiff_t>(chain[1] + imageHeaderSize);
    return Bytes(dataStart, dataStart + static_cast<std::ptrdiff_t>(length));
}

} // namespace

CDeviceNameSequence::CDeviceNameSequence(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                         const MacAddress& deviceAddress, bool waitForRebootFlag)
    : packetInterface(&packetInterfaceToUse), source(sourceAddress), device(deviceAddress),
      waitForReboot(waitForRebootFlag)
{}

bool CDeviceNameSequence::isFinished()
{
    // The store task needs the first task's data, so it is built the first time the sequence is
    // asked after that task succeeds. The examined flag keeps it from being rebuilt on later
    // calls.
    if (!examined && firstTask().succeeded()) {
        examined = true;
        storeTask = makeStoreTask();
        // A null store task (refused or unchanged name) adds nothing, so the sequence ends after
        // the first task.
        if (storeTask)
            add(storeTask.get());
        // The check is added after the store task, so the restart wait runs only once the write is
        // done.
        if (storeTask && waitForReboot && restartsAfterStore()) {
            // The callbacks capture this. The check is owned by the same object, so the callbacks
            // never outlive what they point to.
            restartCheck = std::make_unique<CRestartConfirmation>(
                *packetInterface, source, device, rebootWaitMs, [this] { return makeReadBack(); },
                [this](IPacketTask& readBack) { return readBackHoldsName(readBack); });
            add(restartCheck.get());
        }
    }
    return CPacketTaskSequence::isFinished();
}

bool CDeviceNameSequence::alreadyNamed(const std::optional<DeviceNameField>& stored,
                                       const DeviceNameField& wanted) const
{
    // The write is skipped only when skipping is on and the stored field equals the wanted one
    // byte for byte. A block without a readable field is always written.
    if (!skipUnchanged || !stored || *stored != wanted)
        return false;
    developerLog("[vesk] %s: name unchanged, parameter block not written\n", macToString(device, "").c_str());
    return true;
}

void CDeviceNameSequence::refuse(const NameBlockRefusal& reason)
{
    developerLog("[vesk] %s: parameter block not written: %s\n", macToString(device, "").c_str(),
                 describe(reason).c_str());
    // The reason is kept so that refusal() can report it through CSetDeviceName.
    refusalReason = reason;
}

CThunderSetDeviceName::CThunderSetDeviceName(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                             const MacAddress& deviceAddress, const std::string& name,
                                             bool waitForRebootFlag)
    : CDeviceNameSequence(packetInterfaceToUse, sourceAddress, deviceAddress, waitForRebootFlag),
      read(packetInterfaceToUse, sourceAddress, deviceAddress), nameField(deviceNameField(name))
{
    add(&read);
}

std::unique_ptr<IPacketTask> CThunderSetDeviceName::makeStoreTask()
{
    // This is a copy, so the read task's data stays exactly as it was read.
    Bytes block = read.data();
    // The length field is read only from a block reaching past the checksum offset. A shorter
    // block gets 0, which never equals its size unless the block is empty, and an empty block
    // fails the length test below.
    const std::size_t lengthField =
        block.size() > blockChecksumOffset ? ByteView(block).u16le(blockLengthOffset).value_or(0) : 0;
    // For example, a 1024-byte read whose length field says 1020 is refused with the numbers
    // (1020, 1024).
    if (block.size() < deviceNameOffset + deviceNameLength || lengthField != block.size()) {
        refuse({NameBlockFault::lengthFieldMismatch, lengthField, block.size()});
        return nullptr;
    }
    if (alreadyNamed(nameFieldOf(block), nameField))
        return nullptr;
    putNameField(block, nameField);
    // The checksum field is zeroed before the sum is taken over the whole block, so the stored sum
    // covers the block with that field counted as zero.
    std::fill_n(block.begin() + blockChecksumOffset, 4, 0);
    writeU32le(&block[blockChecksumOffset], checksum32(block.data(), block.size()));
    // The restart after the commit is awaited by the sequence (CRestartConfirmation).
    return std::make_unique<CThunderSaveParameterBlock>(*packetInterface, source, device, std::move(block), false,
                                                        false);
}

std::unique_ptr<IPacketTask> CThunderSetDeviceName::makeReadBack()
{
    return std::make_unique<CThunderReadParameterBlock>(*packetInterface, source, device);
}

bool CThunderSetDeviceName::readBackHoldsName(IPacketTask& readBack)
{
    // The cast holds because makeReadBack always builds this type.
    return nameFieldOf(static_cast<CThunderReadParameterBlock&>(readBack).data()) == nameField;
}

CPantherSetDeviceName::CPantherSetDeviceName(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                             const MacAddress& deviceAddress, const std::string& name,
                                             bool waitForRebootFlag)
    : CDeviceNameSequence(packetInterfaceToUse, sourceAddress, deviceAddress, waitForRebootFlag),
      read(packetInterfaceToUse, sourceAddress, deviceAddress), nameField(deviceNameField(name))
{
    add(&read);
}

std::unique_ptr<IPacketTask> CPantherSetDeviceName::makeStoreTask()
{
    Bytes module = read.data();
    const std::vector<std::size_t> chain = imageChain(module);
    // An empty chain means the module did not parse as an image chain.
    if (chain.empty()) {
        refuse({NameBlockFault::notAnImageChain});
        return nullptr;
    }
    if (chain.size() != 2) {
        refuse({NameBlockFault::wrongImageCount, chain.size()});
        return nullptr;
    }
    const ByteView header = ByteView(module).tail(chain[1]);
    const std::uint32_t type = header.u32le(ImageHeader::imageType).value_or(0);
    const std::size_t length = header.u32le(ImageHeader::imageLength).value_or(0);
    // For example, an image of the right type but only 200 bytes long is refused with the numbers
    // (type, 200), because it is under 255.
    if (type != parameterBlockImageType || length < smallestPantherBlock) {
        refuse({NameBlockFault::notAParameterBlock, type, length});
        return nullptr;
    }
    // The image data begins right after its header, and the copy takes exactly the length that
    // header declares.
    const auto dataStart = module.begin() + static_cast<std::ptrdiff_t>(chain[1] + imageHeaderSize);
    Bytes block(dataStart, dataStart + static_cast<std::ptrdiff_t>(length));
    if (alreadyNamed(nameFieldOf(block), nameField))
        return nullptr;
    putNameField(block, nameField);
    // The patched data goes back into the second image, and the whole module is then written.
    replaceImageData(module, chain[1], std::move(block));
    // The restart after the commit is awaited by the sequence (CRestartConfirmation).
    return std::make_unique<CPantherSaveParameterBlock>(*packetInterface, source, device, std::move(module), false,
                                                        false, false);
}

std::unique_ptr<IPacketTask> CPantherSetDeviceName::makeReadBack()
{
    return std::make_unique<CPantherReadParameterBlock>(*packetInterface, source, device);
}

bool CPantherSetDeviceName::readBackHoldsName(IPacketTask& readBack)
{
    // A read-back that is not the two-image form counts as not holding the name.
    const std::optional<Bytes> block = pantherParameterBlock(static_cast<CPantherReadParameterBlock&>(readBack).data());
    return block && nameFieldOf(*block) == nameField;
}

CGigleSetDeviceName::CGigleSetDeviceName(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                         const MacAddress& deviceAddress, const std::string& name,
                                         bool waitForRebootFlag)
    : CDeviceNameSequence(packetInterfaceToUse, sourceAddress, deviceAddress, waitForRebootFlag),
      info(packetInterfaceToUse, sourceAddress, deviceAddress, gigleTimeMs, gigleIntervalMs), fullName(name)
{
    add(&info);
}

std::unique_ptr<IPacketTask> CGigleSetDeviceName::makeStoreTask()
{
    // The name goes through the same field form as the other families, and its bytes become the
    // parameter value.
    const DeviceNameField field = deviceNameField(fullName);
    const std::uint16_t parameter = info.majorVersion() < 3 ? gigleOldNameParameter : gigleNameParameter;
    return std::make_unique<CGigleSetParameter>(*packetInterface, source, device, parameter,
                                                Bytes(field.begin(), field.end()), gigleTimeMs, gigleIntervalMs);
}

std::optional<NameBlockRefusal> CSetDeviceName::refusal() const
{
    // chosenTask is the task the selector picked; a chosen task that is not a name sequence
    // reports no refusal.
    const auto* variant = dynamic_cast<const CDeviceNameSequence*>(chosenTask());
    return variant != nullptr ? variant->refusal() : std::nullopt;
}

bool CSetDeviceName::writeBegun() const
{
    const auto* variant = dynamic_cast<const CDeviceNameSequence*>(chosenTask());
    // Without a name sequence no write can have begun.
    return variant != nullptr && variant->writeBegun();
}

void CSetDeviceName::writeEvenIfUnchanged()
{
    // For any other chosen task, this call does nothing.
    if (auto* variant = dynamic_cast<CDeviceNameSequence*>(chosenTask()))
        variant->writeEvenIfUnchanged();
}

} // namespace HomePlugAvTasks
