/*
 * Converts between hex text and bytes for literal frames in tests. Parsing ignores blanks and
 * rejects stray characters, and formatting writes upper-case pairs separated by blanks.
 */
#include "support/hex_bytes.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

std::vector<std::uint8_t> hexBytes(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        // Blanks are skipped even inside a byte, so "0 A" gives 0x0A.
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            throw std::invalid_argument("not a hex digit in: " + text);
        digits += c;
        if (digits.size() == 2) {
            bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits, nullptr, 16)));
            digits.clear();
        }
    }
    if (!digits.empty())
        throw std::invalid_argument("odd number of hex digits in: " + text);
    return bytes;
}

std::string toHex(const std::uint8_t* bytes, std::size_t length)
{
    std::string text;
    char pair[4];
    for (std::size_t index = 0; index < length; ++index) {
        // Four bytes hold " XX" and its NUL: {0x01, 0xAB} gives "01 AB"; an empty input gives "".
        std::snprintf(pair, sizeof pair, index == 0 ? "%02X" : " %02X", bytes[index]);
        text += pair;
    }
    return text;
}
