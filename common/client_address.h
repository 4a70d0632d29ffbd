#pragma once
// The client address of a connection as logs show it and as failed logins are counted.

#include <string>

struct sockaddr;

// "192.0.2.7" or "2001:db8::7"; "unknown" when there is none.
std::string clientAddressText(const sockaddr* address);

// The unit failed logins are counted by: the IPv4 address itself, or the /64 network of an IPv6 address
// (one host commonly holds a whole /64), written as "2001:db8:1:2::/64".
std::string clientAddressGroup(const sockaddr* address);
