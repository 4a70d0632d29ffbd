/*
 * Decides from a request's head alone whether it is answered before routing. screenRequest runs
 * screenHead, whose checks go in a fixed order (strictness, framing, Host allow list, Origin,
 * method, digest authentication, announced length) and returns the first refusal. It then sends
 * that refusal before the body when the client waits on Expect: 100-continue. Header lookups take
 * the first name that matches, ignoring ASCII case, which relies on duplicate Host and
 * Content-Length having been refused earlier in that order.
 */
#include "common/request_screening.h"

#include "common/digest_auth.h"
#include "common/host_allow_list.h"
#include "common/logging.h"
#include "common/request_strictness.h"

#include <algorithm>
#include <cctype>

namespace {

// A refused Host is logged up to this length; a longer one is no name.
constexpr std::size_t maximumLoggedHostLength = 64;

// Compares names byte by byte, ignoring ASCII case. The size test comes first so that std::equal
// never reads past the end of b, and bytes reach tolower as unsigned char, so none is negative.
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::size_t countHeaders(const HeaderList& headers, std::string_view name)
{
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(),
                                                  [&](const auto& header) { return sameName(header.first, name); }));
}

bool isPlainDecimal(const std::string& text)
{
    // Nineteen digits always fit 64 bits; anything longer is no length a client means.
    return !text.empty() && text.size() <= 19 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "host[:port]" in lower case with the scheme's default port written out; empty when malformed.
std::string normalAuthority(std::string authority, bool https)
{
    // Lowering first makes Example.COM and example.com compare equal. A path, query, fragment,
    // userinfo or blank means the value is not a plain authority.
    authority = lowerCase(authority);
    if (authority.empty() || authority.find_first_of("/?#@ \t") != std::string::npos)
        return {};
    // A colon counts as a port separator only after the last closing bracket. For "[::1]" the
    // colon is at 3 and the bracket at 4, so over http it becomes "[::1]:80", while "[::1]:8080"
    // keeps its port.
    const std::size_t bracket = authority.rfind(']');
    const std::size_t colon = authority.rfind(':');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    if (!hasPort)
        return authority + (https ? ":443" : ":80");
    return authority;
}

EarlyAnswer answer(unsigned status, HeaderList headers = {}, bool beforeBody = false)
{
    return EarlyAnswer{status, std::move(headers), beforeBody};
}

std::optional<std::size_t> announcedLength(const HeaderList& headers)
{
    const auto length = headerValue(headers, "Content-Length");
    if (!length)
        return std::nullopt;
    // stoull only ever sees plain decimal of at most nineteen digits here, because screenHead runs
    // framingProblem before this.
    return static_cast<std::size_t>(std::stoull(*length));
}

std::optional<EarlyAnswer> authenticate(const RequestHead& head, DigestAuthenticator& authenticator)
{
    const auto authorization = headerValue(head.headers, "Authorization");
    const DigestVerdict verdict =
        authenticator.verify(head.method, head.target, authorization ? authorization->c_str() : nullptr, head.client);
    if (verdict.accepted)
        return std::nullopt;
    // A client still inside its wait gets 429 with the seconds to wait and no WWW-Authenticate
    // challenge.
    if (verdict.waitSeconds != 0) {
        LOG_DEBUG({"event", "Authentication refused for a while"}, {"client", head.client});
        return answer(429, {{"Retry-After", std::to_string(verdict.waitSeconds)}});
    }
    if (verdict.failed)
        LOG_WARNING({"event", "Authentication failed"}, {"client", head.client}, {"user", verdict.user},
                    {"failures", verdict.failure.failures}, {"retryAfter", verdict.failure.waitSeconds});
    else
        LOG_DEBUG({"event", "API endpoint is protected"}, {"error", "Authentication failed"});
    HeaderList challenge;
    // Each challenge text becomes its own WWW-Authenticate header; verdict.stale is handed to the
    // authenticator for building them.
    for (std::string& value : authenticator.challenges(verdict.stale))
        challenge.emplace_back("WWW-Authenticate", std::move(value));
    return answer(401, std::move(challenge));
}

} // namespace

