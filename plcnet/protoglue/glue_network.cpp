/*
 * Picks the source address of requests; an interface with no local addresses yields a default
 * MacAddress.
 */
#include "plcnet/protoglue/glue_network.h"

#include "engine/packet/packet_interface.h"

MacAddress GlueNetwork::firstLocalAddress() const
{
    const auto& addresses = packetInterface.localAddresses();
    return addresses.empty() ? MacAddress{} : *addresses.begin();
}
