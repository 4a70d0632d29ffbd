#pragma once
// A scripted ubus client for the platform layer's tests: answers per object and method, records every call.

#include "common/log_burst_limiter.h"
#include "common/logging.h"
#include "support/json_text.h"
#include "support/sync_layer.h"

#include <deque>
#include <functional>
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

class FakeUbus : public ubusAsyncInterface {
public:
    // Queues one answer (JSON text, or "" for none); the last queued answer of a method repeats for later calls.
    void answer(const std::string& path, const std::string& method, const std::string& response,
                ubuswire::Status status = ubuswire::Status::ok)
    {
        replies[path + " " + method].push_back({status, response});
        objects.insert(path);
    }
    void fail(const std::string& path, const std::string& method, ubuswire::Status status = ubuswire::Status::timeout)
    {
        answer(path, method, "", status);
    }

    // Answers at once, as the client does with an answer it converts from the bus's form: text that is no JSON
    // fails the call as a parse error.
    void call(const std::string& path, const std::string& method, const Json::Value& parameters, int timeoutMs,
              UbusAnswer done) override
    {
        calls.push_back({path, method, compactJson(parameters), timeoutMs});
        auto queue = replies.find(path + " " + method);
        if (queue == replies.end() || queue->second.empty()) {
            done(ubuswire::Status::methodNotFound, Json::Value());
            return;
        }
        const Reply reply = queue->second.front();
        if (queue->second.size() > 1)
            queue->second.pop_front();
        Json::Value answer;
        const bool ok = reply.status == ubuswire::Status::ok;
        if (ok && !reply.response.empty() && !parseJsonObject(reply.response, answer)) {
            done(ubuswire::Status::parseError, Json::Value());
            return;
        }
        done(reply.status, ok ? answer : Json::Value());
    }
    void exists(const std::string& path, std::function<void(bool)> done) override { done(objects.count(path) != 0); }
    void shutdown() override {}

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
        ubuswire::Status status;
        std::string response;
    };
    std::map<std::string, std::deque<Reply>> replies;
};

// Collects every log line written while it lives (all levels enabled).
class CapturedLog {
public:
    // Starts with fresh burst counts: lines that earlier tests wrote from the same places do not count.
    CapturedLog()
    {
        logBurstLimiter().reset();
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
