#pragma once
// What a request gets before it reaches the router, decided from its head alone: ambiguous framing or a
// malformed head (400, 501 for a transfer coding other than chunked), a Host that names no name of this server
// or a request from a foreign web page (403), a method other than POST on a protected endpoint (405), missing or
// wrong digest credentials (401), too many failed logins from the client address (429), or an announced body
// over the bound (413).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class DigestAuthenticator;
class HostAllowList;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Request bodies above this size are refused with 413 and never buffered. The largest legal request of either
// API is a few kilobytes (a full notch list), so the bound leaves ample room while bounding what held uploads
// can take.
constexpr std::size_t maximumRequestBodySize = 64 * 1024;
// A refused request's body is read and thrown away up to this many bytes before the answer goes out, so that
// the client, still sending, is not reset before it has read the answer; a longer body closes the connection.
constexpr std::size_t discardedBodyLimit = 8 * 1024 * 1024;

struct RequestHead {
    std::string url; // decoded path, without the query
    std::string method;
    std::string version; // "HTTP/1.1", "HTTP/1.0"
    HeaderList headers;  // in arrival order, names as sent
    bool https = false;
    bool isProtected = false;
    std::string target; // the request target as the request line names it, query included
    std::string client; // the client's address (IPv6: its /64), as failed logins are counted
};

struct EarlyAnswer {
    unsigned status = 0;
    HeaderList headers;
    // Sent at once and the connection closed, without reading the body (its length is unknown or too long to
    // read); otherwise the body is read and discarded first.
    bool beforeBody = false;
};

// The answer a request gets without reaching the router, or nothing when it goes on.
std::optional<EarlyAnswer> screenRequest(const RequestHead& head, const HostAllowList& hosts,
                                         DigestAuthenticator& authenticator);

// Why the request's message framing is ambiguous: more than one Content-Length, Content-Length together with
// Transfer-Encoding, or a Content-Length that is not plain decimal digits; nothing when it is sound.
std::optional<std::string> framingProblem(const HeaderList& headers);

// True when the request carries an Origin that is not the origin of the request's own Host (scheme, host and
// port), as a page of another site in a browser sends it. Requests without Origin (every non-browser client)
// are not foreign.
bool isForeignOrigin(const HeaderList& headers, bool https);

// The value of the first header named `name` (case-insensitive), or nothing.
std::optional<std::string> headerValue(const HeaderList& headers, std::string_view name);
