#include "engine/messages/homeplugav/thunder_identity.h"

#include "engine/messages/homeplugav/frame_format.h"

namespace HomePlugAvMMEs {

ThunderGetVersion::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
}

ThunderGetManufacturingString::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
}

ThunderGetDeviceAttributes::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                               std::uint32_t cookie, std::uint8_t reportType)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
    writeU32le(&frame[20], cookie);
    frame[24] = reportType;
}

ThunderEthernetPhySettings::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                               std::uint8_t selector)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
    frame[20] = selector;
}

BridgingInformation::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeStandardHeader(frame.data(), destination, source, requestType);
}

} // namespace HomePlugAvMMEs
