/*
 * Builds the Thunder device-control requests. Reset, factory reset and GPIO state change write the
 * version 0 vendor header with the Thunder OUI. Push-button encryption writes the manufacturer
 * header. Any byte not written stays zero, because each frame array starts zero-filled.
 */
#include "engine/messages/homeplugav/thunder_device_control.h"

#include "engine/messages/homeplugav/frame_format.h"

namespace HomePlugAvMMEs {

ThunderResetDevice::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
}

ThunderResetToFactoryDefaults::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
}

ThunderStartPushButtonEnc::CRequest::CRequest(const MacAddress& destination, const MacAddress& source,
                                              std::uint8_t action)
{
    writeManufacturerHeader(frame.data(), destination, source, requestType);
    // The action is the only payload byte written; the rest of the frame after the header stays
    // zero.
    frame[17] = action;
}

ThunderGPIOStateChange::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
    // Only byte 21 is set beyond the header; all other payload bytes stay zero.
    frame[21] = 1;
}

} // namespace HomePlugAvMMEs
