#pragma once
// Parameter-block access by module number (Thunder family): read and write module data in
// pieces of at most 1024 bytes, then store the written module in non-volatile memory.

#include "engine/messages/homeplugav/record.h"
#include "engine/messages/homeplugav/request.h"

#include <cstdint>
#include <string>

namespace HomePlugAvMMEs {

namespace ThunderReadModuleData {
constexpr std::uint16_t requestType = 0xA024;
constexpr std::size_t maxPieceLength = 1024;
class CRequest : public TRequest<28> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint8_t moduleId, std::uint16_t length,
             std::uint32_t offset);
};
class CConfirm : public TRecord<1060> {
public:
    static constexpr std::size_t lengthOffset = 26;
    static constexpr std::size_t dataOffset = 36;
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(20); }
    std::uint8_t moduleId() const { return byteAt(24); }
    std::uint16_t length() const { return u16le(lengthOffset); }
    std::uint32_t offset() const { return u32le(28); }
    std::uint32_t checksum() const { return u32le(32); }
    // The returned piece: min(length, 1024) bytes, all of them received (the dispatcher checks).
    const std::uint8_t* moduleData() const { return data() + dataOffset; }
    std::size_t moduleDataLength() const { return length() < maxPieceLength ? length() : maxPieceLength; }
};
} // namespace ThunderReadModuleData

namespace ThunderWriteModuleData {
constexpr std::uint16_t requestType = 0xA020;
constexpr std::size_t maxPieceLength = 1024;
// Request fields: the piece length (16 bits), its checksum and the piece itself; the request ends with the piece.
constexpr std::size_t pieceLengthOffset = 22;
constexpr std::size_t pieceChecksumOffset = 28;
constexpr std::size_t pieceOffset = 32;
class CRequest : public TRequest<pieceOffset + maxPieceLength> {
public:
    // Writes `length` bytes of `piece` (at most 1024; the rest is not sent) at `offset`, with
    // the checksum of the bytes sent.
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint8_t moduleId, std::uint32_t offset,
             const std::uint8_t* piece, std::size_t length);
    std::size_t size() const override;
};
class CConfirm : public TRecord<29> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(20); }
    std::uint8_t moduleId() const { return byteAt(21); }
    std::uint16_t length() const { return u16le(23); }
    std::uint32_t offset() const { return u32le(25); }
};
} // namespace ThunderWriteModuleData

namespace ThunderWriteModuleDataToNvram {
constexpr std::uint16_t requestType = 0xA028;
class CRequest : public TRequest<22> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint8_t moduleId, std::uint8_t option);
};
class CConfirm : public TRecord<22> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(20); }
    std::uint8_t moduleId() const { return byteAt(21); }
};
} // namespace ThunderWriteModuleDataToNvram

namespace ThunderWriteModuleDataToNvramPTS {
constexpr std::uint16_t requestType = 0xA080;
class CRequest : public TRequest<38> {
public:
    // Bytes 22-37 carry the key hashed from `password` (the parameter-block task uses the empty text).
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint8_t moduleId,
             const std::string& password = std::string());
};
class CConfirm : public TRecord<22> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(20); }
    std::uint8_t moduleId() const { return byteAt(21); }
};
} // namespace ThunderWriteModuleDataToNvramPTS

} // namespace HomePlugAvMMEs
