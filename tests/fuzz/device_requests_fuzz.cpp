// Arbitrary request bodies through the validating operations of the platform layer, over a bus that
// answers like a healthy device and records what is written. A request that fails validation must
// reach no setter; one that passes must reach the setters with exactly the values it carried.
//
// Input: one selector byte (Wi-Fi, notches, interference-mitigation profile, LED), then the body.
#include "common/logging.h"
#include "device/tarni/notch_list.h"
#include "device/tarni/tarni_layer.h"
#include "support/sync_layer.h"

#include <google/protobuf/stubs/logging.h>
#include <json/reader.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// One recorded write: the bus path and method joined by a space, such as "uci set", and the
// request parameters.
struct Written {
    std::string method;
    Json::Value parameters;
};

// Answers every call at once with fixed JSON and appends each write to a log owned by the caller.
class HealthyBus : public ubusAsyncInterface {
public:
    explicit HealthyBus(std::vector<Written>& log) : written(log) {}

    void call(const std::string& path, const std::string& method, const Json::Value& request, int,
              UbusAnswer done) override
    {
        std::string response;
        // The wireless config returns two radio sections; any other "get" returns the LED
        // sections.
        if (method == "get" && request["config"] == "wireless")
            response = R"({"values":{"default_radio0":{"ssid":"home","key":"homekey123","device":"radio0"},)"
                       R"("default_radio1":{"ssid":"home","key":"homekey123","device":"radio1"}}})";
        else if (method == "get")
            response = R"({"values":{"led_power":{"disabled":"0"},"led_plc":{"disabled":"0"}}})";
        else if (method == "get_compat_mode")
            response = R"({"current_mode":"default","available_modes":["default","compat"]})";
        else
            response = R"({"result":"ok"})";
        // rfind at position 0 is a prefix test, so any method starting with "set", plus "commit",
        // is logged. Reads never appear in the log.
        if (method.rfind("set", 0) == 0 || method == "commit")
            written.push_back({path + " " + method, request});
        // The answer callback runs before call returns.
        done(ubuswire::Status::ok, parse(response));
    }
    // Reports every bus object as present.
    void exists(const std::string&, std::function<void(bool)> done) override { done(true); }
    void shutdown() override {}

private:
    static Json::Value parse(const std::string& text)
    {
        Json::Value value;
        Json::CharReaderBuilder builder;
        std::string errors;
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        // A parse failure can only mean a broken canned answer, so it stops the run.
        if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors))
            std::abort(); // the answers above are JSON
        return value;
    }

    // Refers to the caller's vector, which must outlive this bus.
    std::vector<Written>& written;
};

bool printableAscii(const std::string& text, std::size_t minimum, std::size_t maximum)
{
    // Both bounds are inclusive: an SSID may have 1 to 32 characters and a key 8 to 63.
    if (text.size() < minimum || text.size() > maximum)
        return false;
    for (const char character : text) {
        // char may be signed, so bytes from 0x80 up compare below the space and are rejected along
        // with control characters.
        if (character < ' ' || character > '~')
            return false;
    }
    return true;
}

void checkWifi(SyncLayer& layer, const std::vector<Written>& written, const std::string& body)
{
    using device::api::SetWifiParametersResponse;
    device::api::SetWifiParameters request;
    // Bodies that are not a valid message are skipped, since there is no request to check.
    if (!request.ParseFromString(body))
        return;
    const auto result = layer.configureWifi(request);
    const bool ssidValid = printableAscii(request.ssid(), 1, 32);
    const bool keyValid = printableAscii(request.key(), 8, 63);
    // The SSID is checked first, so a request with both fields invalid expects INVALID_SSID.
    const auto expected = !ssidValid  ? SetWifiParametersResponse::INVALID_SSID
                          : !keyValid ? SetWifiParametersResponse::INVALID_KEY
                                      : SetWifiParametersResponse::SUCCESS;
    if (result != expected)
        std::abort();
    if (result != SetWifiParametersResponse::SUCCESS) {
        // A refused request must not have written anything.
        if (!written.empty())
            std::abort();
        return;
    }
    for (const Written& write : written) {
        // Every "uci set" write must carry exactly the requested SSID and key.
        if (write.method == "uci set" && (write.parameters["values"]["ssid"] != request.ssid() ||
                                          write.parameters["values"]["key"] != request.key()))
            std::abort();
    }
}

