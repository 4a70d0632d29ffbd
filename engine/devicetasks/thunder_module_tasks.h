#pragma once
// Parameter-block access of the Thunder family by module number: reading a module in pieces,
// writing it back in pieces, committing it to non-volatile memory, and the save sequence that
// ends with the wait for the adapter's restart.

#include "engine/devicetasks/homeplugav_device_task.h"
#include "engine/devicetasks/thunder_version_poll.h"
#include "engine/messages/homeplugav/parameter_block_layout.h"
#include "engine/tasks/task_sequence.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace HomePlugAvTasks {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t thunderParameterModule = HomePlugAvMMEs::ParameterBlock::thunderModule;
constexpr std::uint32_t rebootWaitMs = 20000;

// Reads one module in pieces of at most 1024 bytes; each piece is asked for at most six times.
class CThunderReadModule : public CHomePlugAvDeviceTask {
public:
    CThunderReadModule(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                       std::uint8_t moduleId, std::size_t moduleSize);

    std::uint32_t run() override;
    bool isFinished() override;
    bool succeeded() override;

    // The bytes read so far; the whole module once the task succeeded.
    const Bytes& data() const { return buffer; }

protected:
    // Size of the module, as far as it is known from the bytes read so far.
    virtual std::size_t totalSize() { return moduleSize; }

private:
    void onThunderReadModuleDataConfirm(const MacAddress& interfaceAddress,
                                        const HomePlugAvMMEs::ThunderReadModuleData::CConfirm& answer) override;

    std::uint8_t moduleId;
    std::size_t moduleSize;
    Bytes buffer;
    std::uint16_t requestedLength = 0;
    std::uint32_t requestedOffset = 0;
    bool requestOutstanding = false;
};

// Module 2 with the Thunder size rule: decided by the format word and the block length field
// once 1024 bytes are read; until then the size counts as 1024.
class CThunderReadParameterBlock : public CThunderReadModule {
public:
    CThunderReadParameterBlock(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device);

    // The block size that the first 1024 bytes of a block announce.
    static std::size_t announcedSize(const Bytes& firstBytes);

protected:
    std::size_t totalSize() override;

private:
    std::size_t decidedSize = 0;
};

// Writes data to a module in pieces of at most 1024 bytes, three sends per piece 500 ms apart.
class CThunderWriteModule : public CHomePlugAvDeviceTask {
public:
    CThunderWriteModule(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                        std::uint8_t moduleId, Bytes data);

    std::uint32_t run() override;
    bool isFinished() override { return written == moduleData.size() || attempts > 3; }
    bool succeeded() override { return written == moduleData.size(); }

private:
    void onThunderWriteModuleDataConfirm(const MacAddress& interfaceAddress,
                                         const HomePlugAvMMEs::ThunderWriteModuleData::CConfirm& answer) override;
    std::size_t pieceLength() const;

    std::uint8_t moduleId;
    Bytes moduleData;
    std::size_t written = 0;
};

// Asks the device to store a written module permanently; three requests 5 s apart.
class CThunderCommitModules : public CHomePlugAvDeviceTask {
public:
    CThunderCommitModules(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                          std::uint8_t moduleId, std::uint8_t option, bool production);

    std::uint32_t run() override;
    bool isFinished() override { return confirmed || attempts > 3; }
    bool succeeded() override { return confirmed; }

private:
    void onThunderWriteModuleDataToNvramConfirm(
        const MacAddress& interfaceAddress,
        const HomePlugAvMMEs::ThunderWriteModuleDataToNvram::CConfirm& answer) override;
    void onThunderWriteModuleDataToNvramPTSConfirm(
        const MacAddress& interfaceAddress,
        const HomePlugAvMMEs::ThunderWriteModuleDataToNvramPTS::CConfirm& answer) override;
    void takeConfirmation(bool ofProductionKind, const MacAddress& interfaceAddress,
                          const HomePlugAvMMEs::CRecord& answer, std::uint8_t status, std::uint8_t answeredModule);

    std::uint8_t moduleId;
    std::uint8_t option;
    bool production;
    bool confirmed = false;
};

// Writes the block as module 2, commits it (module 2, or 18 for the variant) and, when asked to,
// waits up to 20 s for the adapter to restart.
class CThunderSaveParameterBlock : public CPacketTaskSequence<IPacketTask*> {
public:
    CThunderSaveParameterBlock(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                               Bytes block, bool waitForReboot, bool variant);

private:
    CThunderWriteModule write;
    CThunderCommitModules commit;
    std::unique_ptr<CThunderWaitUntilReboot> rebootWait;
};

} // namespace HomePlugAvTasks
