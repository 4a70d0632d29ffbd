/*
 * Selects network interfaces for packet use by querying each candidate with interface ioctls, each
 * ioctl on its own short-lived IPv4 datagram socket. Each candidate is first filtered by name.
 * Then its hardware address is read and checked against the address filter and earlier selections,
 * and finally its flags and index are read. Failing any step skips the interface, and warnings are
 * logged after the loop.
 */
#include "engine/packet/interface_selection.h"

#include "common/logging.h"

#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Not selected: loopback interfaces and interfaces that do not use ARP.
constexpr unsigned excludedFlags = IFF_LOOPBACK | IFF_NOARP;

// One interface ioctl on a fresh IPv4 datagram socket; prints `failureText` with perror on failure.
bool interfaceIoctl(const std::string& name, unsigned long request, ifreq& request_data, const char* failureText)
{
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) {
        perror("[CPacketLinux] socket");
        return false;
    }
    // Every caller zero-initializes the ifreq, so copying at most IFNAMSIZ - 1 bytes leaves the
    // name zero-terminated; a longer name is cut.
    std::strncpy(request_data.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const bool succeeded = ioctl(descriptor, request, &request_data) >= 0;
    if (!succeeded)
        perror(failureText);
    close(descriptor);
    return succeeded;
}

bool readHardwareAddress(const std::string& name, MacAddress& address)
{
    ifreq data{};
    if (!interfaceIoctl(name, SIOCGIFHWADDR, data, "[CPacketLinux] ioctl SIOGIFHWADDR"))
        return false;
    address = MacAddress::fromBytes(reinterpret_cast<const std::uint8_t*>(data.ifr_hwaddr.sa_data));
    return true;
}

bool readFlags(const std::string& name, unsigned& flags)
{
    ifreq data{};
    if (!interfaceIoctl(name, SIOCGIFFLAGS, data, "[CPacketLinux] ioctl SIOCGIFFLAGS"))
        return false;
    // Going through unsigned short keeps the 16-bit flags from sign extension: a set top bit gives
    // 0x8000, not 0xFFFF8000.
    flags = static_cast<unsigned short>(data.ifr_flags);
    return true;
}

bool bringUp(const std::string& name, unsigned flags)
{
    ifreq data{};
    // SIOCSIFFLAGS writes the whole flag word, so the flags just read are sent back with IFF_UP
    // added.
    data.ifr_flags = static_cast<short>(flags | IFF_UP);
    return interfaceIoctl(name, SIOCSIFFLAGS, data, "[CPacketLinux] ioctl SIOCSIFFLAGS");
}

// Reads the flags and decides whether the interface may be used; brings a named interface up.
bool isUsable(const std::string& name, bool mayBringUp)
{
    unsigned flags = 0;
    if (!readFlags(name, flags) || (flags & excludedFlags) != 0)
        return false;
    // A down interface is brought up only when the caller named interfaces; in automatic selection
    // it is skipped.
    if ((flags & IFF_UP) == 0 && mayBringUp) {
        // If bringing up fails, or the second read fails, `flags` keeps the old value without
        // IFF_UP and the interface counts as unusable.
        if (bringUp(name, flags))
            readFlags(name, flags);
    }
    return (flags & IFF_UP) != 0;
}

bool readIndex(const std::string& name, int& index)
{
    ifreq data{};
    if (!interfaceIoctl(name, SIOCGIFINDEX, data, "[CPacketLinux] ioctl SIOCGIFINDEX1"))
        return false;
    index = data.ifr_ifindex;
    return true;
}

// Checks the requested names against the candidates, not the selection, so a named interface that
// exists but fails a check is not reported here.
bool logMissingNames(const std::set<std::string>& candidates, const std::set<std::string>& names)
{
    bool missing = false;
    for (const std::string& name : names) {
        if (candidates.count(name) == 0) {
            LOG_WARNING({"event", "Packet interface not found"}, {"interface", name});
            missing = true;
        }
    }
    return missing;
}

} // namespace

std::vector<SelectedInterface> selectInterfaces(const std::set<std::string>& candidates,
                                                const std::set<std::string>& names,
                                                const std::set<MacAddress>& addresses)
{
    std::vector<SelectedInterface> selected;
    std::set<MacAddress> taken;
    for (const std::string& name : candidates) {
        // An empty name set admits every candidate.
        if (!names.empty() && names.count(name) == 0)
            continue;
        SelectedInterface entry{name, {}, 0};
        if (!readHardwareAddress(name, entry.address))
            continue;
        if (!addresses.empty() && addresses.count(entry.address) == 0)
            continue;
        if (taken.count(entry.address) != 0)
            continue;
        if (!isUsable(name, !names.empty()) || !readIndex(name, entry.index))
            continue;
        taken.insert(entry.address);
        selected.push_back(entry);
    }
    const bool missingLogged = logMissingNames(candidates, names);
    // The general warning appears only when no missing-name warning was logged.
    if (selected.empty() && !missingLogged)
        LOG_WARNING({"event", "No usable packet interface"});
    return selected;
}
