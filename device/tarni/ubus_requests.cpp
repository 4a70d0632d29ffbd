#include "device/tarni/ubus_requests.h"

#include "common/logging.h"
#include "device/tarni/ubus.h"
#include "device/tarni/ubuswire/blobmsg_json.h"
#include "device/tarni/ubuswire/mask_secrets.h"
#include "device/tarni/ubuswire/ubus_connection.h"
#include "device/tarni/ubuswire/ubus_message.h"

#include <json/writer.h>

#include <cerrno>
#include <system_error>

using ubuswire::Attribute;
using ubuswire::Connection;
using ubuswire::Message;
using ubuswire::MessageBuilder;
using ubuswire::MessageType;
using ubuswire::Status;

namespace {

// Messages read at most in one go, so that a flood of answers cannot hold the loop.
constexpr int maxMessagesPerRead = 256;

// Every line about a call carries the function name "call", whichever step of the call writes it.
#define LOG_CALL(channel, word, ...)                                                                   \
    do {                                                                                               \
        if ((channel).enabled)                                                                         \
            (channel).write(word, __FILE__, __LINE__, "call", std::vector<LogPrintable>{__VA_ARGS__}); \
    } while (false)

int effectiveTimeout(int timeoutMs)
{
    return timeoutMs > 0 ? timeoutMs : UbusRequests::lookupTimeoutMs;
}

// DATA members as compact JSON text with the Wi-Fi keys masked; only built for lines that are written.
std::string membersForLog(const std::vector<std::uint8_t>& members)
{
    Json::Value object;
    if (!ubuswire::blobmsgToJson(members.data(), members.size(), object))
        return "(not readable)";
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return ubuswire::maskSecrets(Json::writeString(builder, object));
}

} // namespace

// One method call from start to end: it may be looked up and sent twice when its kept object id turned out stale.
struct UbusRequests::Call {
    std::string path;
    std::string method;
    std::vector<std::uint8_t> members;
    int timeoutMs = 0;
    DataSink onData;
    Completion done;
    std::vector<std::uint8_t> lastAnswer; // kept for the DEBUG line only
};

struct UbusRequests::Outstanding {
    std::uint32_t peer = 0; // the header peer its answers carry: 0 for look-ups, the object id for calls
    EventLoop::TimerId timer = 0;
    LookupDone lookupDone;      // look-ups
    std::uint32_t foundId = 0;  // look-ups: the id of the last DATA
    bool found = false;         // look-ups
    std::shared_ptr<Call> call; // calls
    bool idFromCache = false;   // calls
    bool dataFailed = false;    // calls: an answer the sink refused
};

UbusRequests::UbusRequests(EventLoop& eventLoop, std::string path, bool connectNow)
    : loop(eventLoop), socketPath(std::move(path))
{
    if (connectNow)
        ensureConnected(false);
}

UbusRequests::~UbusRequests()
{
    for (const auto& entry : outstanding)
        loop.cancel(entry.second.timer);
    if (connection)
        loop.unwatch(connection->descriptor());
}

bool UbusRequests::ensureConnected(bool announce)
{
    if (connection)
        return true;
    if (shutDown)
        return false;
    int code = 0;
    connection = Connection::open(socketPath, lookupTimeoutMs, code);
    if (!connection && code == ENOENT && socketPath == defaultUbusSocketPath)
        connection = Connection::open(legacyUbusSocketPath, lookupTimeoutMs, code);
    std::string error;
    if (!connection) {
        error = code != 0 ? std::generic_category().message(code) : "no greeting from the bus";
    } else if (!loop.watch(
                   connection->descriptor(), [this] { readAnswers(); }, true)) {
        // The answers may also be read by the thread that sent a request while it waits a moment
        // (EventLoop::runOrPost); a connection the loop cannot wait on is of no use.
        error = std::generic_category().message(errno);
        connection.reset();
    }
    if (!error.empty()) {
        LOG_ERROR({"event", "Connecting to ubus"}, {"socket", socketPath}, {"error", error});
        return false;
    }
    if (announce)
        LOG_INFO({"event", "Reconnected to ubus"}, {"socket", socketPath});
    return true;
}

