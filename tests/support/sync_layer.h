#pragma once
// The platform layer with its answers awaited, for tests and fuzzers: each operation runs the layer's event loop on
// the calling thread until the answer is there.

#include "device/loop/event_loop.h"
#include "device/tarni/tarni_layer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The platform layer with its answers awaited: runs the layer's event loop until the answer is there.
class SyncLayer {
public:
    explicit SyncLayer(std::unique_ptr<ubusAsyncInterface> bus, FirmwarePolling polling = FirmwarePolling())
        : layer(loop, std::move(bus), polling)
    {}

    device::api::SetWifiParametersResponse::Result configureWifi(const device::api::SetWifiParameters& request)
    {
        return await<device::api::SetWifiParametersResponse::Result>(
            [&](auto done) { layer.configureWifi(request, done); });
    }
    device::api::UpdateFirmwareCheck checkFirmwareUpdate()
    {
        return await<device::api::UpdateFirmwareCheck>([&](auto done) { layer.checkFirmwareUpdate(done); });
    }
    device::api::UpdateFirmwareStart startFirmwareUpdate()
    {
        return await<device::api::UpdateFirmwareStart>([&](auto done) { layer.startFirmwareUpdate(done); });
    }
    device::api::FactoryResetStart startFactoryReset()
    {
        return await<device::api::FactoryResetStart>([&](auto done) { layer.startFactoryReset(done); });
    }
    device::api::LedSettingsGet getLedSettings()
    {
        return await<device::api::LedSettingsGet>([&](auto done) { layer.getLedSettings(done); });
    }
    device::api::LedSettingsSetResponse setLedSettings(const device::api::LedSettingsSet& request)
    {
        return await<device::api::LedSettingsSetResponse>([&](auto done) { layer.setLedSettings(request, done); });
    }
    device::api::InterferenceMitigationProfileGet getInterferenceMitigationProfile()
    {
        return await<device::api::InterferenceMitigationProfileGet>(
            [&](auto done) { layer.getInterferenceMitigationProfile(done); });
    }
    device::api::InterferenceMitigationProfileSetResponse setInterferenceMitigationProfile(
        const device::api::InterferenceMitigationProfileSet& request)
    {
        return await<device::api::InterferenceMitigationProfileSetResponse>(
            [&](auto done) { layer.setInterferenceMitigationProfile(request, done); });
    }
    device::api::NotchesGet getNotches()
    {
        return await<device::api::NotchesGet>([&](auto done) { layer.getNotches(done); });
    }
    device::api::NotchesSetResponse setNotches(const device::api::NotchesSet& request)
    {
        return await<device::api::NotchesSetResponse>([&](auto done) { layer.setNotches(request, done); });
    }
    bool isInterferenceMitigationSupported()
    {
        return await<bool>([&](auto done) { layer.isInterferenceMitigationSupported(done); });
    }
    bool is_ubus_call_available(const std::string& path, const std::string& method)
    {
        return await<bool>([&](auto done) { layer.is_ubus_call_available(path, method, done); });
    }

    EventLoop loop;
    tarniLayer layer;

private:
    // Bounded: a layer that never answers ends the program after ten seconds instead of hanging it.
    template <typename Result, typename Start>
    Result await(Start start)
    {
        std::optional<Result> result;
        start(std::function<void(const Result&)>([&result](const Result& value) { result = value; }));
        const auto deadline = EventLoop::Clock::now() + std::chrono::seconds(10);
        while (!result && EventLoop::Clock::now() < deadline)
            loop.runOnce(deadline);
        if (!result) {
            std::fputs("the platform layer did not answer\n", stderr);
            std::abort();
        }
        return *result;
    }
};
