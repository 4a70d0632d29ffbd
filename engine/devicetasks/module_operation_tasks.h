#pragma once
// Module access of the Panther family through module operations: reading a module in chunks,
// the write session (start, write each module in chunks, commit), and the parameter-block save
// that ends with the wait for the adapter's restart.

#include "engine/devicetasks/thunder_module_tasks.h"
#include "engine/tasks/task_failure.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace HomePlugAvTasks {

constexpr std::uint16_t pantherParameterModule = HomePlugAvMMEs::PantherImage::module;
constexpr std::uint32_t pantherSessionNumber = 0x78563412;

// Reads a module whose length is not known in advance: full chunks of 1400 bytes overlap by 4
// bytes, and the first short chunk marks the end of the module.
class CThunderModuleOperationRead : public CHomePlugAvDeviceTask {
public:
    // Modules larger than this are not read: an adapter that never ends its module would
    // otherwise keep the reader busy for good.
    static constexpr std::size_t maxModuleSize = 1u << 20;

    CThunderModuleOperationRead(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                                std::uint16_t moduleId, std::uint16_t subId, std::uint32_t totalTimeMs,
                                std::uint32_t intervalMs);

    std::uint32_t run() override;
    bool isFinished() override;
    bool succeeded() override { return reachedEnd(); }

    const Bytes& data() const { return buffer; }

protected:
    // Whether the module may end with these bytes. A short answer marks the end of the module, but
    // another requester's answer to a shorter read of the same module looks just like it; a reader that
    // knows the module's layout says here where a module can end.
    virtual bool moduleEndsWith(const Bytes&) const { return true; }

private:
    void onThunderModuleOperationReadConfirm(
        const MacAddress& interfaceAddress,
        const HomePlugAvMMEs::ThunderModuleOperationRead::CConfirm& answer) override;
    bool endsModule(const HomePlugAvMMEs::ThunderModuleOperationRead::CConfirm& answer) const;
    bool reachedEnd() const { return totalKnown && buffer.size() == total; }
    bool givenUp() const { return totalTime / interval < attempts || buffer.size() > maxModuleSize; }

    std::uint16_t moduleId;
    std::uint16_t subId;
    std::uint32_t totalTime;
    std::uint32_t interval;
    Bytes buffer;
    bool totalKnown = false;
    std::size_t total = 0;
    std::uint16_t requestedLength = 0;
    std::uint32_t requestedOffset = 0;
};

// Module 0x7002, sub-ID 0, three requests per chunk 500 ms apart. The module ends only once the bytes
// read hold the whole image chain its headers declare.
class CPantherReadParameterBlock : public CThunderModuleOperationRead {
public:
    CPantherReadParameterBlock(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device);

protected:
    bool moduleEndsWith(const Bytes& module) const override;
};

struct ModuleImage {
    std::uint16_t moduleId = 0;
    std::uint16_t subId = 0;
    Bytes data;
};

// Writes modules in one module-operation write session and commits them.
class CThunderModuleOperationWrite : public CHomePlugAvDeviceTask {
public:
    CThunderModuleOperationWrite(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                                 std::vector<ModuleImage> modules, std::uint32_t sessionNumber,
                                 std::uint32_t commitAction);

    std::uint32_t run() override;
    bool isFinished() override { return state == State::done || attempts > attemptLimit(); }
    bool succeeded() override { return state == State::done; }

private:
    enum class State { start, write, commit, done };

    void onThunderModuleOperationStartWriteSessionConfirm(
        const MacAddress& interfaceAddress,
        const HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::CConfirm& answer) override;
    void onThunderModuleOperationWriteModuleConfirm(
        const MacAddress& interfaceAddress,
        const HomePlugAvMMEs::ThunderModuleOperationWriteModule::CConfirm& answer) override;
    void onThunderModuleOperationCommitModulesConfirm(
        const MacAddress& interfaceAddress,
        const HomePlugAvMMEs::ThunderModuleOperationCommitModules::CConfirm& answer) override;

    std::uint32_t attemptLimit() const { return state == State::commit ? 5 : 3; }
    void sendStart();
    void sendPiece();
    void sendCommit();
    std::size_t pieceLength() const;
    // Moves on to the next module (from `index`) that has data to write, or to the commit.
    void writeFrom(std::size_t index);

    std::vector<ModuleImage> modules;
    std::uint32_t session;
    std::uint32_t commitAction;
    State state = State::start;
    std::size_t current = 0; // index of the module being written
    std::size_t offset = 0;  // bytes of it written
};

// Validates the module as an image chain, then writes it in one session (module 0x7002, session
// 0x78563412) and, when asked to, waits up to 20 s for the adapter to restart. An invalid module
// makes the save fail at once without sending anything.
class CPantherSaveParameterBlock : public CPacketTaskSequence<IPacketTask*> {
public:
    CPantherSaveParameterBlock(IPacketInterface& packetInterface, const MacAddress& source, const MacAddress& device,
                               Bytes module, bool waitForReboot, bool confirmOption, bool secondOption);

private:
    std::unique_ptr<TPacketTaskFailure<IPacketTask>> refusal;
    std::unique_ptr<CThunderModuleOperationWrite> write;
    std::unique_ptr<CThunderWaitUntilReboot> rebootWait;
};

} // namespace HomePlugAvTasks
