/*
 * Turns each PlatformOutcome reported by the platform layer into the typed answer of one deviceapi
 * endpoint, and turns a NotchesSet request into the layer's notch list. Set and Start answers go
 * through resultAnswer, which writes a result code and copies the outcome's reason. Get answers go
 * through readingAnswer, which passes the built content or replaces it with an empty message and
 * unreadStateStatus. Errors that a message has no code of its own for fall to commonResult, so
 * each such answer reports UNKNOWN_ERROR for them.
 */
#include "device/protoglue/platform_answers.h"

using namespace device::api;

namespace {

// A "Set" or "Start" answer: the result code, and the reason when it reports a failure.
template <typename Answer>
TypedAnswer<Answer> resultAnswer(typename Answer::Result result, const PlatformOutcome& outcome)
{
    // The reason is copied whatever the result is, so a success answer carries whatever reason the
    // outcome holds.
    TypedAnswer<Answer> answer;
    answer.message.set_result(result);
    answer.failureReason = outcome.reason;
    return answer;
}

// The result shared by every answer for an error that has no code of its own in the message.
template <typename Answer>
typename Answer::Result commonResult(PlatformError error)
{
    // Any error other than none becomes UNKNOWN_ERROR, even one that has a code in another
    // message. For example, notchEndZero reaching ledSettingsSetAnswer gives UNKNOWN_ERROR.
    return error == PlatformError::none ? Answer::SUCCESS : Answer::UNKNOWN_ERROR;
}

// A "Get" answer: its content, or 503 with the reason when the state could not be read.
template <typename Answer>
TypedAnswer<Answer> readingAnswer(Answer content, const PlatformOutcome& outcome)
{
    // On failure the built content is dropped and an empty message goes out with status 503, so a
    // value read half-way is never reported as the device's state.
    if (!outcome.ok())
        return {Answer(), outcome.reason, unreadStateStatus};
    return {std::move(content)};
}

} // namespace

TypedAnswer<SetWifiParametersResponse> wifiAnswer(const PlatformOutcome& outcome)
{
    // Only the two errors that have wifi codes get them; the rest, none included, go through
    // commonResult.
    switch (outcome.error) {
    case PlatformError::invalidSsid:
        return resultAnswer<SetWifiParametersResponse>(SetWifiParametersResponse::INVALID_SSID, outcome);
    case PlatformError::invalidKey:
        return resultAnswer<SetWifiParametersResponse>(SetWifiParametersResponse::INVALID_KEY, outcome);
    default:
        return resultAnswer<SetWifiParametersResponse>(commonResult<SetWifiParametersResponse>(outcome.error), outcome);
    }
}

TypedAnswer<UpdateFirmwareCheck> firmwareCheckAnswer(const PlatformOutcome& outcome, const std::string& version)
{
    TypedAnswer<UpdateFirmwareCheck> answer;
    switch (outcome.error) {
    case PlatformError::none:
        // Only a found deployment sets the version, and the reason is copied only in the failure
        // case below.
        answer.message.set_result(UpdateFirmwareCheck::UPDATE_AVAILABLE);
        answer.message.set_new_firmware_version(version);
        break;
    case PlatformError::noUpdate:
        // An answer, not a failure: the agent was asked and has nothing.
        answer.message.set_result(UpdateFirmwareCheck::UPDATE_NOT_AVAILABLE);
        break;
    default:
        answer.message.set_result(UpdateFirmwareCheck::UNKNOWN_ERROR);
        answer.failureReason = outcome.reason;
        break;
    }
    return answer;
}

TypedAnswer<UpdateFirmwareStart> firmwareStartAnswer(const PlatformOutcome& outcome)
{
    // Unlike firmwareCheckAnswer, every case here copies the outcome's reason, none and noUpdate
    // included.
    switch (outcome.error) {
    case PlatformError::none:
        return resultAnswer<UpdateFirmwareStart>(UpdateFirmwareStart::UPDATE_STARTED, outcome);
    case PlatformError::noUpdate:
        return resultAnswer<UpdateFirmwareStart>(UpdateFirmwareStart::UPDATE_NOT_AVAILABLE, outcome);
    default:
        return resultAnswer<UpdateFirmwareStart>(UpdateFirmwareStart::UNKNOWN_ERROR, outcome);
    }
}

