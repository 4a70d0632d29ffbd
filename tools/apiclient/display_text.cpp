/*
 * Turns arbitrary bytes into text a terminal can show and measures or trims that text by terminal
 * columns. Decoding is strict: each byte that does not start a well-formed UTF-8 sequence becomes
 * one U+FFFD and decoding resumes at the next byte. printableText decodes, swaps unprintable code
 * points for U+FFFD and re-encodes. displayWidth and fitToWidth expect text that has already been
 * through printableText, and count columns with one shared C.UTF-8 locale object that is created
 * on first use.
 */
#include "tools/apiclient/display_text.h"

#include <clocale>
#include <cwchar>
#include <locale.h>
#include <vector>

namespace {

constexpr char32_t replacement = 0xFFFD;

// The length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
std::size_t sequenceLength(const std::string& text, std::size_t at, char32_t& codePoint)
{
    // Reads relative to `at`; later bytes are read only after the length check below has shown
    // that they exist.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    // Lead bytes 0x80–0xC1 and 0xF5–0xFF fall to the else branch: 0xC0 and 0xC1 could only start
    // overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    // For example, E0 80 80 decodes to 0, which is below 0x800 and so is rejected as overlong.
    const bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
    const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
    // F4 90 80 80 decodes to 0x110000, which is above 0x10FFFF and so yields 0.
    return overlong || surrogate || codePoint > 0x10FFFF ? 0 : length;
}

std::vector<char32_t> codePoints(const std::string& text)
{
    std::vector<char32_t> points;
    for (std::size_t at = 0; at < text.size();) {
        char32_t point = 0;
        const std::size_t length = sequenceLength(text, at, point);
        points.push_back(length == 0 ? replacement : point);
        // A bad sequence costs exactly one byte: "\xC3(" gives U+FFFD and then '(', because '(' is
        // not a continuation byte.
        at += length == 0 ? 1 : length;
    }
    return points;
}

// The code points it receives are never surrogates and never above 0x10FFFF, so these four
// branches cover every input.
void appendUtf8(std::string& text, char32_t point)
{
    if (point < 0x80) {
        text += static_cast<char>(point);
    } else if (point < 0x800) {
        text += static_cast<char>(0xC0 | (point >> 6));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else if (point < 0x10000) {
        text += static_cast<char>(0xE0 | (point >> 12));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (point >> 18));
        text += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (point & 0x3F));
    }
}

// Control characters, and the two non-characters that XML does not allow either.
bool isUnprintable(char32_t point)
{
    return point < 0x20 || (point >= 0x7F && point <= 0x9F) || point == 0xFFFE || point == 0xFFFF;
}

// Columns of one code point by the C library's Unicode tables (C.UTF-8 locale, for this thread only, so that
// the program's own locale is left alone). One column when that locale is missing.
class ColumnCounter {
public:
    ColumnCounter() : unicode(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {}
    ~ColumnCounter()
    {
        if (unicode != static_cast<locale_t>(nullptr))
            freelocale(unicode);
    }
    ColumnCounter(const ColumnCounter&) = delete;
    ColumnCounter& operator=(const ColumnCounter&) = delete;

    std::size_t columns(char32_t point) const
    {
        if (unicode == static_cast<locale_t>(nullptr))
            return 1;
        // uselocale changes only the calling thread's locale, and it is restored right after the
        // call.
        const locale_t previous = uselocale(unicode);
        const int width = wcwidth(static_cast<wchar_t>(point));
        uselocale(previous);
        // wcwidth gives -1 for a code point it cannot classify; such a point counts as one column,
        // while a combining mark counts as 0.
        return width < 0 ? 1 : static_cast<std::size_t>(width);
    }

private:
    locale_t unicode;
};

const ColumnCounter& columnCounter()
{
    static const ColumnCounter counter;
    return counter;
}

} // namespace

std::string printableText(const std::string& text)
{
    std::string printable;
    for (char32_t point : codePoints(text))
        appendUtf8(printable, isUnprintable(point) ? replacement : point);
    return printable;
}

std::size_t displayWidth(const std::string& printable)
{
    std::size_t width = 0;
    for (char32_t point : codePoints(printable))
        width += columnCounter().columns(point);
    return width;
}

std::string fitToWidth(const std::string& printable, std::size_t width)
{
    if (displayWidth(printable) <= width)
        return printable;
    std::string cut;
    std::size_t used = 0;
    for (char32_t point : codePoints(printable)) {
        const std::size_t columns = columnCounter().columns(point);
        // One column is held back for the "…". For "abcdefg" at width 5 the loop keeps "abcd" and
        // the result takes 5 columns. A two-column character that does not fit stops the loop,
        // which can leave one column unused.
        if (used + columns + 1 > width)
            break;
        appendUtf8(cut, point);
        used += columns;
    }
    return cut + "\u2026";
}
