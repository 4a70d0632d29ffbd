#pragma once
// Makes packet interfaces and kernel packet filters; one factory serves the whole process.

#include "engine/packet/mac_address.h"

#include <memory>
#include <set>
#include <string>

class IPacketInterface;
class IPacketFilter;

class IPacketInterfaceFactory {
public:
    // Every object returned belongs to the caller.
    // An interface whose selection finds nothing is still returned, with no local addresses.

    // Every usable local Ethernet interface.
    virtual std::unique_ptr<IPacketInterface> createInterface() = 0;
    // Only the interfaces named in `names` (separated by white space; blank: as without names).
    // Named interfaces that are down are brought up.
    virtual std::unique_ptr<IPacketInterface> createInterface(const std::string& names) = 0;
    // Only the interface with this MAC address.
    virtual std::unique_ptr<IPacketInterface> createInterface(const MacAddress& address) = 0;
    // Only interfaces whose MAC address is in the set.
    virtual std::unique_ptr<IPacketInterface> createInterface(const std::set<MacAddress>& addresses) = 0;
    // The filter with this name (see packet_filters.h), null for an unknown name.
    virtual std::unique_ptr<IPacketFilter> createFilter(const std::string& filterName) = 0;

protected:
    ~IPacketInterfaceFactory() = default;
};

// The process-wide factory (Linux raw packet sockets).
IPacketInterfaceFactory& packetInterfaceFactory();
