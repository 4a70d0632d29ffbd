// Feeds arbitrary text as the answer of every ubus call to every operation of the platform layer: whatever a
// service answers, the layer must neither crash nor throw (an exception would reach the HTTP thread).
#include "common/logging.h"
#include "common/log_text.h"
#include "device/tarni/log_safety.h"
#include "device/tarni/notch_list.h"
#include "device/tarni/tarni_layer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

class AnsweringBus : public ubusInterface {
public:
    explicit AnsweringBus(std::string text) : answer(std::move(text)) {}
    int call(const std::string&, const std::string&, const std::string&, std::string& response, int) override
    {
        response = answer;
        return 0;
    }
    int call(const std::string&, const std::string&, const std::string&, int) override { return 0; }
    bool exists(const std::string&, const std::string&) override { return true; }

private:
    std::string answer;
};

void quietLogs()
{
    for (LogChannel* channel : {&logDebug, &logInfo, &logWarning, &logError})
        channel->enabled = false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (quietLogs(), true);
    (void)quiet;
    const std::string text(reinterpret_cast<const char*>(data), size);
    FirmwarePolling polling;
    polling.rounds = 2;
    polling.interval = std::chrono::milliseconds(0);
    tarniLayer layer(std::make_unique<AnsweringBus>(text), polling);

    device::api::SetWifiParameters wifi;
    wifi.set_ssid("home");
    wifi.set_key("password1");
    layer.configureWifi(wifi);
    layer.checkFirmwareUpdate();
    layer.startFirmwareUpdate();
    layer.startFactoryReset();
    layer.getLedSettings();
    layer.setLedSettings(device::api::LedSettingsSet());
    layer.isInterferenceMitigationSupported();
    layer.getInterferenceMitigationProfile();
    device::api::InterferenceMitigationProfileSet profile;
    profile.set_selected_profile("default");
    layer.setInterferenceMitigationProfile(profile);
    layer.getNotches();
    parse_get_user_notches(text);
    maskWifiKeys(text);
    textForLog(text);
    return 0;
}
