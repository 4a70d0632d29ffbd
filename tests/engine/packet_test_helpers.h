#pragma once
// Receivers and log capture shared by the packet engine tests.

#include "common/logging.h"
#include "engine/tasks/packet_receiver.h"
#include "support/captured_log.h"
#include "tests/engine/test_frames.h"

#include <functional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace packettest {

// Records every frame it is given; answers true for frames `accepts` approves of.
class CollectingReceiver final : public IPacketReceiver {
public:
    bool receive(const MacAddress& interfaceAddress, const IPacket& frame) override
    {
        frames.emplace_back(interfaceAddress, Bytes(frame.data(), frame.data() + frame.size()));
        return accepts ? accepts(frames.back().second) : false;
    }

    std::function<bool(const Bytes&)> accepts;
    std::vector<std::pair<MacAddress, Bytes>> frames;
};

using testsupport::CapturedLog;

// Whether `frame` carries `marker` as its first payload byte (frames of ethernetFrame).
inline bool hasMarker(const Bytes& frame, std::uint8_t marker)
{
    return frame.size() > 14 && frame[14] == marker;
}

} // namespace packettest
