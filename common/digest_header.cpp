/*
 * Turns the value of an Authorization header into a map of digest parameters. A Reader moves a
 * string_view cursor over the text, and parseDigestCredentials drives it: the scheme word, one
 * space, then comma-separated name=value pairs whose values readValue takes as a token or as a
 * quoted string. Any deviation gives nothing rather than a partial map.
 */
#include "common/digest_header.h"

#include <cctype>
#include <cstring>

namespace {

bool isTokenCharacter(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string lowerCase(std::string_view text)
{
    std::string lower(text);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// A cursor over the header text with the few reads the grammar needs.
class Reader {
public:
    explicit Reader(std::string_view text) : rest(text) {}

    bool atEnd() const { return rest.empty(); }
    void skipBlanks()
    {
        while (!rest.empty() && isBlank(rest.front()))
            rest.remove_prefix(1);
    }
    bool take(char expected)
    {
        if (rest.empty() || rest.front() != expected)
            return false;
        rest.remove_prefix(1);
        return true;
    }
    // Takes the longest run of token characters; it consumes nothing and returns an empty view
    // when the next character is not one.
    std::string_view token()
    {
        std::size_t length = 0;
        while (length < rest.size() && isTokenCharacter(rest[length]))
            ++length;
        const std::string_view word = rest.substr(0, length);
        rest.remove_prefix(length);
        return word;
    }
    // A quoted string after its opening quote: backslash escapes the next character. False when unterminated
    // or when it holds a control character.
    bool quotedRest(std::string& value)
    {
        while (!rest.empty()) {
            char c = rest.front();
            rest.remove_prefix(1);
            if (c == '"')
                return true;
            // An escaped character still goes through the control check below, so a backslash
            // cannot bring in a control character; tab is the only one kept.
            if (c == '\\') {
                if (rest.empty())
                    return false;
                c = rest.front();
                rest.remove_prefix(1);
            }
            if (std::iscntrl(static_cast<unsigned char>(c)) != 0 && c != '\t')
                return false;
            value += c;
        }
        return false;
    }

private:
    std::string_view rest;
};

// A quoted value may be empty (""), but a token value may not, so "nc=" with nothing after it
// fails.
bool readValue(Reader& reader, std::string& value)
{
    if (reader.take('"'))
        return reader.quotedRest(value);
    const std::string_view word = reader.token();
    value.assign(word.data(), word.size());
    return !word.empty();
}

} // namespace

std::optional<std::map<std::string, std::string>> parseDigestCredentials(std::string_view header)
{
    if (header.size() > maximumDigestHeaderLength)
        return std::nullopt;
    Reader reader(header);
    reader.skipBlanks();
    // The scheme matches without case and must be followed by exactly one space, so a tab after it
    // or a bare "Digest" fails.
    if (lowerCase(reader.token()) != "digest" || !reader.take(' '))
        return std::nullopt;
    std::map<std::string, std::string> parameters;
    for (;;) {
        // Empty list elements (",,") are allowed, as in every HTTP list.
        reader.skipBlanks();
        while (reader.take(','))
            reader.skipBlanks();
        if (reader.atEnd())
            break;
        const std::string name = lowerCase(reader.token());
        reader.skipBlanks();
        if (name.empty() || !reader.take('='))
            return std::nullopt;
        reader.skipBlanks();
        std::string value;
        // emplace reports false for a name already present, which turns a repeated parameter into
        // a failure: "Digest nc=1, NC=2" fails because both names lower-case to nc.
        if (!readValue(reader, value) || !parameters.emplace(name, std::move(value)).second)
            return std::nullopt;
        reader.skipBlanks();
        // After a value only blanks and then a comma or the end may follow, so "a=b c=d" fails.
        if (!reader.atEnd() && !reader.take(','))
            return std::nullopt;
    }
    // "Digest " or "Digest ,," has no parameters and yields nothing.
    if (parameters.empty())
        return std::nullopt;
    return parameters;
}
