#pragma once
// Where the daemon is, as the user gives it with --host: a host name or address, optionally with the scheme
// "http://" or "https://" before it and a port after it ("https://device.local:8443", "[fe80::1]:47912").

#include <cstdint>
#include <optional>
#include <string>

struct ServerAddress {
    bool https = false;
    std::string host; // a bare IPv6 address keeps no brackets here
    std::optional<std::uint16_t> port;
};

// Null, with a message in `error`, when the text is no host: empty, a scheme other than http and https, a path,
// user information, query or fragment, white space or control characters, or a port that is not 1 to 65535.
std::optional<ServerAddress> parseServerAddress(const std::string& text, std::string& error);

// "https://[fe80::1]:47912" and the like: the start of every URL to this daemon.
std::string baseUrl(const ServerAddress& address, std::uint16_t port);

// The address as --host takes it: "https://[fe80::1]:8443", "http://device" (no port when it has none).
std::string hostText(const ServerAddress& address);
