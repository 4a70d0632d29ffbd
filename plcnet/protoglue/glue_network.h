#pragma once
// The packet interface of plcnetProtoGlue and the glue mutex that serialises every use of it, as the action sets
// and the identify pulses borrow them.

#include "engine/packet/mac_address.h"

#include <mutex>

class IPacketInterface;

struct GlueNetwork {
    IPacketInterface& packetInterface;
    std::mutex& mutex;

    // The first (smallest) local interface address, the source of every request; call with the mutex held.
    MacAddress firstLocalAddress() const;
};
