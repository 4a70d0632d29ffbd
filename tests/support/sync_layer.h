/*
 * Turns the asynchronous tarniLayer into blocking calls by giving it its own EventLoop and running
 * that loop on the calling thread. Each operation passes a completion to the layer through await,
 * which runs the loop until the completion has fired, and ends the program if ten seconds pass
 * first. The callbacks copy any extra data the layer reports into locals of the calling method;
 * the outcome plus that data then goes through the matching answer helper to become the protobuf
 * message. Operations that end in a PlatformOutcome also store it so outcome() can report it
 * afterwards; the two bool queries leave it as it was.
 */
#pragma once
// The platform layer with its answers awaited, for tests and fuzzers: each operation runs the layer's event loop on
// the calling thread until the answer is there, and gives the answer message the glue would send for it.

#include "device/loop/event_loop.h"
#include "device/protoglue/platform_answers.h"
#include "device/tarni/tarni_layer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// The platform layer with its answers awaited: runs the layer's event loop until the answer is there.
class SyncLayer {
public:
    // The layer is built on this object's loop; loop is declared before layer, so it already
    // exists when passed here.
    explicit SyncLayer(std::unique_ptr<ubusAsyncInterface> bus, FirmwarePolling polling = FirmwarePolling())
        : layer(loop, std::move(bus), polling)
    {}

    device::api::SetWifiParametersResponse::Result configureWifi(const device::api::SetWifiParameters& request)
    {
        // Only the result field of the answer message is returned.
        return wifiAnswer(
                   await<PlatformOutcome>([&](auto done) { layer.configureWifi(request.ssid(), request.key(), done); }))
            .message.result();
    }
    device::api::UpdateFirmwareCheck checkFirmwareUpdate()
    {
        std::string version;
        const PlatformOutcome outcome = await<PlatformOutcome>([&](auto done) {
            // Locals captured by reference stay valid because await does not return before the
            // callback has run, or the program has aborted.
            layer.checkFirmwareUpdate([done, &version](const PlatformOutcome& result, const std::string& found) {
                version = found;
                done(result);
            });
        });
        return firmwareCheckAnswer(outcome, version).message;
    }
    device::api::UpdateFirmwareStart startFirmwareUpdate()
    {
        return firmwareStartAnswer(await<PlatformOutcome>([&](auto done) { layer.startFirmwareUpdate(done); })).message;
    }
    device::api::FactoryResetStart startFactoryReset()
    {
        return factoryResetAnswer(await<PlatformOutcome>([&](auto done) { layer.startFactoryReset(done); })).message;
    }
    device::api::LedSettingsGet getLedSettings()
    {
        bool ledOn = true;
        const PlatformOutcome outcome = await<PlatformOutcome>([&](auto done) {
            layer.getLedSettings([done, &ledOn](const PlatformOutcome& result, bool on) {
                ledOn = on;
                done(result);
            });
        });
        return ledSettingsAnswer(outcome, ledOn).message;
    }
    device::api::LedSettingsSetResponse setLedSettings(const device::api::LedSettingsSet& request)
    {
        return ledSettingsSetAnswer(await<PlatformOutcome>([&](auto done) {
                   // Only LED_ON counts as on; every other state asks for off.
                   layer.setLedSettings(request.state() == device::api::LedSettingsSet::LED_ON, done);
               }))
            .message;
    }
    device::api::InterferenceMitigationProfileGet getInterferenceMitigationProfile()
    {
        std::string selected;
        std::vector<std::string> profiles;
        const PlatformOutcome outcome = await<PlatformOutcome>([&](auto done) {
            layer.getInterferenceMitigationProfile([done, &selected, &profiles](const PlatformOutcome& result,
                                                                                const std::string& current,
                                                                                const std::vector<std::string>& modes) {
                selected = current;
                profiles = modes;
                done(result);
            });
        });
        return profileAnswer(outcome, selected, profiles).message;
    }
    device::api::InterferenceMitigationProfileSetResponse setInterferenceMitigationProfile(
        const device::api::InterferenceMitigationProfileSet& request)
    {
        return profileSetAnswer(await<PlatformOutcome>([&](auto done) {
                   layer.setInterferenceMitigationProfile(request.selected_profile(), done);
               }))
            .message;
    }
    device::api::NotchesGet getNotches()
    {
        std::vector<Notch> notches;
        const PlatformOutcome outcome = await<PlatformOutcome>([&](auto done) {
            layer.getNotches([done, &notches](const PlatformOutcome& result, const std::vector<Notch>& read) {
                notches = read;
                done(result);
            });
        });
        return notchesAnswer(outcome, notches).message;
    }
    device::api::NotchesSetResponse setNotches(const device::api::NotchesSet& request)
    {
        // requestedNotches turns the request into the Notch list the layer takes.
        return notchesSetAnswer(
                   await<PlatformOutcome>([&](auto done) { layer.setNotches(requestedNotches(request), done); }))
            .message;
    }
    // How the last operation ended, with its reason.
    const PlatformOutcome& outcome() const { return lastOutcome; }
    bool isInterferenceMitigationSupported()
    {
        // bool results do not go through lastOutcome, so outcome() still reports the previous
        // operation.
        return await<bool>([&](auto done) { layer.isInterferenceMitigationSupported(done); });
    }
    bool is_ubus_call_available(const std::string& path, const std::string& method)
    {
        return await<bool>([&](auto done) { layer.is_ubus_call_available(path, method, done); });
    }

    // Public so tests can drive the loop and the layer directly.
    EventLoop loop;
    tarniLayer layer;

private:
    PlatformOutcome lastOutcome;

    // Bounded: a layer that never answers ends the program after ten seconds instead of hanging it.
    template <typename Result, typename Start>
    Result await(Start start)
    {
        std::optional<Result> result;
        // The completion only stores its value; a later call overwrites it. If the layer answers
        // inside start, the loop below never runs.
        start(std::function<void(const Result&)>([&result](const Result& value) { result = value; }));
        const auto deadline = EventLoop::Clock::now() + std::chrono::seconds(10);
        // Each runOnce is given the deadline, so waiting for one event cannot run past the ten
        // seconds.
        while (!result && EventLoop::Clock::now() < deadline)
            loop.runOnce(deadline);
        if (!result) {
            std::fputs("the platform layer did not answer\n", stderr);
            // Ending the program turns a layer that never answers into a visible failure instead
            // of a hang.
            std::abort();
        }
        // Decided at compile time: only PlatformOutcome results update lastOutcome.
        if constexpr (std::is_same_v<Result, PlatformOutcome>)
            lastOutcome = *result;
        return *result;
    }
};
