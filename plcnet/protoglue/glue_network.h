#pragma once
// The packet interface of plcnetProtoGlue and the glue mutex that serialises every use of it, as the action sets
// and the identify pulses borrow them, and the runner of the actions' tasks.

#include "engine/packet/mac_address.h"

#include <mutex>

class ActionRunner;
class IPacketInterface;

struct GlueNetwork {
    IPacketInterface& packetInterface;
    std::mutex& mutex;
    // Runs an action's task with the mutex held, letting overview requests that arrive meanwhile in beside it.
    ActionRunner& runner;

    // The first (smallest) local interface address, the source of every request; call with the mutex held.
    MacAddress firstLocalAddress() const;
};