void UbusRequests::connectionLost(Status status)
{
    if (connection) {
        loop.unwatch(connection->descriptor());
        connection.reset();
    }
    objectIds.clear();
    failAll(status);
}

void UbusRequests::failAll(Status status)
{
    std::map<std::uint16_t, Outstanding> failed;
    failed.swap(outstanding);
    for (auto& entry : failed) {
        loop.cancel(entry.second.timer);
        if (entry.second.call)
            finishCall(entry.second.call, status);
        else
            entry.second.lookupDone(status, 0);
    }
}

void UbusRequests::shutdown()
{
    shutDown = true;
    connectionLost(Status::connectionFailed);
}

std::uint16_t UbusRequests::nextSeq()
{
    do
        ++seq;
    while (outstanding.count(seq) != 0);
    return seq;
}

bool UbusRequests::send(const std::vector<std::uint8_t>& frame, std::uint16_t requestSeq, Outstanding request,
                        int timeoutMs)
{
    if (frame.empty())
        return false; // beyond the message size limit
    const int timeout = effectiveTimeout(timeoutMs);
    // The request is on record before it is sent: sending is the last step of a call started in place, and its
    // answer may already be waiting when the loop next looks.
    const EventLoop::TimerId timer =
        loop.after(std::chrono::milliseconds(timeout), [this, requestSeq] { expire(requestSeq); });
    request.timer = timer;
    outstanding.emplace(requestSeq, std::move(request));
    if (connection->send(frame, ubuswire::deadlineAfter(timeout)) != Connection::Result::message) {
        loop.cancel(timer);
        outstanding.erase(requestSeq);
        if (!connection->usable())
            connectionLost(Status::connectionFailed);
        return false;
    }
    return true;
}

void UbusRequests::sendLookup(const std::string& path, const LookupDone& done)
{
    if (!ensureConnected(true)) {
        done(Status::connectionFailed, 0);
        return;
    }
    const std::uint16_t requestSeq = nextSeq();
    const auto frame = MessageBuilder(MessageType::lookup, requestSeq, 0).putString(Attribute::objPath, path).finish();
    Outstanding request;
    request.lookupDone = done;
    if (!send(frame, requestSeq, std::move(request), lookupTimeoutMs))
        done(frame.empty() ? Status::invalidArgument : Status::connectionFailed, 0);
}

void UbusRequests::lookup(const std::string& path, Completion done)
{
    sendLookup(path, [done = std::move(done)](Status status, std::uint32_t) { done(status); });
}

void UbusRequests::invoke(const std::string& path, const std::string& method, std::vector<std::uint8_t> members,
                          int timeoutMs, DataSink onData, Completion done)
{
    auto call = std::make_shared<Call>();
    call->path = path;
    call->method = method;
    call->members = std::move(members);
    call->timeoutMs = timeoutMs;
    call->onData = std::move(onData);
    call->done = std::move(done);
    startCall(call);
}

void UbusRequests::startCall(const std::shared_ptr<Call>& call)
{
    const auto known = objectIds.find(call->path);
    if (known != objectIds.end() && connection) {
        sendInvoke(call, known->second, true);
        return;
    }
    sendLookup(call->path, [this, call](Status status, std::uint32_t objectId) {
        if (status != Status::ok) {
            LOG_CALL(logError, "ERROR", {"event", "Ubus looking up id"}, {"path", call->path},
                     {"status", static_cast<int>(status)});
            call->done(status);
            return;
        }
        objectIds[call->path] = objectId;
        sendInvoke(call, objectId, false);
    });
}

void UbusRequests::sendInvoke(const std::shared_ptr<Call>& call, std::uint32_t objectId, bool idFromCache)
{
    if (logDebug.enabled) {
        const std::string parameter = membersForLog(call->members);
        LOG_CALL(logDebug, "DEBUG", {"event", "Ubus call"}, {"path", call->path}, {"method", call->method},
                 {"parameter", parameter});
    }
    const std::uint16_t requestSeq = nextSeq();
    const auto frame = MessageBuilder(MessageType::invoke, requestSeq, objectId)
                           .putInt32(Attribute::objId, objectId)
                           .putString(Attribute::method, call->method)
                           .putNested(Attribute::data, call->members)
                           .finish();
    Outstanding request;
    request.peer = objectId;
    request.call = call;
    request.idFromCache = idFromCache;
    if (!send(frame, requestSeq, std::move(request), call->timeoutMs))
        finishCall(call, frame.empty() ? Status::invalidArgument : Status::connectionFailed);
}

