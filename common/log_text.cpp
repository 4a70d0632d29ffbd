/*
 * Escapes outside text byte by byte and cuts it to a byte limit; logValueText then quotes the
 * escaped result when it could otherwise split into several items.
 */
#include "common/log_text.h"

#include <cstdio>

namespace {

void appendEscaped(std::string& out, char character)
{
    const auto byte = static_cast<unsigned char>(character);
    switch (character) {
    case '\\':
        out += "\\\\";
        return;
    case '\n':
        out += "\\n";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\r':
        out += "\\r";
        return;
    default:
        break;
    }
    // DEL, control bytes and every byte of UTF-8 text become \xNN; five chars hold the four of the
    // escape plus the terminator.
    if (byte < 0x20 || byte > 0x7e) {
        char code[5];
        std::snprintf(code, sizeof code, "\\x%02x", byte);
        out += code;
    } else
        out += character;
}

} // namespace

std::string textForLog(const std::string& text, std::size_t limit)
{
    // The limit counts input bytes, so escapes can make the output up to four times longer, plus
    // the size note.
    const std::size_t shown = text.size() < limit ? text.size() : limit;
    std::string out;
    out.reserve(shown + 16);
    for (std::size_t index = 0; index < shown; ++index)
        appendEscaped(out, text[index]);
    if (shown < text.size())
        out += "...[" + std::to_string(text.size()) + " bytes]";
    return out;
}

std::string logValueText(const std::string& text)
{
    std::string escaped = textForLog(text);
    // Backslashes are already doubled, so an added \" cannot be mistaken for an escape from the
    // text.
    if (escaped.find_first_of(" =\"") == std::string::npos)
        return escaped;
    std::string quoted = "\"";
    for (const char c : escaped) {
        if (c == '"')
            quoted += '\\';
        quoted += c;
    }
    return quoted + '"';
}
