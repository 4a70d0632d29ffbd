#pragma once
// Sends one log channel into a string while it lives, with the channel enabled; restores it afterwards.

#include "common/log_burst_limiter.h"
#include "common/logging.h"

#include <sstream>
#include <string>
#include <vector>

// In a namespace of its own: the bus tests' CapturedLog of every channel has the same name.
namespace testsupport {

class CapturedLog {
public:
    // Starts with fresh burst counts: lines that earlier tests wrote from the same places do not count.
    explicit CapturedLog(LogChannel& logChannel)
        : channel(logChannel), savedStream(logChannel.stream), savedEnabled(logChannel.enabled)
    {
        logBurstLimiter().reset();
        channel.stream = &text;
        channel.enabled = true;
    }
    ~CapturedLog()
    {
        channel.stream = savedStream;
        channel.enabled = savedEnabled;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string str() const { return text.str(); }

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
    std::ostream* savedStream;
    bool savedEnabled;
    std::ostringstream text;
};

} // namespace testsupport
