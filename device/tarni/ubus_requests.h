#pragma once
// The client side of one bus connection, driven by an event loop: any number of look-ups and method calls may be
// outstanding at once, each told apart by its sequence number and ended by its answer, its time-out or the loss of
// the connection. Object ids are kept after the first look-up; a call to an id the bus no longer knows (the bus
// answers it itself, without naming an object) looks the path up again and is repeated once, so a service that
// re-published its object is still reached. A lost connection drops every kept id; the next request reconnects.
//
// Every completion runs on the loop thread, possibly before the starting call returns (a request that cannot
// be sent fails at once).

#include "device/loop/event_loop.h"
#include "device/tarni/ubuswire/ubus_protocol.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace ubuswire {
class Connection;
class Message;
} // namespace ubuswire

class UbusRequests {
public:
    // Takes the members of one DATA answer; false when they cannot be used (the call then fails with a parse
    // error).
    using DataSink = std::function<bool(const std::uint8_t* members, std::size_t size)>;
    // The call's final status.
    using Completion = std::function<void(ubuswire::Status status)>;

    // Connects at once unless `connectNow` is false; then the first connect() or call connects.
    UbusRequests(EventLoop& loop, std::string socketPath, bool connectNow = true);
    ~UbusRequests();
    UbusRequests(const UbusRequests&) = delete;
    UbusRequests& operator=(const UbusRequests&) = delete;

    // Calls method of the object at path with the given DATA members.
    void invoke(const std::string& path, const std::string& method, std::vector<std::uint8_t> members, int timeoutMs,
                DataSink onData, Completion done);
    // Asks the bus whether an object with this path exists (always asks).
    void lookup(const std::string& path, Completion done);

    // Fails every outstanding request with a connection failure and every later one at once.
    void shutdown();
    bool connected() const { return connection != nullptr; }

    // Time-out of a look-up, of connecting, and of a call given a time-out of 0 or less.
    static constexpr int lookupTimeoutMs = 2000;

    // Connects when there is no connection (on the loop, under its work lock), logging a failure at ERROR.
    void connect() { ensureConnected(false); }

private:
    struct Call;
    struct Outstanding;
    using LookupDone = std::function<void(ubuswire::Status status, std::uint32_t objectId)>;

    // Connects when there is no connection; `announce` logs a successful reconnection.
    bool ensureConnected(bool announce);
    // Drops the connection and the kept ids; every outstanding request fails with `status`.
    void connectionLost(ubuswire::Status status);
    void failAll(ubuswire::Status status);
    std::uint16_t nextSeq();
    void sendLookup(const std::string& path, const LookupDone& done);
    void startCall(const std::shared_ptr<Call>& call);
    void sendInvoke(const std::shared_ptr<Call>& call, std::uint32_t objectId, bool idFromCache);
    bool send(const std::vector<std::uint8_t>& frame, std::uint16_t seq, Outstanding request, int timeoutMs);
    void expire(std::uint16_t seq);
    void readAnswers();
    void dispatch(const ubuswire::Message& message, bool wellFormed);
    void finish(std::uint16_t seq, ubuswire::Status status, bool objectNamed);
    void finishCall(const std::shared_ptr<Call>& call, ubuswire::Status status);

    EventLoop& loop;
    std::string socketPath;
    std::unique_ptr<ubuswire::Connection> connection; // null while there is no bus connection
    std::map<std::uint16_t, Outstanding> outstanding; // by sequence number
    std::map<std::string, std::uint32_t> objectIds;   // kept look-up results, by path
    std::uint16_t seq = 0;
    bool shutDown = false;
};
