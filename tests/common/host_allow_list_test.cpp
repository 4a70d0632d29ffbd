// The Host names a server goes by: address literals with or without port, the names it was given (without case
// or trailing dot), and nothing else: no other name, no malformed port, no name a rebound DNS entry could carry.

#include "common/host_allow_list.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>

namespace {

struct HostCase {
    const char* host;
    bool allowed;
};

TEST(HostAllowListTest, AddressLiteralsAndGivenNamesPassAndNothingElse)
{
    // Address literals pass without being listed. A name passes only if it equals a given name
    // once case and one trailing dot are ignored, with or without a port.
    const HostAllowList hosts({"localhost", "plc.example.net"});
    // A port must be all digits and within range. IPv6 is allowed only in brackets, a zone may be
    // written as %25, and short or hex IPv4 forms, user info and spaces are refused.
    const HostCase cases[] = {
        {"127.0.0.1", true},
        {"192.168.1.1:47912", true},
        {"[::1]", true},
        {"[fe80::1%25eth0]:14791", true},
        {"[2001:db8::7]:80", true},
        {"localhost", true},
        {"LocalHost:14791", true},
        {"localhost.", true},
        {"plc.example.net:47912", true},
        {"PLC.Example.Net.", true},
        {"evil.example:47912", false},
        {"evil", false},
        {"plc.example.net.evil.example", false},
        {"example.net", false},
        {"", false},
        {":47912", false},
        {"localhost:", false},
        {"localhost:http", false},
        {"localhost:99999", false},
        {"127.0.0.1:80:80", false},
        {"[::1", false},
        {"[::1]x", false},
        {"[evil.example]", false},
        {"::1", false},
        {"127.1", false},
        {"0x7f.0.0.1", false},
        {"local host", false},
        {"user@localhost", false},
    };
    for (const HostCase& c : cases)
        EXPECT_EQ(hosts.allows(c.host), c.allowed) << c.host;
}

TEST(HostAllowListTest, ThisMachineGoesByItsHostNameAndItsNameOnTheLan)
{
    // The buffer is zeroed, and one byte less than its size is passed, so the name stays
    // terminated even if gethostname truncates it.
    char name[HOST_NAME_MAX + 1] = {};
    ASSERT_EQ(gethostname(name, sizeof name - 1), 0);
    // The short name is the host name up to its first dot, normalised.
    const std::string shortName = normalHostName(std::string(name).substr(0, std::string(name).find('.')));
    // The expectations below show what forThisMachine allows: localhost, the host name, the short
    // name under .lan, and the names given, the last in any case.
    const HostAllowList hosts = HostAllowList::forThisMachine({"Device.Example.Org"});
    EXPECT_TRUE(hosts.allows("localhost:14791"));
    EXPECT_TRUE(hosts.allows(name));
    EXPECT_TRUE(hosts.allows(shortName + ".lan:47912"));
    EXPECT_TRUE(hosts.allows("device.example.org"));
    EXPECT_FALSE(hosts.allows("evil.example"));
    EXPECT_FALSE(hosts.allows(shortName + ".evil.example"));
}

TEST(HostAllowListTest, OnlyHostNamesAreTakenAsNames)
{
    // Case is lowered and one trailing dot removed. Anything that is not a dotted host name, such
    // as empty labels, spaces, slashes, ports, brackets or wildcards, gives the empty string.
    EXPECT_EQ(normalHostName("Router.LAN."), "router.lan");
    EXPECT_EQ(normalHostName("a-b.c"), "a-b.c");
    for (const char* bad : {"", ".", "a..b", ".lan", "a b", "a/b", "a:80", "[::1]", "*.example"})
        EXPECT_EQ(normalHostName(bad), "") << bad;
    // 254 characters are one more than the longest host name accepted.
    EXPECT_EQ(normalHostName(std::string(254, 'a')), "");
}

} // namespace