void checkNotches(SyncLayer& layer, const std::vector<Written>& written, const std::string& body)
{
    device::api::NotchesSet request;
    if (!request.ParseFromString(body))
        return;
    std::string expectedText;
    // The reference validation also produces the text that a valid notch list should be stored as.
    const PlatformOutcome validation = validate_notch_ranges(requestedNotches(request), expectedText);
    // The layer's result must match the answer built from the reference validation.
    if (layer.setNotches(request).result() != notchesSetAnswer(validation).message.result())
        std::abort();
    if (!validation.ok()) {
        if (!written.empty())
            std::abort();
        return;
    }
    // A valid list produces exactly one write, and it carries the expected text.
    if (written.size() != 1 || written[0].parameters["notches"] != expectedText)
        std::abort();
}

void checkProfile(SyncLayer& layer, const std::vector<Written>& written, const std::string& body)
{
    using device::api::InterferenceMitigationProfileSetResponse;
    device::api::InterferenceMitigationProfileSet request;
    if (!request.ParseFromString(body))
        return;
    const auto result = layer.setInterferenceMitigationProfile(request).result();
    // A profile counts as offered only when it names one of the modes the bus reports.
    const bool offered = request.selected_profile() == "default" || request.selected_profile() == "compat";
    if (result != (offered ? InterferenceMitigationProfileSetResponse::SUCCESS
                           : InterferenceMitigationProfileSetResponse::BAD_PROFILE))
        std::abort();
    // Writes must happen exactly when the profile is offered.
    if (offered != !written.empty())
        std::abort();
    // Safe to index, because the check above guarantees a write when the profile is offered.
    if (offered && written[0].parameters["mode"] != request.selected_profile())
        std::abort();
}

void checkLed(SyncLayer& layer, const std::vector<Written>& written, const std::string& body)
{
    device::api::LedSettingsSet request;
    if (!request.ParseFromString(body))
        return;
    // Every parsed LED request is expected to succeed.
    if (layer.setLedSettings(request).result() != device::api::LedSettingsSetResponse::SUCCESS)
        std::abort();
    // Any state other than on (an unknown enum value included) switches the LEDs off.
    const std::string disabled = request.state() == device::api::LedSettingsSet::LED_ON ? "0" : "1";
    for (const Written& write : written) {
        // Every LED section written must carry the disabled value derived from the requested
        // state.
        if (write.method == "uci set" && write.parameters["values"]["disabled"].asString() != disabled)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Request bodies with invalid UTF-8 are refused by the parser, which logs each one.
    static const bool quiet = (applyLogLevel("off"), google::protobuf::SetLogHandler(nullptr), true);
    (void)quiet;
    // An empty input has no selector byte.
    if (size == 0)
        return 0;
    // The body is every byte after the selector.
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Declared before the layer, so it is destroyed after the bus that refers to it.
    std::vector<Written> written;
    // A new bus and layer for each input keep the write log specific to this request.
    SyncLayer layer(std::make_unique<HealthyBus>(written));
    // The selector is taken modulo 4; for example, 0x05 selects the notches check.
    switch (data[0] % 4) {
    case 0:
        checkWifi(layer, written, body);
        break;
    case 1:
        checkNotches(layer, written, body);
        break;
    case 2:
        checkProfile(layer, written, body);
        break;
    default:
        checkLed(layer, written, body);
        break;
    }
    return 0;
}
