/*
 * Reads the powerline service's notch list text into Notch values, and checks lists and writes
 * them back as text. Parsing first rejects any character other than digits, dashes and commas,
 * then splits at commas and reads each piece as start-end or as a single frequency. Validation
 * walks the notches in order, keeps the previous end, and builds the service text as it goes.
 */
#include "device/tarni/notch_list.h"

#include "common/logging.h"

#include <boost/tokenizer.hpp>

#include <cstdint>
#include <limits>

namespace {

bool isNotchCharacter(char character)
{
    return (character >= '0' && character <= '9') || character == '-' || character == ',';
}

// Value of the leading digits of `text` (0 when there are none), as atoi reads it; false beyond 32 bits.
bool leadingNumber(const std::string& text, uint32_t& number)
{
    // The value is kept in 64 bits so the overflow test runs before a 32-bit value could wrap; the
    // first digit that takes it past 4294967295 fails.
    uint64_t value = 0;
    for (const char character : text) {
        // Reading stops at the first non-digit; an empty text reads 0, so a piece "-5" gives start
        // 0.
        if (character < '0' || character > '9')
            break;
        value = value * 10 + static_cast<uint64_t>(character - '0');
        if (value > std::numeric_limits<uint32_t>::max()) {
            LOG_ERROR({"event", "number_out_of_range"}, {"number", text});
            return false;
        }
    }
    number = static_cast<uint32_t>(value);
    return true;
}

bool parseNotch(const std::string& piece, Notch& notch)
{
    // Only the first dash splits: "100-200" gives 100 and 200, and in "1-2-3" the end reads the
    // leading 2 of "2-3".
    const size_t dash = piece.find('-');
    uint32_t start = 0;
    uint32_t end = 0;
    if (!leadingNumber(piece.substr(0, dash), start))
        return false;
    if (dash == std::string::npos)
        end = start;
    else if (!leadingNumber(piece.substr(dash + 1), end))
        return false;
    notch = Notch{start, end};
    return true;
}

void appendNotch(std::string& listText, uint32_t start, uint32_t end)
{
    if (!listText.empty())
        listText += ',';
    listText += std::to_string(start);
    // A single frequency is written without a dash: (300, 300) appends "300".
    if (end != start)
        listText += '-' + std::to_string(end);
}

} // namespace

// How the client is told which notch failed: its place in the request's list and its frequencies.
std::string notchInReason(std::size_t index, const Notch& notch)
{
    return "notchList[" + std::to_string(index) + "] (startFreqKhz " + std::to_string(notch.startKhz) +
           ", endFreqKhz " + std::to_string(notch.endKhz) + ")";
}

std::optional<std::vector<Notch>> parse_get_user_notches(const std::string& text)
{
    std::vector<Notch> notches;
    // The character check runs over the whole text before any parsing, so the log names the first
    // bad character and its position.
    for (size_t position = 0; position < text.size(); ++position) {
        if (!isNotchCharacter(text[position])) {
            const std::string invalid_character(1, text[position]);
            LOG_ERROR({"event", "invalid_character_found"}, {"position", position},
                      {"invalid_character", invalid_character});
            return std::nullopt;
        }
    }
    // The separator drops empty tokens, so "100,,200" and "100,200," both yield two notches, and
    // an empty text yields an empty list.
    const boost::char_separator<char> commas(",");
    const boost::tokenizer<boost::char_separator<char>> pieces(text, commas);
    for (const std::string& piece : pieces) {
        if (!parseNotch(piece, notches.emplace_back()))
            return std::nullopt;
    }
    return notches;
}

PlatformOutcome validate_notch_ranges(const std::vector<Notch>& notches, std::string& listText)
{
    listText.clear();
    // Zero means there is no previous notch: a notch ending at 0 is rejected before it could
    // become the previous end.
    uint32_t last_end_freq = 0;
    for (std::size_t index = 0; index < notches.size(); ++index) {
        const uint32_t start_freq_khz = notches[index].startKhz;
        const uint32_t end_freq_khz = notches[index].endKhz;
        LOG_DEBUG({"event", "validating"}, {"start_freq_khz", start_freq_khz}, {"end_freq_khz", end_freq_khz});
        if (end_freq_khz < start_freq_khz) {
            LOG_ERROR({"event", "validation_failed"}, {"what", "end_freq_smaller_than_start_freq"},
                      {"start_freq_khz", start_freq_khz}, {"end_freq_khz", end_freq_khz});
            return {PlatformError::notchEndBeforeStart,
                    notchInReason(index, notches[index]) + ": endFreqKhz is smaller than startFreqKhz"};
        }
        if (end_freq_khz == 0) {
            LOG_ERROR({"event", "validation_failed"}, {"what", "end_freq_zero"}, {"end_freq_khz", end_freq_khz});
            return {PlatformError::notchEndZero, notchInReason(index, notches[index]) + ": endFreqKhz is 0"};
        }
        // Example: "100-200,150" fails at index 1, since 150 is not above 200; "100-200,300"
        // passes and yields listText "100-200,300".
        if (last_end_freq != 0 && last_end_freq >= start_freq_khz) {
            LOG_ERROR({"event", "validation_failed"}, {"what", "not_stricly_monotonously_ascending"},
                      {"last_end_freq", last_end_freq}, {"start_freq_khz", start_freq_khz});
            return {PlatformError::notchesNotAscending, notchInReason(index, notches[index]) +
                                                            ": startFreqKhz is not above the previous endFreqKhz " +
                                                            std::to_string(last_end_freq)};
        }
        appendNotch(listText, start_freq_khz, end_freq_khz);
        last_end_freq = end_freq_khz;
    }
    return {};
}
