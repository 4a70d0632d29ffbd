#pragma once
// A small bus client that publishes objects on a ubus bus and answers their method calls, for test
// services and stand-ins. One host owns one bus connection and any number of objects.
//
// Typical use:
//     UbusObjectHost host;
//     host.connect(socketPath);
//     host.addObject("uci", {{"get", [](const Json::Value& arguments) {
//         return UbusReply{0, Json::Value(Json::objectValue)};
//     }}});
//     while (running) host.serveOnce(100);   // or serve() in a thread and stop() from another
//
// Answers:
// - status 0 and data: one DATA message with the data, then STATUS 0.
// - data that is a JSON object: its members are the answer's members (what a caller formats as JSON).
// - data that is any other JSON value (array, string, number, ...): sent as one member without a name,
//   which a caller cannot format as valid JSON (a "garbage" answer).
// - no data: STATUS only.
// - status ubusHostNoAnswer: nothing at all is sent; the caller times out (a hung service).
// - a handler that sleeps before it returns answers late (a slow service); while it sleeps the host
//   serves nothing else.
// - a method name the object lacks is answered with STATUS 3 (method not found).
// - a handler that throws is answered with STATUS 9 (unknown error).
// Raw methods return the exact bytes of the answer's DATA attribute payload (blobmsg members, possibly
// malformed on purpose); they are sent as DATA, then STATUS 0.
//
// Not thread-safe, except stop(), which may be called from any thread while serve() runs.

#include <json/value.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

using UbusReply = std::pair<int /*status*/, std::optional<Json::Value> /*data*/>;
using UbusMethod = std::function<UbusReply(const Json::Value& arguments)>;
using UbusRawMethod = std::function<std::string(const Json::Value& arguments)>;

// A status a handler returns to send no answer at all.
inline constexpr int ubusHostNoAnswer = -1;

namespace ubuswire {
class Connection;
class Message;
} // namespace ubuswire

class UbusObjectHost {
public:
    UbusObjectHost();
    ~UbusObjectHost();
    UbusObjectHost(const UbusObjectHost&) = delete;
    UbusObjectHost& operator=(const UbusObjectHost&) = delete;

    // Connects to the bus at socketPath and reads its greeting. Any earlier connection is closed first.
    bool connect(const std::string& socketPath, int timeoutMs = 2000);
    bool isConnected() const;
    // Closes the connection; the bus then removes every object of this host.
    void disconnect();

    // Publishes an object with its methods; false if not connected, the bus refuses (path in use) or
    // does not answer within timeoutMs.
    bool addObject(const std::string& path, std::map<std::string, UbusMethod> methods, int timeoutMs = 2000);
    // Adds (or replaces) a raw method of an object already published by this host.
    bool addRawMethod(const std::string& path, const std::string& method, UbusRawMethod handler);
    // Withdraws an object published by this host.
    bool removeObject(const std::string& path, int timeoutMs = 2000);

    // Waits up to timeoutMs for calls and answers every call that has arrived; false once the
    // connection is closed (by the bus or after a malformed message).
    bool serveOnce(int timeoutMs);
    // Serves until stop() is called or the connection closes.
    void serve();
    // Makes serve() return within about 100 ms; cleared by connect().
    void stop();

    // The object id the bus gave to a published path (0 if unknown).
    std::uint32_t objectId(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    std::atomic<bool> stopRequested{false};
};