std::optional<std::string> headerValue(const HeaderList& headers, std::string_view name)
{
    const auto found =
        std::find_if(headers.begin(), headers.end(), [&](const auto& header) { return sameName(header.first, name); });
    if (found == headers.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::string> framingProblem(const HeaderList& headers)
{
    const std::size_t lengths = countHeaders(headers, "Content-Length");
    if (lengths > 1)
        return "more than one Content-Length";
    if (lengths == 1 && countHeaders(headers, "Transfer-Encoding") != 0)
        return "Content-Length with Transfer-Encoding";
    if (lengths == 1 && !isPlainDecimal(*headerValue(headers, "Content-Length")))
        return "Content-Length not a decimal number";
    return std::nullopt;
}

bool isForeignOrigin(const HeaderList& headers, bool https)
{
    const auto origin = headerValue(headers, "Origin");
    if (!origin)
        return false;
    const std::string scheme = https ? "https://" : "http://";
    const auto host = headerValue(headers, "Host");
    if (!host || lowerCase(origin->substr(0, scheme.size())) != scheme)
        return true; // "null", another scheme, or nothing to compare with
    const std::string own = normalAuthority(*host, https);
    return own.empty() || normalAuthority(origin->substr(scheme.size()), https) != own;
}

namespace {

// A client that sent "Expect: 100-continue" waits for a word before it sends its body: a refusal goes out at
// once, so that it never sends the body at all.
bool waitsBeforeSending(const HeaderList& headers)
{
    const auto expect = headerValue(headers, "Expect");
    return expect && lowerCase(*expect) == "100-continue";
}

// A Host the server does not go by: what a page reached through a rebound DNS name sends.
bool isForeignHost(const RequestHead& head, const HostAllowList& hosts)
{
    const auto host = headerValue(head.headers, "Host");
    return host && !hosts.allows(*host);
}

std::optional<EarlyAnswer> screenHead(const RequestHead& head, const HostAllowList& hosts,
                                      DigestAuthenticator& authenticator)
{
    // Strictness runs first so that a second Host is refused before isForeignHost, which looks
    // only at the first Host.
    if (const auto problem = strictnessProblem(head.headers, head.version)) {
        LOG_ERROR({"event", "Request framing refused"}, {"reason", problem->reason});
        return answer(problem->status, {{"Connection", "close"}}, true);
    }
    // Framing refusals close the connection without reading the body, since its length cannot be
    // relied on.
    if (const auto problem = framingProblem(head.headers)) {
        LOG_ERROR({"event", "Request framing refused"}, {"reason", *problem});
        return answer(400, {{"Connection", "close"}}, true);
    }
    if (isForeignHost(head, hosts)) {
        LOG_ERROR({"event", "Request for another host refused"},
                  {"host", headerValue(head.headers, "Host")->substr(0, maximumLoggedHostLength)});
        return answer(403);
    }
    if (isForeignOrigin(head.headers, head.https)) {
        LOG_ERROR({"event", "Cross-site request refused"});
        return answer(403);
    }
    // The method check comes before authentication, so a protected endpoint answers a GET with 405
    // and never with a digest challenge.
    if (head.isProtected && head.method != "POST") {
        LOG_ERROR({"event", "Method not allowed"}, {"method", head.method.substr(0, 16)});
        return answer(405, {{"Allow", "POST"}});
    }
    if (head.isProtected && authenticator.configured()) {
        if (auto refused = authenticate(head, authenticator))
            return refused;
    }
    const auto length = announcedLength(head.headers);
    if (length && *length > maximumRequestBodySize) {
        LOG_ERROR({"event", "Request body too large"}, {"URL", head.url}, {"limit", maximumRequestBodySize});
        // The body is read and discarded first only up to discardedBodyLimit. A Content-Length of
        // 100000 gets 413 after its body is read; one of 10000000 gets it before.
        return answer(413, {{"Connection", "close"}}, *length > discardedBodyLimit);
    }
    return std::nullopt;
}

} // namespace

std::optional<EarlyAnswer> screenRequest(const RequestHead& head, const HostAllowList& hosts,
                                         DigestAuthenticator& authenticator)
{
    std::optional<EarlyAnswer> early = screenHead(head, hosts, authenticator);
    // A refusal to a client waiting on Expect: 100-continue goes out before the body even where
    // screenHead chose to read the body first, as for a 401 or a 413 under the discard bound.
    if (early && waitsBeforeSending(head.headers))
        early->beforeBody = true;
    return early;
}
