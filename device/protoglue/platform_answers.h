#pragma once
// The one place where the platform layer's outcomes meet the deviceapi messages: each PlatformError becomes a
// response's result code, HTTP status and reason here, and nowhere else. A "Set" or "Start" reports a failure in
// its result (HTTP 200) with the reason; a "Get", which has no result, answers 503 with the reason when it could
// not read the state, never a default that would pass for the device's state.

#include "common/protoglue/typed_endpoint.h"
#include "device/tarni/notch_list.h"
#include "device/tarni/platform_outcome.h"

#include "factoryreset.pb.h"
#include "interferencemitigation.pb.h"
#include "ledsettings.pb.h"
#include "notches.pb.h"
#include "setwifiparameters.pb.h"
#include "updatefirmware.pb.h"

#include <string>
#include <vector>

// The HTTP status of a "Get" that could not read what it reports.
constexpr int unreadStateStatus = 503;

TypedAnswer<device::api::SetWifiParametersResponse> wifiAnswer(const PlatformOutcome& outcome);
TypedAnswer<device::api::UpdateFirmwareCheck> firmwareCheckAnswer(const PlatformOutcome& outcome,
                                                                  const std::string& version);
TypedAnswer<device::api::UpdateFirmwareStart> firmwareStartAnswer(const PlatformOutcome& outcome);
TypedAnswer<device::api::FactoryResetStart> factoryResetAnswer(const PlatformOutcome& outcome);
TypedAnswer<device::api::LedSettingsGet> ledSettingsAnswer(const PlatformOutcome& outcome, bool ledOn);
TypedAnswer<device::api::LedSettingsSetResponse> ledSettingsSetAnswer(const PlatformOutcome& outcome);
TypedAnswer<device::api::InterferenceMitigationProfileGet> profileAnswer(const PlatformOutcome& outcome,
                                                                         const std::string& selectedProfile,
                                                                         const std::vector<std::string>& profiles);
TypedAnswer<device::api::InterferenceMitigationProfileSetResponse> profileSetAnswer(const PlatformOutcome& outcome);
TypedAnswer<device::api::NotchesGet> notchesAnswer(const PlatformOutcome& outcome, const std::vector<Notch>& notches);
TypedAnswer<device::api::NotchesSetResponse> notchesSetAnswer(const PlatformOutcome& outcome);

// The notches of a request, as the layer takes them.
std::vector<Notch> requestedNotches(const device::api::NotchesSet& request);
