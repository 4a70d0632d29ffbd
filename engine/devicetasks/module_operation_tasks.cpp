/*
 * Reads and writes device modules with the ThunderModuleOperation messages.
 * CThunderModuleOperationRead asks for the module chunk by chunk at the offset it has reached. It
 * appends each accepted confirmation and learns the total from the first short chunk that ends the
 * module; CPantherReadParameterBlock decides that end from the image chain.
 * CThunderModuleOperationWrite moves from start through write to commit, sending one request per
 * run and advancing only on a confirmation that matches the request in flight.
 * CPantherSaveParameterBlock validates the chain, then adds the write and, optionally, a reboot
 * wait.
 */
#include "engine/devicetasks/module_operation_tasks.h"

#include "common/logging.h"
#include "engine/devicetasks/image_chain.h"
#include "engine/messages/checksum32.h"
#include "engine/packet/mac_text.h"

#include <algorithm>

namespace HomePlugAvTasks {

namespace {

namespace ModOp = HomePlugAvMMEs::ThunderModuleOperation;
// This is the largest data length per read or write request, and also the length of every read
// request while the module end is unknown.
constexpr std::size_t chunkLimit = 1400;
constexpr std::size_t chunkOverlap = 4;
constexpr std::uint32_t pantherReadTimeMs = 1500;
constexpr std::uint32_t pantherReadIntervalMs = 500;
constexpr std::uint32_t writeRetryMs = 500;
constexpr std::uint32_t commitRetryMs = 1000;
constexpr std::uint32_t secondOptionAction = 0x40000000;

} // namespace

CThunderModuleOperationRead::CThunderModuleOperationRead(IPacketInterface& packetInterfaceToUse,
                                                         const MacAddress& sourceAddress,
                                                         const MacAddress& deviceAddress, std::uint16_t module,
                                                         std::uint16_t moduleSubId, std::uint32_t totalTimeMs,
                                                         std::uint32_t intervalMs)
    : CHomePlugAvDeviceTask(packetInterfaceToUse, sourceAddress, deviceAddress), moduleId(module), subId(moduleSubId),
      totalTime(totalTimeMs), interval(std::max<std::uint32_t>(intervalMs, 1))
{}

bool CThunderModuleOperationRead::isFinished()
{
    return reachedEnd() || givenUp();
}

std::uint32_t CThunderModuleOperationRead::run()
{
    // The attempt is counted before the second check, so that check already sees this run's
    // attempt.
    if (!isFinished())
        ++attempts;
    if (isFinished())
        return 0;
    // Example: with 3000 bytes known and 2800 held, the request asks for 200; with the end
    // unknown, it always asks for 1400.
    requestedLength = static_cast<std::uint16_t>(totalKnown ? std::min(total - buffer.size(), chunkLimit) : chunkLimit);
    const auto offset = static_cast<std::uint32_t>(buffer.size());
    // Offset and length are stored so that the confirmation can be matched against the request
    // still outstanding.
    requestedOffset = offset;
    developerLog("TX %s AV ModOpRead Req (Mod 0x%04x/0x%04x, Len %u, Offs %u)\n", macToString(device, "").c_str(),
                 static_cast<unsigned>(moduleId), static_cast<unsigned>(subId), static_cast<unsigned>(requestedLength),
                 offset);
    packetInterface->send(source, HomePlugAvMMEs::ThunderModuleOperationRead::CRequest(device, source, moduleId, subId,
                                                                                       requestedLength, offset));
    return interval;
}

void CThunderModuleOperationRead::onThunderModuleOperationReadConfirm(
    const MacAddress& interfaceAddress, const HomePlugAvMMEs::ThunderModuleOperationRead::CConfirm& answer)
{
    if (!isFromDevice(interfaceAddress, answer))
        return;
    developerLog("RX %s AV ModOpRead Cnf (Mod 0x%04x/0x%04x, Len %u, Offs %u, Status %d)\n",
                 macToString(device, "").c_str(), static_cast<unsigned>(answer.moduleId()),
                 static_cast<unsigned>(answer.subId()), static_cast<unsigned>(answer.length()), answer.offset(),
                 answer.status());
    const std::size_t length = answer.length();
    const bool shortChunk = length < requestedLength;
    const bool matches = answer.operation() == ModOp::readOperation && answer.moduleId() == moduleId &&
                         answer.subId() == subId && answer.offset() == requestedOffset && length <= requestedLength;
    // attempts goes back to 0 after each accepted chunk, so a duplicate or late confirmation that
    // arrives before the next run finds nothing waiting and is ignored.
    if (!takesAnswer("ModOpRead Cnf", attempts != 0 && !isFinished(), matches, answer.status()))
        return;
    // A short chunk is taken only when the data so far plus this chunk ends the module as
    // moduleEndsWith judges it. Otherwise a device that cuts a read short would set the total and
    // end the read early.
    if (shortChunk && !endsModule(answer)) {
        ignoreAnswer("ModOpRead Cnf", "it is shorter than asked for but does not end the module");
        return;
    }
    // A full chunk while the end is unknown keeps its last 4 bytes for the next request.
    const std::size_t kept = shortChunk || totalKnown ? length : length - chunkOverlap;
    // Example: the first request at offset 0 gets 1400 bytes and keeps 1396, so the next request
    // starts at 1396 and reads those 4 bytes again.
    buffer.insert(buffer.end(), answer.moduleData(), answer.moduleData() + kept);
    if (shortChunk) {
        // From now on every request asks only for the rest, and total marks where the read stops.
        totalKnown = true;
        total = buffer.size();
    }
    attempts = 0;
}

bool CThunderModuleOperationRead::endsModule(const HomePlugAvMMEs::ThunderModuleOperationRead::CConfirm& answer) const
{
    // This works on a copy, so a rejected answer leaves the buffer unchanged. The whole chunk is
    // appended because a short chunk is kept in full.
    Bytes module = buffer;
    module.insert(module.end(), answer.moduleData(), answer.moduleData() + answer.length());
    return moduleEndsWith(module);
}

bool CPantherReadParameterBlock::moduleEndsWith(const Bytes& module) const
{
    // The declared end must be known and already covered: a chain declared to end at 2000 is
    // complete with 2000 or more bytes held, and incomplete with 1900.
    const std::size_t end = declaredChainEnd(module);
    return end != 0 && end <= module.size();
}

CPantherReadParameterBlock::CPantherReadParameterBlock(IPacketInterface& packetInterfaceToUse,
                                                       const MacAddress& sourceAddress, const MacAddress& deviceAddress)
    : CThunderModuleOperationRead(packetInterfaceToUse, sourceAddress, deviceAddress, pantherParameterModule, 0,
                                  pantherReadTimeMs, pantherReadIntervalMs)
{}

CThunderModuleOperationWrite::CThunderModuleOperationWrite(IPacketInterface& packetInterfaceToUse,
                                                           const MacAddress& sourceAddress,
                                                           const MacAddress& deviceAddress,
                                                           std::vector<ModuleImage> moduleList,
                                                           std::uint32_t sessionNumber, std::uint32_t action)
    : CHomePlugAvDeviceTask(packetInterfaceToUse, sourceAddress, deviceAddress), modules(std::move(moduleList)),
      session(sessionNumber), commitAction(action)
{
    // One start request announces at most this many modules; the session covers only them.
    if (modules.size() > HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::maxModules)
        modules.resize(HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::maxModules);
}

// Each run sends one request for the current state; the state changes only in the confirm
// handlers.
std::uint32_t CThunderModuleOperationWrite::run()
{
    if (!isFinished())
        ++attempts;
    if (isFinished())
        return 0;
    switch (state) {
    case State::start:
        sendStart();
        return writeRetryMs;
    case State::write:
        sendPiece();
        return writeRetryMs;
    case State::commit:
        sendCommit();
        // The commit waits longer between repeats than the start and write requests do.
        return commitRetryMs;
    case State::done:
        break;
    }
    return 0;
}

void CThunderModuleOperationWrite::sendStart()
{
    // Each module is announced with its ids, its size and a checksum over its full data.
    std::vector<HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::ModuleEntry> entries;
    for (const ModuleImage& module : modules)
        entries.push_back({module.moduleId, module.subId, static_cast<std::uint32_t>(module.data.size()),
                           checksum32(module.data.data(), module.data.size())});
    developerLog("TX %s AV ModOpStartWrite Req (Session 0x%08x, %d Modules)\n", macToString(device, "").c_str(),
                 session, static_cast<int>(entries.size()));
    packetInterface->send(
        source, HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::CRequest(device, source, session, entries));
}

std::size_t CThunderModuleOperationWrite::pieceLength() const
{
    // Example: a 3000-byte module is sent as pieces of 1400, 1400 and 200 bytes.
    return std::min(modules[current].data.size() - offset, chunkLimit);
}

void CThunderModuleOperationWrite::sendPiece()
{
    const ModuleImage& module = modules[current];
    const std::size_t length = pieceLength();
    developerLog("TX %s AV ModOpWriteMod Req (Session 0x%08x, Mod %d/0x%04x/0x%04x, Len %u, Offs %u)\n",
                 macToString(device, "").c_str(), session, static_cast<int>(current),
                 static_cast<unsigned>(module.moduleId), static_cast<unsigned>(module.subId),
                 static_cast<unsigned>(length), static_cast<unsigned>(offset));
    packetInterface->send(
        source, HomePlugAvMMEs::ThunderModuleOperationWriteModule::CRequest(
                    device, source, session, static_cast<std::uint8_t>(current), module.moduleId, module.subId,
                    static_cast<std::uint32_t>(offset), module.data.data() + offset, length));
}

void CThunderModuleOperationWrite::sendCommit()
{
    developerLog("TX %s AV ModOpCommitMods Req (Session 0x%08x, CommitAction 0x%08x, %d Modules)\n",
                 macToString(device, "").c_str(), session, commitAction, static_cast<int>(modules.size()));
    packetInterface->send(
        source, HomePlugAvMMEs::ThunderModuleOperationCommitModules::CRequest(device, source, session, commitAction));
}

void CThunderModuleOperationWrite::writeFrom(std::size_t index)
{
    current = index;
    offset = 0;
    // Empty modules get no write request; with none left, the state goes straight to commit.
    while (current < modules.size() && modules[current].data.empty())
        ++current;
    state = current < modules.size() ? State::write : State::commit;
}

void CThunderModuleOperationWrite::onThunderModuleOperationStartWriteSessionConfirm(
    const MacAddress& interfaceAddress, const HomePlugAvMMEs::ThunderModuleOperationStartWriteSession::CConfirm& answer)
{
    if (!isFromDevice(interfaceAddress, answer))
        return;
    // A confirmation that arrives in another state is logged and dropped before its fields are
    // looked at.
    if (state != State::start) {
        ignoreAnswer("ModOpStartWrite Cnf", notWaiting);
        return;
    }
    developerLog("RX %s AV ModOpStartWrite Cnf (Session 0x%08x, Status %d)\n", macToString(device, "").c_str(),
                 answer.sessionId(), answer.status());
    if (!takesAnswer("ModOpStartWrite Cnf", attempts != 0,
                     answer.operation() == ModOp::startWriteSessionOperation && answer.sessionId() == session &&
                         answer.moduleCount() == modules.size(),
                     answer.status()))
        return;
    attempts = 0;
    writeFrom(0);
}

void CThunderModuleOperationWrite::onThunderModuleOperationWriteModuleConfirm(
    const MacAddress& interfaceAddress, const HomePlugAvMMEs::ThunderModuleOperationWriteModule::CConfirm& answer)
{
    if (!isFromDevice(interfaceAddress, answer))
        return;
    if (state != State::write) {
        ignoreAnswer("ModOpWriteMod Cnf", notWaiting);
        return;
    }
    developerLog("RX %s AV ModOpWriteMod Cnf (Session 0x%08x, Status %d, Mod %d/0x%04x/0x%04x, Len %u, Offs %u)\n",
                 macToString(device, "").c_str(), answer.sessionId(), answer.status(),
                 static_cast<int>(answer.moduleIndex()), static_cast<unsigned>(answer.moduleId()),
                 static_cast<unsigned>(answer.subId()), static_cast<unsigned>(answer.length()), answer.offset());
    const ModuleImage& module = modules[current];
    // Every field of the piece last sent must match, including length and offset, so a
    // confirmation of an earlier piece cannot advance the offset.
    const bool matches = answer.operation() == ModOp::writeModuleOperation && answer.sessionId() == session &&
                         answer.moduleIndex() == current && answer.moduleId() == module.moduleId &&
                         answer.subId() == module.subId && answer.length() == pieceLength() &&
                         answer.offset() == offset;
    if (!takesAnswer("ModOpWriteMod Cnf", attempts != 0, matches, answer.status()))
        return;
    attempts = 0;
    // offset has not changed since the match, so this adds the length of the piece just confirmed.
    offset += pieceLength();
    // When the module is complete, writing continues with the next non-empty module, or with the
    // commit.
    if (offset == module.data.size())
        writeFrom(current + 1);
}

void CThunderModuleOperationWrite::onThunderModuleOperationCommitModulesConfirm(
    const MacAddress& interfaceAddress, const HomePlugAvMMEs::ThunderModuleOperationCommitModules::CConfirm& answer)
{
    if (!isFromDevice(interfaceAddress, answer))
        return;
    if (state != State::commit) {
        ignoreAnswer("ModOpCommitMods Cnf", notWaiting);
        return;
    }
    developerLog("RX %s AV ModOpCommitMods Cnf (Session 0x%08x, Status %d)\n", macToString(device, "").c_str(),
                 answer.sessionId(), answer.status());
    if (!takesAnswer("ModOpCommitMods Cnf", attempts != 0,
                     answer.operation() == ModOp::commitModulesOperation && answer.sessionId() == session,
                     answer.status()))
        return;
    attempts = 0;
    // In State::done the switch in run sends nothing and returns 0.
    state = State::done;
}

CPantherSaveParameterBlock::CPantherSaveParameterBlock(IPacketInterface& packetInterfaceToUse,
                                                       const MacAddress& sourceAddress, const MacAddress& deviceAddress,
                                                       Bytes module, bool waitForReboot, bool confirmOption,
                                                       bool secondOption)
{
    // A module that is not a valid image chain is never sent: the sequence holds only a task that
    // fails.
    if (imageChain(module).empty()) {
        refusal = std::make_unique<TPacketTaskFailure<IPacketTask>>();
        add(refusal.get());
        return;
    }
    // Example: both options give secondOptionAction + 1, and neither gives 0.
    const std::uint32_t action = (secondOption ? secondOptionAction : 0) + (confirmOption ? 1u : 0u);
    // The whole module is written as one module image with sub-id 0.
    std::vector<ModuleImage> modules{ModuleImage{pantherParameterModule, 0, std::move(module)}};
    write = std::make_unique<CThunderModuleOperationWrite>(packetInterfaceToUse, sourceAddress, deviceAddress,
                                                           std::move(modules), pantherSessionNumber, action);
    add(write.get());
    // The reboot wait is added after the write, so it comes second in the sequence.
    if (waitForReboot) {
        rebootWait =
            std::make_unique<CThunderWaitUntilReboot>(packetInterfaceToUse, sourceAddress, deviceAddress, rebootWaitMs);
        add(rebootWait.get());
    }
}

} // namespace HomePlugAvTasks
