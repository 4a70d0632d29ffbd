/*
 * Fills the Thunder module-data requests. A read names the module, a length and an offset. A write
 * carries one piece of at most 1024 bytes together with its checksum, and its size ends where the
 * piece ends. Two requests ask for the module to be stored in NVRAM: one with an option byte, the
 * other with a key hashed from a password.
 */
#include "engine/messages/homeplugav/thunder_module_data.h"

#include "common/byte_view.h"
#include "engine/messages/checksum32.h"
#include "engine/messages/homeplugav/frame_format.h"
#include "engine/messages/homeplugav/password_key.h"

#include <algorithm>

namespace HomePlugAvMMEs {

ThunderReadModuleData::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                          std::uint8_t moduleId, std::uint16_t length, std::uint32_t offset)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
    frame[20] = moduleId;
    writeU16le(&frame[22], length);
    writeU32le(&frame[24], offset);
}

ThunderWriteModuleData::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                           std::uint8_t moduleId, std::uint32_t offset, const std::uint8_t* piece,
                                           std::size_t length)
{
    // The piece is clamped here, and the length field, checksum and copy below all use `sent`, so
    // they describe the same bytes: a 3000-byte buffer sends its first 1024.
    const std::size_t sent = std::min(length, maxPieceLength);
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
    frame[20] = moduleId;
    // `sent` is at most 1024, so the cast to 16 bits loses nothing.
    writeU16le(&frame[pieceLengthOffset], static_cast<std::uint16_t>(sent));
    writeU32le(&frame[24], offset);
    writeU32le(&frame[pieceChecksumOffset], checksum32(piece, sent));
    std::copy(piece, piece + sent, &frame[pieceOffset]);
}

std::size_t ThunderWriteModuleData::CRequest::size() const
{
    // The size is read back from the length field, so the frame ends right after the piece: 32 +
    // 1024 = 1056 at most, and 32 for an empty piece or a failed read.
    return pieceOffset + ByteView(frame).u16le(pieceLengthOffset).value_or(0);
}

ThunderWriteModuleDataToNvram::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                                  std::uint8_t moduleId, std::uint8_t option)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
    frame[20] = moduleId;
    frame[21] = option;
}

ThunderWriteModuleDataToNvramPTS::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                                     std::uint8_t moduleId, const std::string& password)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
    frame[20] = moduleId;
    const PasswordKey key = hashPassword(password);
    // The hashed key is copied in starting at byte 22; byte 21 is not written here.
    std::copy(key.begin(), key.end(), &frame[22]);
}

} // namespace HomePlugAvMMEs
