#pragma once
// Turns the device-configuration requests into calls of the device's ubus services (uci, the firmware-update
// agent, the powerline and the factory-default services) and their JSON answers into response messages.
// No operation throws: failures come back in the result field, or as the default message of a "Get".

#include "device/tarni/ubus.h"

#include "factoryreset.pb.h"
#include "interferencemitigation.pb.h"
#include "ledsettings.pb.h"
#include "notches.pb.h"
#include "setwifiparameters.pb.h"
#include "updatefirmware.pb.h"

#include <json/value.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

// Rounds and pace of the wait for a firmware deployment after a forced poll.
struct FirmwarePolling {
    int rounds = 20;
    std::chrono::milliseconds interval{1000};
};

class tarniLayer {
public:
    using FirmwarePolling = ::FirmwarePolling;

    // Connects to the bus at `ubusSocketPath`.
    explicit tarniLayer(const std::string& ubusSocketPath);
    // Works over a ready bus client (tests pass a fake one).
    explicit tarniLayer(std::unique_ptr<ubusInterface> client, FirmwarePolling polling = FirmwarePolling());

    device::api::SetWifiParametersResponse::Result configureWifi(const device::api::SetWifiParameters& request);
    device::api::UpdateFirmwareCheck checkFirmwareUpdate();
    device::api::UpdateFirmwareStart startFirmwareUpdate();
    device::api::FactoryResetStart startFactoryReset();
    device::api::LedSettingsGet getLedSettings();
    device::api::LedSettingsSetResponse setLedSettings(const device::api::LedSettingsSet& request);
    device::api::InterferenceMitigationProfileGet getInterferenceMitigationProfile();
    device::api::InterferenceMitigationProfileSetResponse setInterferenceMitigationProfile(
        const device::api::InterferenceMitigationProfileSet& request);
    device::api::NotchesGet getNotches();
    device::api::NotchesSetResponse setNotches(const device::api::NotchesSet& request);

    // Decided once, at the first call, and kept for the life of the layer.
    bool isInterferenceMitigationSupported();
    // True when the bus knows the object; the method is not checked.
    bool is_ubus_call_available(const std::string& path, const std::string& method);

    // Every ubus call waits this long for its answer.
    static constexpr int callTimeoutMs = 2000;

private:
    enum class Support { undetermined, unsupported, supported };

    // One call with a JSON answer; false when the call fails or the answer is no JSON.
    bool callForAnswer(const char* path, const char* method, const std::string& parameters, Json::Value& answer);
    bool callWithoutAnswer(const char* path, const char* method, const std::string& parameters);

    // Wi-Fi steps, in the order configureWifi runs them.
    device::api::SetWifiParametersResponse::Result validateSetWifiParameters(
        const device::api::SetWifiParameters& request);
    bool checkIfRequestedWifiParamsAlreadyExist(const Json::Value& sections,
                                                const device::api::SetWifiParameters& request);
    bool searchFirstNonGuestWifiConfigurationPair(const Json::Value& sections, std::string& firstName,
                                                  std::string& secondName);
    bool submitNewWifiParameters(const device::api::SetWifiParameters& request, const std::string& firstName,
                                 const std::string& secondName);
    bool setWifiSection(const std::string& section, const device::api::SetWifiParameters& request);

    bool getDeployment(std::string& version);
    bool getLedSections(Json::Value& answer, const Json::Value*& sections);
    // current_mode and available_modes of get_compat_mode; false on any failure.
    bool getCompatMode(std::string& currentMode, std::vector<std::string>& availableModes);
    Support decideInterferenceMitigationSupport();

    std::unique_ptr<ubusInterface> bus;
    FirmwarePolling firmwarePolling;
    Support interferenceMitigationSupport = Support::undetermined;
};
