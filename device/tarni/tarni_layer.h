#pragma once
// Turns the device-configuration requests into calls of the device's ubus services (uci, the firmware-update
// agent, the powerline and the factory-default services) and their JSON answers into plain values. No operation
// throws: each reports how it ended as a PlatformOutcome (with the reason for the client), which the glue maps to
// the response message.

#include "device/tarni/notch_list.h"
#include "device/tarni/platform_outcome.h"
#include "device/tarni/ubus_async.h"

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
    using Done = std::function<void(const PlatformOutcome& outcome)>;
    // The firmware version found when the outcome is ok; noUpdate when there is none.
    using FirmwareDone = std::function<void(const PlatformOutcome& outcome, const std::string& version)>;
    using LedDone = std::function<void(const PlatformOutcome& outcome, bool ledOn)>;
    using ProfileDone = std::function<void(const PlatformOutcome& outcome, const std::string& selectedProfile,
                                           const std::vector<std::string>& supportedProfiles)>;
    using NotchesDone = std::function<void(const PlatformOutcome& outcome, const std::vector<Notch>& notches)>;

    // Connects to the bus at `ubusSocketPath`; the calls run on `loop`.
    tarniLayer(EventLoop& loop, const std::string& ubusSocketPath);
    // Works over a ready bus client (tests pass a fake one).
    tarniLayer(EventLoop& loop, std::unique_ptr<ubusAsyncInterface> client,
               FirmwarePolling polling = FirmwarePolling());
    ~tarniLayer();
    tarniLayer(const tarniLayer&) = delete;
    tarniLayer& operator=(const tarniLayer&) = delete;

    void configureWifi(const std::string& ssid, const std::string& key, const Done& done);
    // Checks that arrive while a check runs share the next one (see FirmwareCheck).
    void checkFirmwareUpdate(FirmwareDone done);
    // noUpdate when the agent has no update to start.
    void startFirmwareUpdate(Done done);
    void startFactoryReset(Done done);
    void getLedSettings(LedDone done);
    void setLedSettings(bool ledOn, Done done);
    void getInterferenceMitigationProfile(ProfileDone done);
    void setInterferenceMitigationProfile(const std::string& profile, Done done);
    void getNotches(NotchesDone done);
    void setNotches(const std::vector<Notch>& notches, Done done);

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

private:
    enum class Support { undetermined, unsupported, supported };
    using CallDone = std::function<void(const PlatformOutcome& outcome, const Json::Value& answer)>;
    using CompatModeDone = std::function<void(const PlatformOutcome& outcome, const std::string& currentMode,
                                              const std::vector<std::string>& availableModes)>;

    // One call; the outcome says how the call itself ended.
    void call(const char* path, const char* method, const Json::Value& parameters, CallDone done);

    // Wi-Fi steps, in the order configureWifi runs them.
    PlatformOutcome validateSetWifiParameters(const std::string& ssid, const std::string& key);
    bool checkIfRequestedWifiParamsAlreadyExist(const Json::Value& sections, const std::string& ssid,
                                                const std::string& key);
    bool searchFirstNonGuestWifiConfigurationPair(const Json::Value& sections, std::string& firstName,
                                                  std::string& secondName);
    void submitNewWifiParameters(const std::string& ssid, const std::string& key, const std::string& firstName,
                                 const std::string& secondName, const Done& done);
    void setWifiSection(const std::string& section, const std::string& ssid, const std::string& key, CallDone done);

    // The uci calls of setLedSettings, from the given section on, then the commit.
    void setLedSections(const std::shared_ptr<std::vector<std::string>>& sections, std::size_t next, int disabled,
                        const Done& done);
    // current_mode and available_modes of get_compat_mode.
    void getCompatMode(CompatModeDone done);
    void decideInterferenceMitigationSupport(const std::function<void(Support)>& done);

    std::unique_ptr<ubusAsyncInterface> bus;
    std::unique_ptr<FirmwareCheck> firmwareCheck;
    Support interferenceMitigationSupport = Support::undetermined;
    std::vector<std::function<void(bool)>> supportWaiters; // callers waiting for the decision under way
};
