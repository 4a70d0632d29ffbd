#pragma once
// The bus as the platform layer uses it on the main thread's event loop: calls that answer later through a
// callback, so that any number of them can wait at once. Parameters and answers are JSON values, converted
// directly from and to the bus's blobmsg form.

#include "device/tarni/ubuswire/ubus_protocol.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class EventLoop;
class UbusRequests;

// The call's status; answer: the members of the last DATA answer as a JSON object (null when the call failed or no
// data came).
using UbusAnswer = std::function<void(ubuswire::Status status, const Json::Value& answer)>;
// The call's status; members: those of the last DATA answer in the bus's blobmsg form, checked as the JSON answer
// would be (null when the call failed or no data came).
using UbusMembersAnswer = std::function<void(ubuswire::Status status, const std::vector<std::uint8_t>* members)>;

class ubusAsyncInterface {
public:
    virtual ~ubusAsyncInterface() = default;

    // Calls method of the object at path with the members of `parameters` (a JSON object) as its data.
    virtual void call(const std::string& path, const std::string& method, const Json::Value& parameters, int timeoutMs,
                      UbusAnswer done) = 0;
    // The same call for a reader of the answer's own form, which needs no JSON tree. By default the JSON answer is
    // written back into that form.
    virtual void callForMembers(const std::string& path, const std::string& method, const Json::Value& parameters,
                                int timeoutMs, UbusMembersAnswer done);
    // True when an object with this path is on the bus (methods are not checked).
    virtual void exists(const std::string& path, std::function<void(bool)> done) = 0;
    // Ends every waiting call with a failure; later calls fail at once.
    virtual void shutdown() = 0;
    // True while a call starts without waiting: the connection to the bus stands, so starting a call only writes
    // a message to it (connecting waits for the bus's greeting). A client without a connection of its own always
    // can.
    virtual bool connected() const { return true; }
};

class ubusAsync : public ubusAsyncInterface {
public:
    // Connects at once unless `connectNow` is false: a daemon connects once its HTTP server runs (connect(), on
    // the loop), so that a failed start says only why it failed.
    ubusAsync(EventLoop& loop, const std::string& socketPath, bool connectNow = true);
    ~ubusAsync() override;
    ubusAsync(const ubusAsync&) = delete;
    ubusAsync& operator=(const ubusAsync&) = delete;

    void call(const std::string& path, const std::string& method, const Json::Value& parameters, int timeoutMs,
              UbusAnswer done) override;
    // Hands on the received members as they are, after the checks blobmsgToJson makes.
    void callForMembers(const std::string& path, const std::string& method, const Json::Value& parameters,
                        int timeoutMs, UbusMembersAnswer done) override;
    void exists(const std::string& path, std::function<void(bool)> done) override;
    void shutdown() override;
    // Connects when there is no connection yet; on the loop, as every other use of the client.
    void connect();
    bool connected() const override;

private:
    std::unique_ptr<UbusRequests> requests;
};
