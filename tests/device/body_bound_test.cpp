// The largest request each deviceapi endpoint accepts fits the HTTP server's body bound with ample room.

#include "common/request_screening.h"

#include "interferencemitigation.pb.h"
#include "ledsettings.pb.h"
#include "notches.pb.h"
#include "setwifiparameters.pb.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

// At most this many notches per list are accepted.
constexpr int largestNotchList = 64;

TEST(DeviceRequestBoundsTest, LargestLegalRequestsFitTheBodyBoundWithRoom)
{
    device::api::SetWifiParameters wifi;
    wifi.set_ssid(std::string(32, '~')); // 1 to 32 printable characters
    wifi.set_key(std::string(63, '~'));  // 8 to 63
    device::api::LedSettingsSet led;
    led.set_state(device::api::LedSettingsSet::LED_OFF);
    device::api::InterferenceMitigationProfileSet profile;
    profile.set_selected_profile(std::string(256, 'p')); // profile names are a few words; far more allowed here
    device::api::NotchesSet notches;
    for (int i = 0; i < largestNotchList; ++i) {
        auto* notch = notches.add_notch_list();
        notch->set_start_freq_khz(std::numeric_limits<std::uint32_t>::max());
        notch->set_end_freq_khz(std::numeric_limits<std::uint32_t>::max());
    }
    const std::pair<const char*, std::size_t> requests[] = {
        {"SetWifiParameters", wifi.ByteSizeLong()},
        {"LedSettingsSet", led.ByteSizeLong()},
        {"InterferenceMitigationProfileSet", profile.ByteSizeLong()},
        {"NotchesSet", notches.ByteSizeLong()},
    };
    for (const auto& [endpoint, size] : requests)
        EXPECT_LE(size * 16, maximumRequestBodySize) << endpoint << ": " << size << " bytes";
}

} // namespace
