// The notch-list text rule and the validation of notch requests, both ways round: any text read as a
// get_user_notches answer, and any bytes read as a binary NotchesSet request. A list that passes validation
// must come back unchanged when its text form is read again, and must be strictly ascending.
#include "common/logging.h"
#include "device/tarni/notch_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void checkValidatedList(const device::api::NotchesSet& request)
{
    std::string listText;
    if (validate_notch_ranges(request, listText) != device::api::NotchesSetResponse::SUCCESS)
        return;
    const device::api::NotchesGet reread = parse_get_user_notches(listText);
    if (reread.notch_list_size() != request.notch_list_size())
        std::abort();
    std::uint32_t previousEnd = 0;
    for (int i = 0; i < request.notch_list_size(); ++i) {
        const auto& sent = request.notch_list(i);
        const auto& back = reread.notch_list(i);
        if (back.start_freq_khz() != sent.start_freq_khz() || back.end_freq_khz() != sent.end_freq_khz())
            std::abort();
        if (sent.end_freq_khz() == 0 || sent.end_freq_khz() < sent.start_freq_khz() ||
            (i > 0 && sent.start_freq_khz() <= previousEnd))
            std::abort();
        previousEnd = sent.end_freq_khz();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (applyLogLevel("off"), true);
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The input as the service's text: whatever it reads must validate the same way it was written.
    const device::api::NotchesGet read = parse_get_user_notches(input);
    device::api::NotchesSet fromText;
    for (const auto& notch : read.notch_list()) {
        auto* copy = fromText.add_notch_list();
        copy->set_start_freq_khz(notch.start_freq_khz());
        copy->set_end_freq_khz(notch.end_freq_khz());
    }
    checkValidatedList(fromText);

    // The input as a request body.
    device::api::NotchesSet request;
    if (request.ParseFromString(input))
        checkValidatedList(request);
    return 0;
}
