#include "engine/packet/linux_factory.h"

#include "engine/packet/packet_filters.h"
#include "engine/packet/packet_linux.h"

#include <sstream>

IPacketInterface* CLinuxFactory::createInterface()
{
    return new CPacketLinux(std::set<std::string>{});
}

IPacketInterface* CLinuxFactory::createInterface(const std::string& names)
{
    std::set<std::string> selected;
    std::istringstream words(names);
    std::string word;
    while (words >> word)
        selected.insert(word);
    return new CPacketLinux(selected);
}

IPacketInterface* CLinuxFactory::createInterface(const MacAddress& address)
{
    return createInterface(std::set<MacAddress>{address});
}

IPacketInterface* CLinuxFactory::createInterface(const std::set<MacAddress>& addresses)
{
    return new CPacketLinux(addresses);
}

IPacketFilter* CLinuxFactory::createFilter(const std::string& filterName)
{
    if (filterName == veskPacketFilterName)
        return new CVeskBpfInstrFilter;
    if (filterName == veskUnicastPacketFilterName)
        return new CVeskUnicastBpfInstrFilter;
    if (filterName == veskAndVerevPacketFilterName)
        return new CVeskAndVerevBpfInstrFilter;
    return nullptr;
}

IPacketInterfaceFactory& packetInterfaceFactory()
{
    static CLinuxFactory factory;
    return factory;
}
