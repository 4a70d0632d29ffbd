#pragma once
// The Linux packet interface factory: interfaces are `CPacketLinux` objects, filters the
// instruction forms of packet_filters.h.

#include "engine/packet/packet_interface_factory.h"

class CLinuxFactory : public IPacketInterfaceFactory {
public:
    virtual ~CLinuxFactory() = default;
    std::unique_ptr<IPacketInterface> createInterface() override;
    std::unique_ptr<IPacketInterface> createInterface(const std::string& names) override;
    std::unique_ptr<IPacketInterface> createInterface(const MacAddress& address) override;
    std::unique_ptr<IPacketInterface> createInterface(const std::set<MacAddress>& addresses) override;
    std::unique_ptr<IPacketFilter> createFilter(const std::string& filterName) override;
};
