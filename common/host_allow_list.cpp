/*
 * Decides whether a Host header value names this server. withoutPort strips and checks an optional
 * port; allows then accepts any IPv4 or bracketed IPv6 literal and otherwise looks up the
 * normalised name in the list. forThisMachine builds that list from localhost, gethostname and
 * localDomains, and the constructor normalises and deduplicates it through normalHostName.
 */
#include "common/host_allow_list.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>

namespace {

constexpr std::size_t maximumHostNameLength = 253;

bool isDecimalPort(std::string_view text)
{
    // The five-digit cap comes before stoul, so the conversion cannot overflow: "99999" passes the
    // length test and fails the range test, and an empty port fails.
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; }) &&
           std::stoul(std::string(text)) <= 65535;
}

// The host of a Host value without its port; empty when the value is malformed (a port that is no number,
// an unclosed bracket).
std::string_view withoutPort(std::string_view host)
{
    // Examples: "[::1]:8080" gives "[::1]", "[::1]x" gives empty, "pi.lan:80" gives "pi.lan" and
    // "pi.lan:" gives empty; an unbracketed "fe80::1" takes ":1" as its port text and gives empty.
    if (!host.empty() && host.front() == '[') {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return {};
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !isDecimalPort(rest.substr(1))))
            return {};
        return host.substr(0, close + 1);
    }
    const std::size_t colon = host.find(':');
    if (colon == std::string_view::npos)
        return host;
    return isDecimalPort(host.substr(colon + 1)) ? host.substr(0, colon) : std::string_view();
}

bool isIpv4Literal(std::string_view host)
{
    in_addr address{};
    // inet_pton with AF_INET accepts only four dotted decimal parts, so other digit-and-dot forms
    // fall through to the name comparison.
    return inet_pton(AF_INET, std::string(host).c_str(), &address) == 1;
}

bool isIpv6Literal(std::string_view bracketed)
{
    if (bracketed.size() < 2 || bracketed.front() != '[' || bracketed.back() != ']')
        return false;
    std::string inner(bracketed.substr(1, bracketed.size() - 2));
    // A zone ("fe80::1%25eth0") names the link the address is on, not another host.
    const std::size_t zone = inner.find('%');
    if (zone != std::string::npos)
        inner.resize(zone);
    in6_addr address{};
    return inet_pton(AF_INET6, inner.c_str(), &address) == 1;
}

// The domains a local name may be given under: the usual home-network ones and what the resolver is told.
std::vector<std::string> localDomains()
{
    std::vector<std::string> domains = {"lan", "local", "home.arpa"};
    std::ifstream resolver("/etc/resolv.conf");
    std::string line;
    // A missing file reads no lines and leaves the three defaults; lines whose first word is
    // another keyword or a comment are skipped.
    while (std::getline(resolver, line)) {
        std::istringstream words(line);
        std::string keyword;
        words >> keyword;
        if (keyword != "domain" && keyword != "search")
            continue;
        for (std::string domain; words >> domain;) {
            domain = normalHostName(domain);
            if (!domain.empty() && std::find(domains.begin(), domains.end(), domain) == domains.end())
                domains.push_back(domain);
        }
    }
    return domains;
}

std::string thisHostName()
{
    char name[HOST_NAME_MAX + 1] = {};
    // Passing one byte less than the buffer keeps the last zero, so the name stays terminated even
    // when truncated.
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return normalHostName(name);
}

} // namespace

std::string normalHostName(std::string_view name)
{
    std::string normal(name);
    if (!normal.empty() && normal.back() == '.')
        normal.pop_back();
    // "Router.LAN." loses its trailing dot and becomes "router.lan"; ".lan", "a..b", "under_score"
    // and a 254-character name give empty.
    const bool plain = !normal.empty() && normal.size() <= maximumHostNameLength && normal.front() != '.' &&
                       normal.find("..") == std::string::npos &&
                       std::all_of(normal.begin(), normal.end(),
                                   [](unsigned char c) { return std::isalnum(c) != 0 || c == '-' || c == '.'; });
    if (!plain)
        return {};
    std::transform(normal.begin(), normal.end(), normal.begin(), [](unsigned char c) { return std::tolower(c); });
    return normal;
}

HostAllowList::HostAllowList(const std::vector<std::string>& names)
{
    for (const std::string& name : names) {
        std::string normal = normalHostName(name);
        // Invalid names are dropped and repeats are kept once, in first-seen order.
        if (!normal.empty() && std::find(allowed.begin(), allowed.end(), normal) == allowed.end())
            allowed.push_back(std::move(normal));
    }
}

HostAllowList HostAllowList::forThisMachine(const std::vector<std::string>& extraNames)
{
    std::vector<std::string> names = {"localhost"};
    const std::string hostName = thisHostName();
    if (!hostName.empty()) {
        // Host name "pi.example.com" gives "pi" as its short name and adds pi.lan, pi.local and
        // pi.home.arpa; a search domain example.com adds pi.example.com again, which the
        // constructor drops.
        const std::string shortName = hostName.substr(0, hostName.find('.'));
        names.push_back(hostName);
        names.push_back(shortName);
        for (const std::string& domain : localDomains())
            names.push_back(std::string(shortName).append(".").append(domain));
    }
    names.insert(names.end(), extraNames.begin(), extraNames.end());
    return HostAllowList(names);
}

bool HostAllowList::allows(std::string_view host) const
{
    const std::string_view name = withoutPort(host);
    if (name.empty())
        return false;
    // A bracketed host is judged only as an IPv6 literal, never against the names.
    if (name.front() == '[')
        return isIpv6Literal(name);
    if (isIpv4Literal(name))
        return true;
    const std::string normal = normalHostName(name);
    return !normal.empty() && std::find(allowed.begin(), allowed.end(), normal) != allowed.end();
}
