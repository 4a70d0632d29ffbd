/*
 * Creates Linux packet interfaces from interface names or hardware addresses, and packet filters
 * by name, all through one process-wide factory object.
 */
#include "engine/packet/linux_factory.h"

#include "engine/packet/packet_filters.h"
#include "engine/packet/packet_linux.h"

#include <sstream>

std::unique_ptr<IPacketInterface> CLinuxFactory::createInterface()
{
    return std::make_unique<CPacketLinux>(std::set<std::string>{});
}

std::unique_ptr<IPacketInterface> CLinuxFactory::createInterface(const std::string& names)
{
    std::set<std::string> selected;
    std::istringstream words(names);
    std::string word;
    // The text is split at white space, and repeated names collapse. An empty or blank text gives
    // the empty set, the same as the no-argument form.
    while (words >> word)
        selected.insert(word);
    return std::make_unique<CPacketLinux>(selected);
}

std::unique_ptr<IPacketInterface> CLinuxFactory::createInterface(const MacAddress& address)
{
    return createInterface(std::set<MacAddress>{address});
}

std::unique_ptr<IPacketInterface> CLinuxFactory::createInterface(const std::set<MacAddress>& addresses)
{
    return std::make_unique<CPacketLinux>(addresses);
}

std::unique_ptr<IPacketFilter> CLinuxFactory::createFilter(const std::string& filterName)
{
    if (filterName == veskPacketFilterName)
        return std::make_unique<CVeskBpfInstrFilter>();
    if (filterName == veskUnicastPacketFilterName)
        return std::make_unique<CVeskUnicastBpfInstrFilter>();
    if (filterName == veskAndVerevPacketFilterName)
        return std::make_unique<CVeskAndVerevBpfInstrFilter>();
    if (filterName == veskGhnAndVerevPacketFilterName)
        return std::make_unique<CVeskGhnAndVerevBpfInstrFilter>();
    // A name matching none of the four known filter names gives nullptr.
    return nullptr;
}

IPacketInterfaceFactory& packetInterfaceFactory()
{
    // The function-local static is built on the first call and returned on every call; since C++11
    // its initialization is thread-safe.
    static CLinuxFactory factory;
    return factory;
}
