#pragma once
// The module-operation message (MMTYPE 0xA0B0/0xA0B1) of the Panther family: reading a module,
// and the write session that rewrites modules (start, write each module in chunks, commit).

#include "engine/messages/homeplugav/record.h"
#include "engine/messages/homeplugav/request.h"

#include <cstdint>
#include <vector>

namespace HomePlugAvMMEs {

namespace ThunderModuleOperation {
constexpr std::uint16_t requestType = 0xA0B0;
constexpr std::uint16_t readOperation = 0x0000;
constexpr std::uint16_t startWriteSessionOperation = 0x0010;
constexpr std::uint16_t writeModuleOperation = 0x0011;
constexpr std::uint16_t commitModulesOperation = 0x0012;
// The operation and the length of its data, which starts at the operation field.
constexpr std::size_t operationOffset = 29;
constexpr std::size_t operationDataLengthOffset = 31;

// Fields every module-operation confirmation carries.
template <std::size_t N>
class TConfirm : public TRecord<N> {
public:
    using TRecord<N>::TRecord;
    std::uint16_t status() const { return this->u16le(20); }
    std::uint16_t operation() const { return this->u16le(operationOffset); }
    std::uint16_t operationDataLength() const { return this->u16le(operationDataLengthOffset); }
};
} // namespace ThunderModuleOperation

namespace ThunderModuleOperationRead {
constexpr std::size_t maxChunkLength = 1400;
class CRequest : public TRequest<43> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint16_t moduleId, std::uint16_t subId,
             std::uint16_t length, std::uint32_t offset);
};
class CConfirm : public ThunderModuleOperation::TConfirm<1447> {
public:
    static constexpr std::size_t lengthOffset = 41;
    static constexpr std::size_t dataOffset = 47;
    using TConfirm::TConfirm;
    std::uint16_t moduleId() const { return u16le(37); }
    std::uint16_t subId() const { return u16le(39); }
    std::uint16_t length() const { return u16le(lengthOffset); }
    std::uint32_t offset() const { return u32le(43); }
    // The returned bytes, at most 1400 of them; the dispatcher checks the frame holds `length` bytes.
    const std::uint8_t* moduleData() const { return data() + dataOffset; }
    std::size_t moduleDataLength() const { return length() < maxChunkLength ? length() : maxChunkLength; }
    // The 32-bit little-endian number `position` bytes into the returned bytes.
    std::uint32_t moduleU32le(std::size_t position) const { return u32le(dataOffset + position); }
};
} // namespace ThunderModuleOperationRead

namespace ThunderModuleOperationStartWriteSession {
struct ModuleEntry {
    std::uint16_t moduleId;
    std::uint16_t subId;
    std::uint32_t length;   // module length in bytes
    std::uint32_t checksum; // checksum32 of the module data
};
// As many entries as fit into one Ethernet frame.
constexpr std::size_t maxModules = 123;
// The confirmation's list of 4-byte module entries.
inline constexpr EntryList confirmedModules{41, 42, 4};
class CRequest : public TRequest<38 + 12 * maxModules> {
public:
    // Announces the first `maxModules` entries of `modules`.
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint32_t sessionId,
             const std::vector<ModuleEntry>& modules);
    std::size_t size() const override;
};
class CConfirm : public ThunderModuleOperation::TConfirm<1514> {
public:
    using TConfirm::TConfirm;
    std::uint32_t sessionId() const { return u32le(37); }
    std::uint8_t moduleCount() const { return byteAt(confirmedModules.countOffset); }
    std::uint32_t moduleEntry(std::size_t index) const { return u32le(confirmedModules.offsetOf(index)); }
};
} // namespace ThunderModuleOperationStartWriteSession

namespace ThunderModuleOperationWriteModule {
constexpr std::size_t maxChunkLength = 1400;
// The operation data length every confirmation carries.
constexpr std::uint16_t confirmDataLength = 0x17;
class CRequest : public TRequest<48 + maxChunkLength> {
public:
    // Sends `length` bytes of `chunk` (at most 1400; the rest is not sent).
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint32_t sessionId, std::uint8_t moduleIndex,
             std::uint16_t moduleId, std::uint16_t subId, std::uint32_t offset, const std::uint8_t* chunk,
             std::size_t length);
    std::size_t size() const override;
};
class CConfirm : public ThunderModuleOperation::TConfirm<52> {
public:
    using TConfirm::TConfirm;
    std::uint32_t sessionId() const { return u32le(37); }
    std::uint8_t moduleIndex() const { return byteAt(41); }
    std::uint16_t moduleId() const { return u16le(42); }
    std::uint16_t subId() const { return u16le(44); }
    std::uint16_t length() const { return u16le(46); }
    std::uint32_t offset() const { return u32le(48); }
};
} // namespace ThunderModuleOperationWriteModule

namespace ThunderModuleOperationCommitModules {
// The confirmation's list of 4-byte module entries.
inline constexpr EntryList confirmedModules{45, 46, 4};
class CRequest : public TRequest<61> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint32_t sessionId,
             std::uint32_t commitAction);
};
class CConfirm : public ThunderModuleOperation::TConfirm<1518> {
public:
    using TConfirm::TConfirm;
    std::uint32_t sessionId() const { return u32le(37); }
    std::uint32_t commitAction() const { return u32le(41); }
    std::uint8_t moduleCount() const { return byteAt(confirmedModules.countOffset); }
    std::uint32_t moduleEntry(std::size_t index) const { return u32le(confirmedModules.offsetOf(index)); }
};
} // namespace ThunderModuleOperationCommitModules

} // namespace HomePlugAvMMEs
