/*
 * Parses the --host text into a ServerAddress and writes it back as URL text. parseServerAddress
 * strips an optional http or https scheme and one trailing slash. splitHostAndPort then separates
 * the host from the port, the host is checked character by character and the port is
 * range-checked. hostText and baseUrl rebuild the URL, putting any host that contains a colon in
 * brackets.
 */
#include "tools/apiclient/server_address.h"

#include <algorithm>

namespace {

// Rejects space and control characters (bytes up to 0x20), DEL, and the characters that would
// start a path, query, fragment, user information or bracket. A colon passes here and is judged by
// the caller.
bool isHostCharacter(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte > ' ' && byte != 0x7f && c != '/' && c != '?' && c != '#' && c != '@' && c != '\\' && c != '[' &&
           c != ']';
}

std::optional<std::uint16_t> portOf(const std::string& digits)
{
    // Allowing at most five digits keeps stoul from overflowing. "65536" and "0" pass this check
    // and are refused below. Leading zeros are accepted, so "080" gives 80.
    if (digits.empty() || digits.size() > 5 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const unsigned long value = std::stoul(digits);
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

// Splits "host", "host:port", "[v6]", "[v6]:port" or a bare IPv6 address ("fe80::1", no port possible).
bool splitHostAndPort(const std::string& text, ServerAddress& address, std::string& portText, bool& hasPort)
{
    hasPort = false;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        // "[]" and a text with no closing bracket are both refused.
        if (close == std::string::npos || close == 1)
            return false;
        address.host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (rest.empty())
            return true;
        // "[fe80::1]x" is refused. "[fe80::1]:" gives empty port text, which portOf refuses.
        if (rest.front() != ':')
            return false;
        hasPort = true;
        portText = rest.substr(1);
        return true;
    }
    const std::size_t colon = text.find(':');
    // Exactly one colon means host:port. Two or more colons mean a bare IPv6 address, taken whole
    // as the host with no port.
    if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
        address.host = text.substr(0, colon);
        hasPort = true;
        portText = text.substr(colon + 1);
        return true;
    }
    address.host = text;
    return true;
}

} // namespace

std::optional<ServerAddress> parseServerAddress(const std::string& text, std::string& error)
{
    ServerAddress address;
    std::string rest = text;
    const std::size_t scheme = rest.find("://");
    if (scheme != std::string::npos) {
        std::string name = rest.substr(0, scheme);
        for (char& c : name)
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (name != "http" && name != "https") {
            error = "\"" + text + "\": only http:// and https:// are understood";
            return std::nullopt;
        }
        address.https = name == "https";
        rest.erase(0, scheme + 3);
        // Only one slash is removed. "device/path" keeps "/path" in the host, and the character
        // check then refuses it.
        if (!rest.empty() && rest.back() == '/')
            rest.pop_back(); // "https://device/" as copied from a browser
    }
    std::string portText;
    bool hasPort = false;
    const bool split = splitHostAndPort(rest, address, portText, hasPort);
    const bool bracketed = !rest.empty() && rest.front() == '[';
    const bool hostIsClean =
        !address.host.empty() && std::all_of(address.host.begin(), address.host.end(), [&](char c) {
            // A colon is allowed in a bracketed host or in a bare IPv6 host that was not split.
            return isHostCharacter(c) && (c != ':' || bracketed || !hasPort);
        });
    if (!split || !hostIsClean) {
        error = "\"" + text + "\" is not a host name or address (with an optional http:// or https:// and :port)";
        return std::nullopt;
    }
    if (hasPort) {
        address.port = portOf(portText);
        if (!address.port) {
            error = "\"" + text + "\": the port must be 1 to 65535";
            return std::nullopt;
        }
    }
    return address;
}

std::string hostText(const ServerAddress& address)
{
    const bool ipv6 = address.host.find(':') != std::string::npos;
    const std::string host = ipv6 ? "[" + address.host + "]" : address.host;
    return std::string(address.https ? "https://" : "http://") + host +
           (address.port ? ":" + std::to_string(*address.port) : "");
}

std::string baseUrl(const ServerAddress& address, std::uint16_t port)
{
    // The given port replaces any port the user put in the text.
    ServerAddress withPort = address;
    withPort.port = port;
    return hostText(withPort);
}
