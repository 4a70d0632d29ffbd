#pragma once
// Status and identity messages of the Thunder and Panther families (vendor OUI 00:B0:52) and the
// standard bridging-information query.

#include "engine/messages/homeplugav/record.h"
#include "engine/messages/homeplugav/request.h"

#include <cstdint>
#include <string>

namespace HomePlugAvMMEs {

namespace ThunderGetVersion {
constexpr std::uint16_t requestType = 0xA000;
class CRequest : public TRequest<24> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<313> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(20); }
    std::uint8_t deviceId() const { return byteAt(21); }
    std::uint8_t versionLength() const { return byteAt(22); }
    // The version text: as many bytes as the length byte says, ending at the first NUL.
    std::string version() const { return textAt(23, versionLength()); }
    // Bytes 277-280, little-endian: tells a QCA7420 (0x1CFCFC) among the devices with identifier 0x20.
    std::uint32_t chipIdentification() const { return u32le(277); }
    // Technology code of the sending adapter: Thunder for device identifiers 1 to 5 and for an identifier 0x20
    // that is no QCA7420, Panther otherwise.
    int technology() const;
};
} // namespace ThunderGetVersion

namespace ThunderGetManufacturingString {
constexpr std::uint16_t requestType = 0xA054;
class CRequest : public TRequest<20> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<86> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(20); }
    std::uint8_t textLength() const { return byteAt(21); }
    // A length byte of 65 ('A') or more means the text is the full 64-byte field.
    std::string text() const { return textAt(22, textLength() >= 65 ? 64 : textLength()); }
};
} // namespace ThunderGetManufacturingString

namespace ThunderGetDeviceAttributes {
constexpr std::uint16_t requestType = 0xA068;
// The cookie the monitor's special query sends (bytes 02 20 00 00).
constexpr std::uint32_t magicCookie = 0x2002;
class CRequest : public TRequest<25> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint32_t cookie = 0,
             std::uint8_t reportType = 0);
};
class CConfirm : public TRecord<1514> {
public:
    using TRecord::TRecord;
    std::uint16_t status() const { return u16le(20); }
    std::uint32_t cookie() const { return u32le(22); }
    std::uint8_t attribute() const { return byteAt(141); }
};
} // namespace ThunderGetDeviceAttributes

namespace ThunderEthernetPhySettings {
constexpr std::uint16_t requestType = 0xA06C;
constexpr std::uint8_t firstPort = 0x00;
constexpr std::uint8_t secondPort = 0x10;
class CRequest : public TRequest<26> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source, std::uint8_t selector = firstPort);
};
class CConfirm : public TRecord<25> {
public:
    using TRecord::TRecord;
    std::uint8_t status() const { return byteAt(20); }
    std::uint8_t speed() const { return byteAt(21); }
    std::uint8_t duplex() const { return byteAt(22); }
    std::uint8_t linkStatus() const { return byteAt(23); }
};
} // namespace ThunderEthernetPhySettings

namespace BridgingInformation {
constexpr std::uint16_t requestType = 0x6020;
inline constexpr EntryList addresses{21, 22, MacAddress::length};
class CRequest : public TRequest<19> {
public:
    CRequest(const MacAddress& destination, const MacAddress& source);
};
class CConfirm : public TRecord<1510> {
public:
    using TRecord::TRecord;
    // The dispatcher only hands over confirmations whose addresses all lie inside the frame.
    std::uint8_t addressCount() const { return byteAt(addresses.countOffset); }
    MacAddress bridgedAddress(std::size_t index) const { return macAt(addresses.offsetOf(index)); }
};
} // namespace BridgingInformation

} // namespace HomePlugAvMMEs
