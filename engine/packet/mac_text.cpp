/*
 * Converts between addresses and hex text: the writer emits upper-case digit pairs joined by a
 * chosen separator, and the reader takes six pairs with an optional ':' or '-' between them.
 */
#include "engine/packet/mac_text.h"

#include <array>
#include <cstdint>

namespace {

// -1 marks a non-hex character.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

std::string macToString(const MacAddress& mac, const std::string& separator)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Reserves room for six separators though only five are written, so the string never
    // reallocates.
    text.reserve(MacAddress::length * (2 + separator.size()));
    for (std::size_t i = 0; i < MacAddress::length; ++i) {
        if (i != 0)
            text += separator;
        // High nibble first: byte 0xA5 gives 'A' then '5'.
        text += digits[mac[i] >> 4];
        text += digits[mac[i] & 0x0F];
    }
    return text;
}

std::string macText(const MacAddress& mac)
{
    return macToString(mac, "");
}

std::optional<MacAddress> parseMacText(const std::string& text)
{
    std::array<std::uint8_t, MacAddress::length> bytes{};
    std::size_t position = 0;
    for (std::size_t i = 0; i < MacAddress::length; ++i) {
        if (position + 2 > text.size())
            return std::nullopt;
        const int high = hexValue(text[position]);
        const int low = hexValue(text[position + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
        position += 2;
        // A separator is skipped only between pairs, so a trailing ':' after the sixth pair stays
        // unread and fails the end check. ':' and '-' may be mixed.
        if (i + 1 < MacAddress::length && position < text.size() && (text[position] == ':' || text[position] == '-'))
            ++position;
    }
    if (position != text.size())
        return std::nullopt;
    return MacAddress(bytes);
}

MacAddress parseMac(const std::string& text)
{
    return parseMacText(text).value_or(MacAddress{});
}
