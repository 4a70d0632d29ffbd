// The largest request each plcnetapi endpoint accepts fits the HTTP server's body bound with ample room.

#include "common/request_screening.h"

#include "identifydevice.pb.h"
#include "pairdevice.pb.h"
#include "setuserdevicename.pb.h"

#include <gtest/gtest.h>

namespace {

TEST(PlcnetRequestBoundsTest, LargestLegalRequestsFitTheBodyBoundWithRoom)
{
    const std::string mac = "00:B0:52:20:00:02";
    plcnet::api::SetUserDeviceName rename;
    rename.set_mac_address(mac);
    // HomePlug AV keeps 64 bytes of a name; a G.hn name travels in one management frame (under 1500 bytes).
    rename.set_user_device_name(std::string(1500, 'n'));
    plcnet::api::IdentifyDeviceStart identifyStart;
    identifyStart.set_mac_address(mac);
    plcnet::api::IdentifyDeviceStop identifyStop;
    identifyStop.set_mac_address(mac);
    plcnet::api::PairDeviceStart pair;
    pair.set_mac_address(mac);
    const std::pair<const char*, std::size_t> requests[] = {
        {"SetUserDeviceName", rename.ByteSizeLong()},
        {"IdentifyDeviceStart", identifyStart.ByteSizeLong()},
        {"IdentifyDeviceStop", identifyStop.ByteSizeLong()},
        {"PairDeviceStart", pair.ByteSizeLong()},
    };
    for (const auto& [endpoint, size] : requests)
        EXPECT_LE(size * 16, maximumRequestBodySize) << endpoint << ": " << size << " bytes";
}

} // namespace
