// The notch-list text rule and the validation of notch requests, both ways round: any text read as a
// get_user_notches answer, and any bytes read as a binary NotchesSet request. A list that passes validation
// must come back unchanged when its text form is read again, and must be strictly ascending.
#include "common/logging.h"
#include "device/protoglue/platform_answers.h"
#include "device/tarni/notch_list.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

void checkValidatedList(const device::api::NotchesSet& request)
{
    std::string listText;
    const std::vector<Notch> sent = requestedNotches(request);
    if (!validate_notch_ranges(sent, listText).ok())
        return;
    const std::optional<std::vector<Notch>> reread = parse_get_user_notches(listText);
    if (!reread || *reread != sent)
        std::abort();
    std::uint32_t previousEnd = 0;
    for (std::size_t i = 0; i < sent.size(); ++i) {
        if (sent[i].endKhz == 0 || sent[i].endKhz < sent[i].startKhz || (i > 0 && sent[i].startKhz <= previousEnd))
            std::abort();
        previousEnd = sent[i].endKhz;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = (applyLogLevel("off"), true);
    (void)quiet;
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The input as the service's text: whatever it reads must validate the same way it was written.
    device::api::NotchesSet fromText;
    for (const Notch& notch : parse_get_user_notches(input).value_or(std::vector<Notch>())) {
        auto* copy = fromText.add_notch_list();
        copy->set_start_freq_khz(notch.startKhz);
        copy->set_end_freq_khz(notch.endKhz);
    }
    checkValidatedList(fromText);

    // The input as a request body.
    device::api::NotchesSet request;
    if (request.ParseFromString(input))
        checkValidatedList(request);
    return 0;
}
