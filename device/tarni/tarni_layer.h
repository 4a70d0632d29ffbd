#pragma once
// Turns the device-configuration requests into calls of the device's ubus services (uci, the firmware-update
// agent, the powerline and the factory-default services) and their JSON answers into response messages.
// No operation throws: failures come back in the result field, or as the default message of a "Get".

#include "device/tarni/ubus_async.h"

#include "factoryreset.pb.h"
#include "interferencemitigation.pb.h"
#include "ledsettings.pb.h"
#include "notches.pb.h"
#include "setwifiparameters.pb.h"
#include "updatefirmware.pb.h"

#include <json/value.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class EventLoop;
class FirmwareCheck;

// Rounds and pace of the wait for a firmware deployment after a forced poll.
struct FirmwarePolling {
    int rounds = 20;
    std::chrono::milliseconds interval{1000};
};

// Every operation runs on the event loop's thread and answers through its callback, exactly once, possibly before
// it returns; several operations may wait for the bus at once.
class tarniLayer {
public:
    using FirmwarePolling = ::FirmwarePolling;
    template <typename Message>
    using Answer = std::function<void(const Message&)>;

    // Connects to the bus at `ubusSocketPath`; the calls run on `loop`.
    tarniLayer(EventLoop& loop, const std::string& ubusSocketPath);
    // Works over a ready bus client (tests pass a fake one).
    tarniLayer(EventLoop& loop, std::unique_ptr<ubusAsyncInterface> client,
               FirmwarePolling polling = FirmwarePolling());
    ~tarniLayer();
    tarniLayer(const tarniLayer&) = delete;
    tarniLayer& operator=(const tarniLayer&) = delete;

    void configureWifi(const device::api::SetWifiParameters& request,
                       const std::function<void(device::api::SetWifiParametersResponse::Result)>& done);
    // Checks that arrive while a check runs share the next one (see FirmwareCheck).
    void checkFirmwareUpdate(Answer<device::api::UpdateFirmwareCheck> done);
    void startFirmwareUpdate(Answer<device::api::UpdateFirmwareStart> done);
    void startFactoryReset(Answer<device::api::FactoryResetStart> done);
    void getLedSettings(Answer<device::api::LedSettingsGet> done);
    void setLedSettings(const device::api::LedSettingsSet& request, Answer<device::api::LedSettingsSetResponse> done);
    void getInterferenceMitigationProfile(Answer<device::api::InterferenceMitigationProfileGet> done);
    void setInterferenceMitigationProfile(const device::api::InterferenceMitigationProfileSet& request,
                                          Answer<device::api::InterferenceMitigationProfileSetResponse> done);
    void getNotches(Answer<device::api::NotchesGet> done);
    void setNotches(const device::api::NotchesSet& request, Answer<device::api::NotchesSetResponse> done);

    // Decided once, at the first call, and kept for the life of the layer.
    void isInterferenceMitigationSupported(std::function<void(bool)> done);
    // True when the bus knows the object; the method is not checked.
    void is_ubus_call_available(const std::string& path, const std::string& method, std::function<void(bool)> done);

    // Answers every waiting operation (with its failure result) and fails every later bus call at once.
    void shutdown();
    // True while an operation starts without waiting (see ubusAsyncInterface::connected).
    bool startsWithoutWaiting() const { return bus->connected(); }

    // Every ubus call waits this long for its answer.
    static constexpr int callTimeoutMs = 2000;

    // The one place where the bus's status meets the API's results: a call succeeds with ok alone, and any other
    // status makes the operation answer its failure result (UNKNOWN_ERROR, or the default message of a "Get").
    static bool succeeded(ubuswire::Status status) { return status == ubuswire::Status::ok; }

private:
    enum class Support { undetermined, unsupported, supported };
    using CallDone = std::function<void(bool ok, const Json::Value& answer)>;
    using CompatModeDone =
        std::function<void(bool ok, const std::string& currentMode, const std::vector<std::string>& availableModes)>;

    // One call; ok is false when the call fails.
    void call(const char* path, const char* method, const Json::Value& parameters, CallDone done);

    // Wi-Fi steps, in the order configureWifi runs them.
    device::api::SetWifiParametersResponse::Result validateSetWifiParameters(
        const device::api::SetWifiParameters& request);
    bool checkIfRequestedWifiParamsAlreadyExist(const Json::Value& sections,
                                                const device::api::SetWifiParameters& request);
    bool searchFirstNonGuestWifiConfigurationPair(const Json::Value& sections, std::string& firstName,
                                                  std::string& secondName);
    void submitNewWifiParameters(const device::api::SetWifiParameters& request, const std::string& firstName,
                                 const std::string& secondName, const std::function<void(bool)>& done);
    void setWifiSection(const std::string& section, const device::api::SetWifiParameters& request, CallDone done);

    // The uci calls of setLedSettings, from the given section on, then the commit.
    void setLedSections(const std::shared_ptr<std::vector<std::string>>& sections, std::size_t next, int disabled,
                        const Answer<device::api::LedSettingsSetResponse>& done);
    // current_mode and available_modes of get_compat_mode; ok false on any failure.
    void getCompatMode(CompatModeDone done);
    void decideInterferenceMitigationSupport(const std::function<void(Support)>& done);

    std::unique_ptr<ubusAsyncInterface> bus;
    std::unique_ptr<FirmwareCheck> firmwareCheck;
    Support interferenceMitigationSupport = Support::undetermined;
    std::vector<std::function<void(bool)>> supportWaiters; // callers waiting for the decision under way
};
