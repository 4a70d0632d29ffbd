#pragma once
// A scripted ubus client for the platform layer's tests: answers per object and method, records every call.

#include "common/logging.h"
#include "device/tarni/ubus.h"

#include <deque>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

struct RecordedUbusCall {
    std::string path;
    std::string method;
    std::string parameters;
    int timeoutMs = 0;
};

class FakeUbus : public ubusInterface {
public:
    static constexpr int methodNotFound = 3;

    // Queues one answer; the last queued answer of a method repeats for later calls.
    void answer(const std::string& path, const std::string& method, const std::string& response, int status = 0)
    {
        replies[path + " " + method].push_back({status, response});
        objects.insert(path);
    }
    void fail(const std::string& path, const std::string& method, int status = 7) { answer(path, method, "", status); }

    int call(const std::string& path, const std::string& method, const std::string& parameters,
             std::string& response, int timeoutMs) override
    {
        calls.push_back({path, method, parameters, timeoutMs});
        response.clear();
        auto queue = replies.find(path + " " + method);
        if (queue == replies.end() || queue->second.empty())
            return methodNotFound;
        const Reply reply = queue->second.front();
        if (queue->second.size() > 1)
            queue->second.pop_front();
        response = reply.response;
        return reply.status;
    }
    int call(const std::string& path, const std::string& method, const std::string& parameters,
             int timeoutMs) override
    {
        std::string ignored;
        return call(path, method, parameters, ignored, timeoutMs);
    }
    bool exists(const std::string& path, const std::string&) override { return objects.count(path) != 0; }

    std::vector<std::string> methodsCalled() const
    {
        std::vector<std::string> names;
        for (const RecordedUbusCall& recorded : calls)
            names.push_back(recorded.path + " " + recorded.method);
        return names;
    }

    std::vector<RecordedUbusCall> calls;
    std::set<std::string> objects;

private:
    struct Reply {
        int status;
        std::string response;
    };
    std::map<std::string, std::deque<Reply>> replies;
};

// Collects every log line written while it lives (all levels enabled).
class CapturedLog {
public:
    CapturedLog()
    {
        for (LogChannel* channel : channels()) {
            saved.push_back({channel->stream, channel->enabled});
            channel->stream = &text;
            channel->enabled = true;
        }
    }
    ~CapturedLog()
    {
        for (size_t index = 0; index < channels().size(); ++index) {
            channels()[index]->stream = saved[index].stream;
            channels()[index]->enabled = saved[index].enabled;
        }
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string lines() const { return text.str(); }
    bool contains(const std::string& piece) const { return lines().find(piece) != std::string::npos; }

private:
    struct Saved {
        std::ostream* stream;
        bool enabled;
    };
    static std::vector<LogChannel*> channels() { return {&logDebug, &logInfo, &logWarning, &logError}; }

    std::ostringstream text;
    std::vector<Saved> saved;
};