TypedAnswer<FactoryResetStart> factoryResetAnswer(const PlatformOutcome& outcome)
{
    return resultAnswer<FactoryResetStart>(commonResult<FactoryResetStart>(outcome.error), outcome);
}

TypedAnswer<LedSettingsGet> ledSettingsAnswer(const PlatformOutcome& outcome, bool ledOn)
{
    // The content is built even when the read failed; readingAnswer then discards it, so ledOn
    // reaches the client only when the outcome is ok.
    LedSettingsGet settings;
    settings.set_state(ledOn ? LedSettingsGet::LED_ON : LedSettingsGet::LED_OFF);
    return readingAnswer(std::move(settings), outcome);
}

TypedAnswer<LedSettingsSetResponse> ledSettingsSetAnswer(const PlatformOutcome& outcome)
{
    return resultAnswer<LedSettingsSetResponse>(commonResult<LedSettingsSetResponse>(outcome.error), outcome);
}

TypedAnswer<InterferenceMitigationProfileGet> profileAnswer(const PlatformOutcome& outcome,
                                                            const std::string& selectedProfile,
                                                            const std::vector<std::string>& profiles)
{
    InterferenceMitigationProfileGet profile;
    profile.set_selected_profile(selectedProfile);
    // Supported profiles keep the layer's order, and an empty list gives an answer with none.
    for (const std::string& name : profiles)
        profile.add_supported_profiles(name);
    return readingAnswer(std::move(profile), outcome);
}

TypedAnswer<InterferenceMitigationProfileSetResponse> profileSetAnswer(const PlatformOutcome& outcome)
{
    using Response = InterferenceMitigationProfileSetResponse;
    // unknownProfile is the only error with a code of its own here.
    if (outcome.error == PlatformError::unknownProfile)
        return resultAnswer<Response>(Response::BAD_PROFILE, outcome);
    return resultAnswer<Response>(commonResult<Response>(outcome.error), outcome);
}

TypedAnswer<NotchesGet> notchesAnswer(const PlatformOutcome& outcome, const std::vector<Notch>& notches)
{
    NotchesGet list;
    for (const Notch& notch : notches) {
        // Each notch becomes one entry, in order, with its kHz bounds copied unchanged.
        NotchesGet::Notch* entry = list.add_notch_list();
        entry->set_start_freq_khz(notch.startKhz);
        entry->set_end_freq_khz(notch.endKhz);
    }
    return readingAnswer(std::move(list), outcome);
}

TypedAnswer<NotchesSetResponse> notchesSetAnswer(const PlatformOutcome& outcome)
{
    // The three notch-shape errors map to their own codes; everything else, none included, goes
    // through commonResult.
    switch (outcome.error) {
    case PlatformError::notchesNotAscending:
        return resultAnswer<NotchesSetResponse>(NotchesSetResponse::FREQUENCIES_NOT_STRICTLY_MONOTONOUSLY_ASCENDING,
                                                outcome);
    case PlatformError::notchEndBeforeStart:
        return resultAnswer<NotchesSetResponse>(NotchesSetResponse::END_FREQUENCY_IS_SMALLER_THAN_START_FREQUENCY,
                                                outcome);
    case PlatformError::notchEndZero:
        return resultAnswer<NotchesSetResponse>(NotchesSetResponse::END_FREQUENCY_CANNOT_BE_ZERO, outcome);
    default:
        return resultAnswer<NotchesSetResponse>(commonResult<NotchesSetResponse>(outcome.error), outcome);
    }
}

std::vector<Notch> requestedNotches(const NotchesSet& request)
{
    // Keeps the request's order and makes no checks of its own. The entry count is bounded earlier
    // by requestWithinBounds, and ordering and zero ends come back as the layer's errors mapped in
    // notchesSetAnswer.
    std::vector<Notch> notches;
    for (const NotchesSet::Notch& notch : request.notch_list())
        notches.push_back(Notch{notch.start_freq_khz(), notch.end_freq_khz()});
    return notches;
}
