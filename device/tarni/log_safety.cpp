#include "device/tarni/log_safety.h"

#include <cctype>

const char* const maskedSecret = "***";

namespace {

// Index just past the JSON string that starts with the quote at `start` (or the end of the text).
size_t endOfString(const std::string& text, size_t start)
{
    size_t position = start + 1;
    while (position < text.size()) {
        if (text[position] == '\\')
            position += 2;
        else if (text[position] == '"')
            return position + 1;
        else
            ++position;
    }
    return text.size();
}

size_t skipSpace(const std::string& text, size_t position)
{
    while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])))
        ++position;
    return position;
}

// Index just past a scalar value that is not a string (number, literal or garbage).
size_t endOfBareValue(const std::string& text, size_t position)
{
    while (position < text.size() && text[position] != ',' && text[position] != '}' && text[position] != ']' &&
           !std::isspace(static_cast<unsigned char>(text[position])))
        ++position;
    return position;
}

} // namespace

std::string maskWifiKeys(const std::string& jsonText)
{
    std::string masked;
    masked.reserve(jsonText.size());
    size_t position = 0;
    while (position < jsonText.size()) {
        if (jsonText[position] != '"') {
            masked += jsonText[position++];
            continue;
        }
        const size_t end = endOfString(jsonText, position);
        const bool isKeyName = jsonText.compare(position, end - position, "\"key\"") == 0;
        masked.append(jsonText, position, end - position);
        position = end;
        if (!isKeyName)
            continue;
        const size_t colon = skipSpace(jsonText, position);
        if (colon >= jsonText.size() || jsonText[colon] != ':')
            continue;
        const size_t valueStart = skipSpace(jsonText, colon + 1);
        masked.append(jsonText, position, valueStart - position);
        if (valueStart < jsonText.size() && (jsonText[valueStart] == '{' || jsonText[valueStart] == '['))
            position = valueStart; // a container is no passphrase; its members are scanned as usual
        else if (valueStart < jsonText.size() && jsonText[valueStart] == '"') {
            masked += std::string("\"") + maskedSecret + "\"";
            position = endOfString(jsonText, valueStart);
        } else {
            masked += maskedSecret;
            position = endOfBareValue(jsonText, valueStart);
        }
    }
    return masked;
}
