#pragma once
// The ubus client of deviceEndpoint: calls methods of objects on the bus with JSON text parameters and
// returns the answers as JSON text. It speaks the bus's wire protocol over the bus's unix socket.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The platform's standard socket path of the bus daemon, and the one used by older platforms; the
// client tries the older one when the standard one does not exist.
inline constexpr const char* defaultUbusSocketPath = "/var/run/ubus/ubus.sock";
inline constexpr const char* legacyUbusSocketPath = "/var/run/ubus.sock";

class ubusInterface {
public:
    virtual ~ubusInterface() = default;

    // Calls method of the object at path with parameters (JSON object text); response receives the
    // last answer as JSON text. Returns 0 on success, otherwise the bus's status code.
    virtual int call(const std::string& path, const std::string& method, const std::string& parameters,
                     std::string& response, int timeoutMs) = 0;
    // The same, discarding the answer.
    virtual int call(const std::string& path, const std::string& method, const std::string& parameters,
                     int timeoutMs) = 0;
    // True when an object with this path is on the bus (the method is not checked).
    virtual bool exists(const std::string& path, const std::string& method) = 0;
};

namespace ubuswire {
class Connection;
class Message;
}

class ubus : public ubusInterface {
public:
    explicit ubus(const std::string& socketPath = defaultUbusSocketPath);
    ~ubus() override;
    ubus(const ubus&) = delete;
    ubus& operator=(const ubus&) = delete;

    int call(const std::string& path, const std::string& method, const std::string& parameters,
             std::string& response, int timeoutMs) override;
    int call(const std::string& path, const std::string& method, const std::string& parameters,
             int timeoutMs) override;
    bool exists(const std::string& path, const std::string& method) override;

    // Time-out of an object look-up, of connecting, and of a call given a time-out of 0 or less.
    static constexpr int defaultTimeoutMs = 2000;

private:
    bool connectBus(std::string& error);
    bool ensureConnected();
    void dropConnection();
    int lookupId(const std::string& path, std::uint32_t& objectId);
    int invoke(std::uint32_t objectId, const std::string& method, std::string& response, int timeoutMs);
    int exchange(const std::vector<std::uint8_t>& request, std::uint16_t requestSeq, std::uint32_t peer,
                 int timeoutMs, const std::function<int(const ubuswire::Message&)>& onData);
    std::uint16_t nextSeq();

    std::string socketPath;
    std::unique_ptr<ubuswire::Connection> connection; // null while there is no bus connection
    std::vector<std::uint8_t> requestData;      // the request's DATA members, rebuilt by every call
    std::uint16_t seq = 0;
};
