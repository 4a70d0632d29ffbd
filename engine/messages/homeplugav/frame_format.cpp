/*
 * Writes the fixed headers at the front of outgoing HomePlug AV and Gigle frames, and formats
 * addresses as text. Each header writer starts with the 14-byte Ethernet header and then sets MMV
 * and MMTYPE. The standard, vendor V1 and Gigle forms add the two fragment bytes before their OUI,
 * while the manufacturer and vendor V0 forms have no fragment bytes. The caller must supply a
 * buffer at least as long as the chosen header.
 */
#include "engine/messages/homeplugav/frame_format.h"

#include <algorithm>
#include <cstdio>

namespace HomePlugAvMMEs {

void writeU16le(std::uint8_t* p, std::uint16_t value)
{
    // The low byte comes first, so 0xA05D is written as 5D A0.
    p[0] = static_cast<std::uint8_t>(value & 0xFF);
    p[1] = static_cast<std::uint8_t>(value >> 8);
}

void writeU32le(std::uint8_t* p, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF);
}

void writeEthernetHeader(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                         std::uint16_t etherType)
{
    destination.copyTo(frame);
    source.copyTo(frame + MacAddress::length);
    // The EtherType is big-endian, unlike the little-endian management fields that follow it.
    frame[12] = static_cast<std::uint8_t>(etherType >> 8);
    frame[13] = static_cast<std::uint8_t>(etherType & 0xFF);
}

namespace {

void writeMmvAndType(std::uint8_t* frame, std::uint8_t mmv, std::uint16_t mmtype)
{
    frame[mmvOffset] = mmv;
    writeU16le(frame + mmtypeOffset, mmtype);
}

} // namespace

void writeManufacturerHeader(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                             std::uint16_t mmtype)
{
    writeEthernetHeader(frame, destination, source, homePlugAvEtherType);
    writeMmvAndType(frame, 0, mmtype);
}

void writeStandardHeader(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                         std::uint16_t mmtype)
{
    writeEthernetHeader(frame, destination, source, homePlugAvEtherType);
    writeMmvAndType(frame, 1, mmtype);
    frame[fragmentSequenceOffset] = 0;
    frame[fragmentInfoOffset] = 0;
}

void writeVendorHeaderV0(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                         std::uint16_t mmtype, const Oui& oui)
{
    writeEthernetHeader(frame, destination, source, homePlugAvEtherType);
    writeMmvAndType(frame, 0, mmtype);
    // MMV 0 has no fragment bytes, so the OUI starts right after MMTYPE, at byte 17, and the
    // payload begins at 20.
    std::copy(oui.begin(), oui.end(), frame + 17);
}

void writeVendorHeaderV1(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                         std::uint16_t mmtype, const Oui& oui, std::uint16_t subtype)
{
    writeStandardHeader(frame, destination, source, mmtype);
    // This builds on the 19-byte standard header, so the OUI moves to bytes 19-21.
    std::copy(oui.begin(), oui.end(), frame + 19);
    writeU16le(frame + 22, subtype);
}

void writeGigleHeader(std::uint8_t* frame, const MacAddress& destination, const MacAddress& source,
                      std::uint16_t mmtype)
{
    writeEthernetHeader(frame, destination, source, gigleEtherType);
    writeMmvAndType(frame, 1, mmtype);
    frame[fragmentSequenceOffset] = 0;
    frame[fragmentInfoOffset] = 0;
    std::copy(gigleOui.begin(), gigleOui.end(), frame + 19);
    // For the parameter messages, writeParameterHeader replaces this byte.
    frame[22] = 1;
}

MacText macText(const std::uint8_t* address)
{
    MacText result{};
    // The output is twelve digits plus the terminating NUL, which exactly fills the 13-byte text.
    // Exactly six bytes are read from `address`.
    std::snprintf(result.text, sizeof result.text, "%02X%02X%02X%02X%02X%02X", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    return result;
}

} // namespace HomePlugAvMMEs
