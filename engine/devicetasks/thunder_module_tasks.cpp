/*
 * Implements Thunder module access over management messages: a read task that requests a module
 * piece by piece at growing offsets and appends each checksum-verified answer, a parameter-block
 * reader that learns the block's real size from its first 1024 bytes, a piecewise write task, a
 * commit task, and a sequence that chains write, commit and an optional restart wait. Each task
 * counts its sends in `attempts` and resets the count when it takes a matching confirmation. It
 * finishes when its data is done or when the send limit for the current piece is passed. The
 * confirmation handlers advance the state that the next `run` reads.
 */
#include "engine/devicetasks/thunder_module_tasks.h"

#include "common/byte_view.h"
#include "common/logging.h"
#include "engine/messages/checksum32.h"
#include "engine/messages/homeplugav/frame_format.h"
#include "engine/packet/mac_text.h"

#include <algorithm>

namespace HomePlugAvTasks {

namespace {

// Largest piece per request, and also the first read of a parameter block, whose size is unknown
// until this many bytes have arrived.
constexpr std::size_t pieceLimit = 1024;
constexpr std::uint32_t readRetryMs = 500;
constexpr std::uint32_t readLateRetryMs = 1500;
constexpr std::uint32_t writeRetryMs = 500;
constexpr std::uint32_t commitRetryMs = 5000;
constexpr std::uint8_t variantCommitModule = 18;
constexpr std::uint8_t commitOption = 1;

} // namespace

CThunderReadModule::CThunderReadModule(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                       const MacAddress& deviceAddress, std::uint8_t module, std::size_t size)
    : CHomePlugAvDeviceTask(packetInterfaceToUse, sourceAddress, deviceAddress), moduleId(module), moduleSize(size)
{}

bool CThunderReadModule::isFinished()
{
    return buffer.size() >= totalSize() || attempts > 6;
}

bool CThunderReadModule::succeeded()
{
    return buffer.size() >= totalSize();
}

std::uint32_t CThunderReadModule::run()
{
    // Counting before the check lets the seventh run end the task without sending, so each piece
    // is requested at most six times; a taken answer resets the count for the next piece.
    if (!isFinished())
        ++attempts;
    if (isFinished())
        return 0;
    const auto offset = static_cast<std::uint32_t>(buffer.size());
    // The piece covers what remains, capped at 1024; an unanswered piece is asked for again with
    // the same offset and length, because `buffer` only grows when an answer is taken.
    requestedLength = static_cast<std::uint16_t>(std::min(totalSize() - buffer.size(), pieceLimit));
    requestedOffset = offset;
    requestOutstanding = true;
    developerLog("TX %s AV ReadMod Req (Mod 0x%04x, Len %hu, Offs %u)\n", macToString(device, "").c_str(),
                 static_cast<unsigned>(moduleId), requestedLength, offset);
    packetInterface->send(
        source, HomePlugAvMMEs::ThunderReadModuleData::CRequest(device, source, moduleId, requestedLength, offset));
    // Runs one to three wait 500 ms and runs four to six wait 1500 ms, about 6 s in all for a
    // piece the device never answers.
    return attempts < 4 ? readRetryMs : readLateRetryMs;
}

void CThunderReadModule::onThunderReadModuleDataConfirm(const MacAddress& interfaceAddress,
                                                        const HomePlugAvMMEs::ThunderReadModuleData::CConfirm& answer)
{
    if (!isFromDevice(interfaceAddress, answer))
        return;
    developerLog("RX %s AV ReadMod Cnf (Mod 0x%04x, Len %hu, Offs %u, Status %d)\n", macToString(device, "").c_str(),
                 static_cast<unsigned>(answer.moduleId()), answer.length(), answer.offset(), answer.status());
    const std::size_t length = answer.moduleDataLength();
    // An answer must echo the outstanding request's module, length and offset, so a late reply to
    // an earlier piece cannot be appended at the wrong place.
    const bool matches =
        answer.moduleId() == moduleId && answer.length() == requestedLength && answer.offset() == requestedOffset;
    if (!takesAnswer("ReadMod Cnf", requestOutstanding, matches, answer.status()))
        return;
    // The data is checked against the answer's own 32-bit checksum; a mismatch leaves the request
    // outstanding, so the next run asks for the same piece again.
    if (answer.checksum() != checksum32(answer.moduleData(), length)) {
        ignoreAnswer("ReadMod Cnf", "its data checksum is wrong");
        return;
    }
    buffer.insert(buffer.end(), answer.moduleData(), answer.moduleData() + length);
    // Clearing the flag stops a duplicate of this answer from being appended a second time before
    // the next request goes out.
    requestOutstanding = false;
    attempts = 0;
}

CThunderReadParameterBlock::CThunderReadParameterBlock(IPacketInterface& packetInterfaceToUse,
                                                       const MacAddress& sourceAddress, const MacAddress& deviceAddress)
    : CThunderReadModule(packetInterfaceToUse, sourceAddress, deviceAddress, thunderParameterModule, pieceLimit)
{}

std::size_t CThunderReadParameterBlock::announcedSize(const Bytes& firstBytes)
{
    const ByteView block(firstBytes);
    // Bytes that are not there read as 0, which falls to the 1024 case; the format word is
    // big-endian, the length field little-endian.
    const unsigned format = block.u16be(HomePlugAvMMEs::ParameterBlock::formatWordOffset).value_or(0);
    const std::size_t lengthField = block.u16le(HomePlugAvMMEs::ParameterBlock::blockLengthOffset).value_or(0);
    // Format 0x0100 gives 13200 and 0x0103 gives 6276, whatever the length field says; format
    // 0x0102 gives 1024; format 0x0105 with length 3000 gives 3000, but with length 800 gives
    // 1024.
    if (format == 0x0100)
        return 13200;
    if (format == 0x0103)
        return 6276;
    if (format < 0x0104 || lengthField < pieceLimit)
        return pieceLimit;
    return lengthField;
}

std::size_t CThunderReadParameterBlock::totalSize()
{
    // The size is decided once, from the first 1024 bytes, and then kept; announcedSize never
    // returns 0, so later calls do not recompute it as more bytes arrive.
    if (decidedSize == 0 && data().size() >= pieceLimit)
        decidedSize = announcedSize(data());
    return decidedSize == 0 ? pieceLimit : decidedSize;
}

CThunderWriteModule::CThunderWriteModule(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                         const MacAddress& deviceAddress, std::uint8_t module, Bytes data)
    : CHomePlugAvDeviceTask(packetInterfaceToUse, sourceAddress, deviceAddress), moduleId(module),
      moduleData(std::move(data))
{}

std::size_t CThunderWriteModule::pieceLength() const
{
    return std::min(moduleData.size() - written, pieceLimit);
}

std::uint32_t CThunderWriteModule::run()
{
    // As in the read task, counting first lets the fourth run end the task unsent, which gives
    // three sends per piece; empty data is finished before any send and counts as success.
    if (!isFinished())
        ++attempts;
    if (isFinished())
        return 0;
    const std::size_t length = pieceLength();
    developerLog("TX %s AV WriteMod Req (Mod 0x%04x, Len %u, Offs %u)\n", macToString(device, "").c_str(),
                 static_cast<unsigned>(moduleId), static_cast<unsigned>(length), static_cast<unsigned>(written));
    packetInterface->send(source, HomePlugAvMMEs::ThunderWriteModuleData::CRequest(
                                      device, source, moduleId, static_cast<std::uint32_t>(written),
                                      moduleData.data() + written, length));
    return writeRetryMs;
}

void CThunderWriteModule::onThunderWriteModuleDataConfirm(
    const MacAddress& interfaceAddress, const HomePlugAvMMEs::ThunderWriteModuleData::CConfirm& answer)
{
    if (!isFromDevice(interfaceAddress, answer))
        return;
    developerLog("RX %s AV WriteMod Cnf (Mod 0x%04x, Len %hu, Offs %u, Status %d)\n", macToString(device, "").c_str(),
                 static_cast<unsigned>(answer.moduleId()), answer.length(), answer.offset(), answer.status());
    // An answer is taken only after a send and while data remains, and it must echo the current
    // piece's module, length and offset; since `written` only moves here, a duplicate of an answer
    // already taken fails the offset test.
    const bool waiting = attempts != 0 && written < moduleData.size();
    if (!takesAnswer("WriteMod Cnf", waiting,
                     answer.moduleId() == moduleId && answer.length() == pieceLength() && answer.offset() == written,
                     answer.status()))
        return;
    // Advancing here and not in run keeps an unconfirmed piece at the same offset for the resend.
    written += pieceLength();
    attempts = 0;
}

CThunderCommitModules::CThunderCommitModules(IPacketInterface& packetInterfaceToUse, const MacAddress& sourceAddress,
                                             const MacAddress& deviceAddress, std::uint8_t module,
                                             std::uint8_t commitOptionByte, bool productionVariant)
    : CHomePlugAvDeviceTask(packetInterfaceToUse, sourceAddress, deviceAddress), moduleId(module),
      option(commitOptionByte), production(productionVariant)
{}

std::uint32_t CThunderCommitModules::run()
{
    if (!isFinished())
        ++attempts;
    if (isFinished())
        return 0;
    developerLog("TX %s AV %s Req (Mod 0x%04x, Opt 0x%02x)\n", macToString(device, "").c_str(),
                 production ? "PtsNvram" : "ModNvram", static_cast<unsigned>(moduleId), static_cast<unsigned>(option));
    // The production flag selects the request kind; the option byte travels only in the ordinary
    // request.
    if (production)
        packetInterface->send(source,
                              HomePlugAvMMEs::ThunderWriteModuleDataToNvramPTS::CRequest(device, source, moduleId));
    else
        packetInterface->send(
            source, HomePlugAvMMEs::ThunderWriteModuleDataToNvram::CRequest(device, source, moduleId, option));
    return commitRetryMs;
}

void CThunderCommitModules::onThunderWriteModuleDataToNvramConfirm(
    const MacAddress& interfaceAddress, const HomePlugAvMMEs::ThunderWriteModuleDataToNvram::CConfirm& answer)
{
    takeConfirmation(false, interfaceAddress, answer, answer.status(), answer.moduleId());
}

void CThunderCommitModules::onThunderWriteModuleDataToNvramPTSConfirm(
    const MacAddress& interfaceAddress, const HomePlugAvMMEs::ThunderWriteModuleDataToNvramPTS::CConfirm& answer)
{
    takeConfirmation(true, interfaceAddress, answer, answer.status(), answer.moduleId());
}

void CThunderCommitModules::takeConfirmation(bool ofProductionKind, const MacAddress& interfaceAddress,
                                             const HomePlugAvMMEs::CRecord& answer, std::uint8_t status,
                                             std::uint8_t answeredModule)
{
    if (!isFromDevice(interfaceAddress, answer))
        return;
    developerLog("RX %s AV %s Cnf (Mod 0x%04x, Status %d)\n", macToString(device, "").c_str(),
                 ofProductionKind ? "PtsNvram" : "ModNvram", static_cast<unsigned>(answeredModule), status);
    // Only the confirmation kind that matches `production` and the committed module counts, and
    // only after a send and before a first confirmation, so repeated confirmations are ignored.
    if (!takesAnswer(ofProductionKind ? "PtsNvram Cnf" : "ModNvram Cnf", attempts != 0 && !confirmed,
                     ofProductionKind == production && answeredModule == moduleId, status))
        return;
    confirmed = true;
    attempts = 0;
}

CThunderSaveParameterBlock::CThunderSaveParameterBlock(IPacketInterface& packetInterfaceToUse,
                                                       const MacAddress& sourceAddress, const MacAddress& deviceAddress,
                                                       Bytes block, bool waitForReboot, bool variant)
    : write(packetInterfaceToUse, sourceAddress, deviceAddress, thunderParameterModule, std::move(block)),
      commit(packetInterfaceToUse, sourceAddress, deviceAddress, variant ? variantCommitModule : thunderParameterModule,
             commitOption, false)
{
    // Added in order: write, then commit, then the optional restart wait; the member tasks are
    // built in the initializer list, so add receives the addresses of constructed tasks.
    add(&write);
    add(&commit);
    if (waitForReboot) {
        // Held by pointer because it exists only when a restart is awaited; with rebootWaitMs at
        // 20000 and the 250 ms poll interval, it sends up to 80 version requests.
        rebootWait =
            std::make_unique<CThunderWaitUntilReboot>(packetInterfaceToUse, sourceAddress, deviceAddress, rebootWaitMs);
        add(rebootWait.get());
    }
}

} // namespace HomePlugAvTasks
