#pragma once
// The Linux packet interface factory: interfaces are `CPacketLinux` objects, filters the
// instruction forms of packet_filters.h.

#include "engine/packet/packet_interface_factory.h"

class CLinuxFactory : public IPacketInterfaceFactory {
public:
    virtual ~CLinuxFactory() = default;
    IPacketInterface* createInterface() override;
    IPacketInterface* createInterface(const std::string& names) override;
    IPacketInterface* createInterface(const MacAddress& address) override;
    IPacketInterface* createInterface(const std::set<MacAddress>& addresses) override;
    IPacketFilter* createFilter(const std::string& filterName) override;
};