void UbusRequests::expire(std::uint16_t requestSeq)
{
    const auto found = outstanding.find(requestSeq);
    if (found == outstanding.end())
        return;
    found->second.timer = 0;
    finish(requestSeq, Status::timeout, true);
}

void UbusRequests::readAnswers()
{
    for (int count = 0; count < maxMessagesPerRead && connection; ++count) {
        Message message;
        bool wellFormed = false;
        switch (connection->receive(message, wellFormed, ubuswire::Clock::now())) {
        case Connection::Result::timeout:
            return;
        case Connection::Result::closed:
            connectionLost(Status::connectionFailed);
            return;
        case Connection::Result::badFrame:
            connectionLost(Status::parseError);
            return;
        case Connection::Result::message:
            dispatch(message, wellFormed);
            break;
        }
        // What the socket holds once the bytes read so far are used up is waited for by the loop, not read for.
        if (connection && !connection->pending())
            return;
    }
}

void UbusRequests::dispatch(const Message& message, bool wellFormed)
{
    const auto found = outstanding.find(message.header().seq);
    // Late answers of requests that timed out, and anything not addressed to a request of ours, are dropped.
    if (found == outstanding.end() || found->second.peer != message.header().peer)
        return;
    Outstanding& request = found->second;
    if (!wellFormed) {
        finish(found->first, Status::parseError, true);
        return;
    }
    if (message.type() == MessageType::status) {
        const auto status = message.int32(Attribute::status);
        finish(found->first, status ? ubuswire::statusFromWire(*status) : Status::parseError,
               message.has(Attribute::objId));
        return;
    }
    if (message.type() != MessageType::data)
        return;
    if (!request.call) {
        if (const auto id = message.int32(Attribute::objId)) {
            request.foundId = *id;
            request.found = true;
        }
        return;
    }
    const auto members = message.nested(Attribute::data);
    if (!members) {
        LOG_CALL(logError, "ERROR", {"event", "Receiving ubus answer"});
        return;
    }
    if (!request.call->onData(members->first, members->second))
        request.dataFailed = true;
    else if (logDebug.enabled)
        request.call->lastAnswer.assign(members->first, members->first + members->second);
}

void UbusRequests::finish(std::uint16_t requestSeq, Status status, bool objectNamed)
{
    const auto found = outstanding.find(requestSeq);
    Outstanding request = std::move(found->second);
    outstanding.erase(found);
    loop.cancel(request.timer);
    if (!request.call) {
        // A look-up may succeed without naming any object (one the caller may not see): not found.
        if (status == Status::ok && !request.found)
            status = Status::notFound;
        request.lookupDone(status, request.foundId);
        return;
    }
    // The bus itself answers a call to an id it does not know, without naming an object: the kept id is stale.
    if (status == Status::notFound && !objectNamed && request.idFromCache) {
        objectIds.erase(request.call->path);
        startCall(request.call);
        return;
    }
    finishCall(request.call, request.dataFailed && status == Status::ok ? Status::parseError : status);
}

void UbusRequests::finishCall(const std::shared_ptr<Call>& call, Status status)
{
    if (status == Status::ok) {
        if (logDebug.enabled) {
            const std::string response = membersForLog(call->lastAnswer);
            LOG_CALL(logDebug, "DEBUG", {"event", "Ubus call"}, {"path", call->path}, {"method", call->method},
                     {"response", response});
        }
    } else if (logError.enabled) {
        const std::string parameter = membersForLog(call->members);
        LOG_CALL(logError, "ERROR", {"event", "Ubus invoke"}, {"path", call->path}, {"method", call->method},
                 {"parameter", parameter}, {"status", static_cast<int>(status)});
    }
    call->done(status);
}
