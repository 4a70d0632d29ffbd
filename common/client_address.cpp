/*
 * Turns a socket address into the text that logs show and that failed logins are counted under.
 * IPv4 comes out as its dotted address and IPv6 either whole or cut to its /64 network; a null
 * address, any other family or a failed conversion gives "unknown".
 */
#include "common/client_address.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

namespace {

std::string ipv6Text(const in6_addr& address)
{
    char text[INET6_ADDRSTRLEN] = {};
    return inet_ntop(AF_INET6, &address, text, sizeof text) != nullptr ? text : "unknown";
}

} // namespace

std::string clientAddressText(const sockaddr* address)
{
    if (address == nullptr)
        return "unknown";
    if (address->sa_family == AF_INET) {
        char text[INET_ADDRSTRLEN] = {};
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
        return inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) != nullptr ? text : "unknown";
    }
    if (address->sa_family == AF_INET6)
        return ipv6Text(reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr);
    return "unknown";
}

std::string clientAddressGroup(const sockaddr* address)
{
    if (address == nullptr || address->sa_family != AF_INET6)
        return clientAddressText(address);
    in6_addr network = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    // A v4-mapped address stands for an IPv4 client, so it is counted whole; cut to /64, every
    // such client would share one key.
    if (IN6_IS_ADDR_V4MAPPED(&network))
        return clientAddressText(address);
    // Zeroing the last eight of the sixteen bytes keeps the network part: 2001:db8:1:2::7 becomes
    // "2001:db8:1:2::/64".
    std::memset(network.s6_addr + 8, 0, 8);
    return ipv6Text(network) + "/64";
}
