/*
 * Builds the two network-information requests, which share type 0xA038 but differ in vendor header
 * version. It also decodes each confirmation's network identifier and station entries at
 * version-specific offsets.
 */
#include "engine/messages/homeplugav/thunder_network_info.h"

#include "engine/messages/homeplugav/frame_format.h"

namespace HomePlugAvMMEs {

namespace {

NetworkIdentifier networkIdAt(const CRecord& record, std::size_t offset)
{
    // Copies the 7 identifier bytes one at a time through byteAt.
    NetworkIdentifier id{};
    for (std::size_t i = 0; i < id.size(); ++i)
        id[i] = record.byteAt(offset + i);
    return id;
}

} // namespace

ThunderNetworkInfo::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeVendorHeaderV0(frame.data(), destination, source, requestType, thunderOui);
}

NetworkIdentifier ThunderNetworkInfo::CConfirm::networkId() const
{
    return networkIdAt(*this, 21);
}

ThunderNetworkInfo::Station ThunderNetworkInfo::CConfirm::station(std::size_t index) const
{
    const std::size_t entry = stations.offsetOf(index);
    // A version 0 entry is 15 bytes: address 0-5, TEI 6, bridged address 7-12, transmit rate 13,
    // receive rate 14.
    return {macAt(entry), byteAt(entry + 6), macAt(entry + 7), byteAt(entry + 13), byteAt(entry + 14)};
}

ThunderNetworkInfoV1::CRequest::CRequest(const MacAddress& destination, const MacAddress& source)
{
    writeVendorHeaderV1(frame.data(), destination, source, requestType, thunderOui, 0);
}

NetworkIdentifier ThunderNetworkInfoV1::CConfirm::networkId() const
{
    return networkIdAt(*this, 28);
}

ThunderNetworkInfoV1::Station ThunderNetworkInfoV1::CConfirm::station(std::size_t index) const
{
    const std::size_t entry = stations.offsetOf(index);
    // A version 1 entry is 24 bytes: address 0-5, TEI 6, bridged address 10-15, transmit rate
    // 16-17, coupling 18, receive rate 20-21; bytes 7-9, 19 and 22-23 are not read.
    return {macAt(entry),      byteAt(entry + 6),  macAt(entry + 10),
            u16le(entry + 16), byteAt(entry + 18), u16le(entry + 20)};
}

} // namespace HomePlugAvMMEs
