/*
 * Builds addresses from raw frame bytes, writes them back out, and answers the zero and broadcast
 * tests by comparing all six bytes.
 */
#include "engine/packet/mac_address.h"

#include <algorithm>

MacAddress MacAddress::fromBytes(const std::uint8_t* source)
{
    MacAddress address;
    std::copy(source, source + length, address.bytes.begin());
    return address;
}

void MacAddress::copyTo(std::uint8_t* destination) const
{
    std::copy(bytes.begin(), bytes.end(), destination);
}

bool MacAddress::isZero() const
{
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

bool MacAddress::isBroadcast() const
{
    // Only ff:ff:ff:ff:ff:ff matches, so other group addresses give false.
    return *this == broadcastMac;
}
