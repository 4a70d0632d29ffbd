/*
 * Repairs UTF-8 in one pass. ASCII bytes are copied as they are. For any other byte, shapeOf gives
 * the sequence length and the allowed range of its second byte. The scan then accepts continuation
 * bytes while they fit, copies a complete sequence, and otherwise writes one U+FFFD for the bytes
 * matched so far.
 */
#include "plcnet/protoglue/utf8_repair.h"

#include <cstdint>

namespace {

constexpr char replacementCharacter[] = "\xEF\xBF\xBD";

struct SequenceShape {
    std::size_t length;     // 0: the byte cannot start a sequence
    std::uint8_t secondLow; // allowed range of the second byte (excludes overlongs, surrogates, > U+10FFFF)
    std::uint8_t secondHigh;
};

SequenceShape shapeOf(std::uint8_t lead)
{
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF};
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF};
    if ((lead >= 0xE1 && lead <= 0xEC) || lead == 0xEE || lead == 0xEF)
        return {3, 0x80, 0xBF};
    if (lead == 0xED)
        return {3, 0x80, 0x9F};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F};
    // C0 and C1, F5 to FF and the continuation bytes 80 to BF all land here and never start a
    // sequence.
    return {0, 0, 0};
}

} // namespace

std::string repairUtf8(const std::string& text)
{
    std::string repaired;
    repaired.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        if (lead < 0x80) {
            repaired += text[i++];
            continue;
        }
        const SequenceShape shape = shapeOf(lead);
        std::size_t valid = shape.length == 0 ? 0 : 1;
        while (valid > 0 && valid < shape.length && i + valid < text.size()) {
            const auto next = static_cast<std::uint8_t>(text[i + valid]);
            const std::uint8_t low = valid == 1 ? shape.secondLow : 0x80;
            const std::uint8_t high = valid == 1 ? shape.secondHigh : 0xBF;
            if (next < low || next > high)
                break;
            ++valid;
        }
        if (shape.length != 0 && valid == shape.length) {
            repaired.append(text, i, valid);
            i += valid;
        } else {
            repaired += replacementCharacter;
            // E0 A0 41 matches E0 A0 as 2 of 3, so it writes one U+FFFD and resumes at 41. A lone
            // 80 has valid 0 and skips a single byte.
            i += valid == 0 ? 1 : valid;
        }
    }
    return repaired;
}
