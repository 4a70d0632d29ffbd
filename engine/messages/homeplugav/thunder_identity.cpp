/*
 * Builds the Thunder identity and status requests, each starting with a version 0 vendor header
 * that carries the Thunder OUI, and the bridging-information query, which uses the standard
 * header. It also maps a version confirmation to a technology code from its device identifier and
 * chip identification.
 */
#include "engine/messages/homeplugav/thunder_identity.h"

#include "engine/messages/homeplugav/frame_format.h"
#include "engine/messages/technology.h"

namespace HomePlugAvMMEs {

ThunderGetVersion::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
}

// Traced cases: identifier 3 gives Thunder; identifier 0x20 with chip identification 0x1CFCFC
// gives Panther, and with any other value gives Thunder; identifiers 0 and 6 and every value above
// 5 except 0x20 fall through to Panther.
int ThunderGetVersion::CConfirm::technology() const
{
    constexpr std::uint8_t qcaDeviceId = 0x20;
    constexpr std::uint32_t qca7420Identification = 0x1CFCFC;
    const std::uint8_t id = deviceId();
    if (id >= 1 && id <= 5)
        return Technology::thunder;
    if (id == qcaDeviceId)
        return chipIdentification() == qca7420Identification ? Technology::panther : Technology::thunder;
    return Technology::panther;
}

ThunderGetManufacturingString::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
}

ThunderGetDeviceAttributes::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                               std::uint32_t cookie, std::uint8_t reportType)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
    // The cookie goes little-endian into bytes 20-23 and the report type into byte 24, the last
    // byte of the 25-byte request.
    writeU32le(&frame[20], cookie);
    frame[24] = reportType;
}

ThunderEthernetPhySettings::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                               std::uint8_t selector)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
    // The selector at byte 20 picks the port: firstPort 0x00 or secondPort 0x10.
    frame[20] = selector;
}

BridgingInformation::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    // This is the only request here that uses the standard header, with no vendor OUI.
    writeStandardHeader(frame.data(), destination, source, requestType);
}

} // namespace HomePlugAvMMEs
