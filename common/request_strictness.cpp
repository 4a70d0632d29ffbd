/*
 * Checks a request head in a fixed order (header names, then the Host count, then
 * Transfer-Encoding) and returns the first refusal found. Header names are compared ignoring ASCII
 * case.
 */
#include "common/request_strictness.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

namespace {

// A header name is a token: visible characters other than separators, no whitespace.
bool isTokenCharacter(unsigned char c)
{
    return std::isalnum(c) != 0 || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(const std::string& name)
{
    // An empty name is refused, and so is a name holding any byte outside the token set.
    return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return isTokenCharacter(c); });
}

std::size_t countNamed(const HeaderList& headers, std::string_view name)
{
    return static_cast<std::size_t>(std::count_if(headers.begin(), headers.end(), [&](const auto& header) {
        return header.first.size() == name.size() &&
               std::equal(name.begin(), name.end(), header.first.begin(),
                          [](unsigned char a, unsigned char b) { return std::tolower(a) == std::tolower(b); });
    }));
}

bool isPlainChunked(std::string coding)
{
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    coding.erase(coding.begin(), std::find_if_not(coding.begin(), coding.end(), blank));
    // Trims spaces and tabs at both ends and lowers the case, so " Chunked\t" passes while "gzip,
    // chunked" gets 501.
    coding.erase(std::find_if_not(coding.rbegin(), coding.rend(), blank).base(), coding.end());
    std::transform(coding.begin(), coding.end(), coding.begin(), [](unsigned char c) { return std::tolower(c); });
    return coding == "chunked";
}

StrictnessRefusal refusal(unsigned status, std::string reason)
{
    return StrictnessRefusal{status, std::move(reason)};
}

} // namespace

std::optional<StrictnessRefusal> strictnessProblem(const HeaderList& headers, std::string_view version)
{
    // Names are checked first, so that "Host " with a trailing blank is refused here instead of
    // escaping the Host count below.
    if (std::any_of(headers.begin(), headers.end(), [](const auto& header) { return !isToken(header.first); }))
        return refusal(400, "header name with whitespace or separators");
    const std::size_t hosts = countNamed(headers, "Host");
    if (hosts > 1)
        return refusal(400, "more than one Host");
    // An HTTP/1.0 request may come without Host.
    if (hosts == 0 && version == "HTTP/1.1")
        return refusal(400, "HTTP/1.1 request without Host");
    const std::size_t codings = countNamed(headers, "Transfer-Encoding");
    if (codings > 1)
        return refusal(400, "more than one Transfer-Encoding");
    // The dereference relies on exactly one Transfer-Encoding having been counted.
    if (codings == 1 && !isPlainChunked(*headerValue(headers, "Transfer-Encoding")))
        return refusal(501, "transfer coding other than chunked");
    return std::nullopt;
}
