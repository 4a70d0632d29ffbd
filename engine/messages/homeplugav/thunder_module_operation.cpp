/*
 * Builds the Panther module-operation requests: read a module, start a write session that
 * announces the modules with their lengths and checksums, write one module chunk, and commit. Each
 * request is a version 0 vendor frame holding a single operation, written by writeOperationHeader.
 * The start-session and write-module requests take their size from the stored data length, so that
 * length must match the bytes actually written. The read and commit requests announce their full
 * capacity minus 25.
 */
#include "engine/messages/homeplugav/thunder_module_operation.h"

#include "common/byte_view.h"
#include "common/logging.h"
#include "engine/messages/homeplugav/frame_format.h"

#include <algorithm>

namespace HomePlugAvMMEs {

namespace {

// The request names its operation at bytes 25-26 and the operation data length D at bytes 27-28; D counts from
// the operation, so the request length is 25 plus D.
constexpr std::size_t operationDataStart = 25;
constexpr std::size_t requestOperationOffset = operationDataStart;
constexpr std::size_t requestDataLengthOffset = 27;

void writeOperationHeader(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                          std::uint16_t operation, std::size_t operationDataLength)
{
    writeVendorHeaderV0(frame, destination, source, ThunderModuleOperation::requestType, thunderOui);
    // Byte 24 is the operation count, always 1 because each request carries exactly one operation.
    frame[24] = 1; // one operation
    writeU16le(frame + requestOperationOffset, operation);
    // Every length passed in fits 16 bits: the largest are 13 + 12 * 123 = 1489 and 23 + 1400 =
    // 1423.
    writeU16le(frame + requestDataLengthOffset, static_cast<std::uint16_t>(operationDataLength));
}

std::size_t requestLength(ByteView frame)
{
    // Example: a 100-byte chunk stores 23 + 100 = 123, and 25 + 123 = 148, which is 48 + 100, the
    // end of the chunk. If the read fails, the length is 25.
    return operationDataStart + frame.u16le(requestDataLengthOffset).value_or(0);
}

} // namespace

ThunderModuleOperationRead::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                               std::uint16_t moduleId, std::uint16_t subId, std::uint16_t length,
                                               std::uint32_t offset)
{
    // 43 - 25 = 18 data bytes, covering bytes 25-42; the offset at 39-42 ends exactly at the
    // capacity.
    writeOperationHeader(frame.data(), destination, source, ThunderModuleOperation::readOperation,
                         capacity - operationDataStart);
    writeU16le(&frame[33], moduleId);
    writeU16le(&frame[35], subId);
    writeU16le(&frame[37], length);
    writeU32le(&frame[39], offset);
}

ThunderModuleOperationStartWriteSession::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                                            std::uint32_t sessionId,
                                                            const std::vector<ModuleEntry>& modules)
{
    // Lists longer than 123 modules are cut to the first 123 and logged, so the entries never run
    // past the frame and the count fits byte 37.
    const std::size_t count = std::min(modules.size(), maxModules);
    if (count < modules.size())
        developerLog("[mme] write session announces only the first %zu of %zu modules\n", count, modules.size());
    writeOperationHeader(frame.data(), destination, source, ThunderModuleOperation::startWriteSessionOperation,
                         13 + 12 * count);
    writeU32le(&frame[33], sessionId);
    frame[37] = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each entry holds module id (0-1), sub id (2-3), length (4-7) and checksum (8-11).
        std::uint8_t* entry = &frame[38 + 12 * i];
        writeU16le(entry, modules[i].moduleId);
        writeU16le(entry + 2, modules[i].subId);
        writeU32le(entry + 4, modules[i].length);
        writeU32le(entry + 8, modules[i].checksum);
    }
}

std::size_t ThunderModuleOperationStartWriteSession::CRequest::size() const
{
    return requestLength(frame);
}

ThunderModuleOperationWriteModule::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                                      std::uint32_t sessionId, std::uint8_t moduleIndex,
                                                      std::uint16_t moduleId, std::uint16_t subId, std::uint32_t offset,
                                                      const std::uint8_t* chunk, std::size_t length)
{
    const std::size_t sent = std::min(length, maxChunkLength);
    // 23 covers bytes 25-47, the fields ahead of the chunk at byte 48.
    writeOperationHeader(frame.data(), destination, source, ThunderModuleOperation::writeModuleOperation, 23 + sent);
    writeU32le(&frame[33], sessionId);
    frame[37] = moduleIndex;
    writeU16le(&frame[38], moduleId);
    writeU16le(&frame[40], subId);
    writeU16le(&frame[42], static_cast<std::uint16_t>(sent));
    writeU32le(&frame[44], offset);
    std::copy(chunk, chunk + sent, &frame[48]);
}

std::size_t ThunderModuleOperationWriteModule::CRequest::size() const
{
    return requestLength(frame);
}

ThunderModuleOperationCommitModules::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                                        std::uint32_t sessionId, std::uint32_t commitAction)
{
    // The capacity of 61 gives 36 data bytes, but only the session (33-36) and the action (37-40)
    // are written here.
    writeOperationHeader(frame.data(), destination, source, ThunderModuleOperation::commitModulesOperation,
                         capacity - operationDataStart);
    writeU32le(&frame[33], sessionId);
    writeU32le(&frame[37], commitAction);
}

} // namespace HomePlugAvMMEs
