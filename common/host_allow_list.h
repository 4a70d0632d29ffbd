#pragma once
// The names a request may give in its Host header. A web page that a DNS rebinding has pointed at the device's
// address is still sent with the page's own name in Host (and a matching Origin), so the server serves only the
// names the device is known by: address literals, localhost, the machine's host name, and names the operator adds.

#include <string>
#include <string_view>
#include <vector>

class HostAllowList {
public:
    // Address literals and exactly `names` (compared without case and without a trailing dot).
    explicit HostAllowList(const std::vector<std::string>& names);

    // localhost, this machine's host name, that name under the local domains ("lan", "local", "home.arpa" and
    // the domain and search entries of /etc/resolv.conf), and `extraNames`.
    static HostAllowList forThisMachine(const std::vector<std::string>& extraNames);

    // True when `host`, the value of a Host header (a name, an IPv4 address or a bracketed IPv6 address, each
    // with an optional decimal port), names this server.
    bool allows(std::string_view host) const;

    // The names accepted besides address literals, in lower case.
    const std::vector<std::string>& names() const { return allowed; }

private:
    std::vector<std::string> allowed;
};

// The name of an --allowed-host value in the form the list keeps (lower case, no trailing dot); empty when it
// is no host name (letters, digits, '-' and '.' only, 1 to 253 characters).
std::string normalHostName(std::string_view name);
