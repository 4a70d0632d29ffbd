#pragma once
// Frame forms shared by every HomePlug AV management message: EtherTypes, vendor OUIs,
// little-endian field writers and the header writers used by the request constructors. Fields
// are read through ByteView (common/byte_view.h) or the bounded accessors of CRecord.

#include "engine/packet/mac_address.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace HomePlugAvMMEs {

constexpr std::uint16_t homePlugAvEtherType = 0x88E1;
constexpr std::uint16_t gigleEtherType = 0x8912;

using Oui = std::array<std::uint8_t, 3>;
constexpr Oui thunderOui{0x00, 0xB0, 0x52}; // Thunder and Panther
constexpr Oui sigmaOui{0x00, 0x16, 0xE8};
constexpr Oui gigleOui{0x00, 0x1F, 0x84};

// The MMTYPE of the confirmation that answers a request: the request's MMTYPE plus 1.
constexpr std::uint16_t confirmTypeOf(std::uint16_t requestType)
{
    return static_cast<std::uint16_t>(requestType + 1);
}

// Header sizes of the forms (offset of the first payload byte).
constexpr std::size_t manufacturerHeaderLength = 17;
constexpr std::size_t standardHeaderLength = 19;
constexpr std::size_t vendorHeaderV0Length = 20;
constexpr std::size_t vendorHeaderV1Length = 22;
constexpr std::size_t vendorHeaderV1SubtypeLength = 24;
constexpr std::size_t gigleHeaderLength = 23;

// Frame offsets of the common header fields.
constexpr std::size_t mmvOffset = 14;
constexpr std::size_t mmtypeOffset = 15;
constexpr std::size_t fragmentSequenceOffset = 17;
constexpr std::size_t fragmentInfoOffset = 18;

void writeU16le(std::uint8_t* p, std::uint16_t value);
void writeU32le(std::uint8_t* p, std::uint32_t value);

// Bytes 0-13: destination, source, EtherType (big-endian).
void writeEthernetHeader(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                         std::uint16_t etherType);
// Bytes 0-16: Ethernet header with 0x88E1, MMV 0, MMTYPE; no OUI (the push-button form).
void writeManufacturerHeader(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                             std::uint16_t mmtype);
// Bytes 0-18: Ethernet header with 0x88E1, MMV 1, MMTYPE, fragment info 0 0.
void writeStandardHeader(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                         std::uint16_t mmtype);
// Bytes 0-19: Ethernet header with 0x88E1, MMV 0, MMTYPE, OUI at 17-19.
void writeVendorHeaderV0(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                         std::uint16_t mmtype, const Oui& oui);
// Bytes 0-23: Ethernet header with 0x88E1, MMV 1, MMTYPE, fragment info 0 0, OUI at 19-21,
// subtype at 22-23. Messages without a subtype simply overwrite bytes 22-23.
void writeVendorHeaderV1(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                         std::uint16_t mmtype, const Oui& oui, std::uint16_t subtype);
// Bytes 0-22: Ethernet header with 0x8912, MMV 1, MMTYPE, fragment info 0 0, OUI 00:1F:84, byte 22 = 1.
void writeGigleHeader(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                      std::uint16_t mmtype);

// Twelve upper-case hex digits without separators, as the protocol traces print addresses.
struct MacText {
    char text[13];
};
MacText macText(const std::uint8_t* address);

} // namespace HomePlugAvMMEs
