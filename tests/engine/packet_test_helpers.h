#pragma once
// Receivers and log capture shared by the packet engine tests.

#include "common/logging.h"
#include "engine/tasks/packet_receiver.h"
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

// Collects the lines written to a log channel while it lives.
class CapturedLog {
public:
    explicit CapturedLog(LogChannel& logChannel)
        : channel(logChannel), saved(logChannel.stream), wasEnabled(logChannel.enabled)
    {
        channel.stream = &text;
        channel.enabled = true;
    }
    ~CapturedLog()
    {
        channel.stream = saved;
        channel.enabled = wasEnabled;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream in(text.str());
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }

private:
    LogChannel& channel;
    std::ostream* saved;
    bool wasEnabled;
    std::ostringstream text;
};

// Whether `frame` carries `marker` as its first payload byte (frames of ethernetFrame).
inline bool hasMarker(const Bytes& frame, std::uint8_t marker)
{
    return frame.size() > 14 && frame[14] == marker;
}

} // namespace packettest
