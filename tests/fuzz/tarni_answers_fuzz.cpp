// Feeds arbitrary text as the answer of every ubus call to every operation of the platform layer: whatever a
// service answers, the layer must neither crash nor throw (an exception would reach the HTTP thread).
#include "common/logging.h"
#include "common/log_text.h"
#include "device/tarni/notch_list.h"
#include "device/tarni/tarni_layer.h"
#include "support/json_text.h"
#include "support/sync_layer.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Every call answers with the text read as JSON; text that is no JSON object fails the call as the client's
// conversion would.
class AnsweringBus : public ubusAsyncInterface {
public:
    explicit AnsweringBus(const std::string& text) { parsed = parseJsonObject(text, answer); }
    void call(const std::string&, const std::string&, const Json::Value&, int, UbusAnswer done) override
    {
        done(parsed ? ubuswire::Status::ok : ubuswire::Status::parseError, parsed ? answer : Json::Value());
    }
    void exists(const std::string&, std::function<void(bool)> done) override { done(true); }
    void shutdown() override {}

private:
    Json::Value answer;
    bool parsed = false;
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
    SyncLayer layer(std::make_unique<AnsweringBus>(text), polling);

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
    textForLog(text);
    return 0;
}
