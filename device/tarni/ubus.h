#pragma once
// The ubus client of deviceEndpoint: calls methods of objects on the bus with JSON text parameters and
// returns the answers as JSON text. It speaks the bus's wire protocol over the bus's unix socket.

#include <memory>
#include <string>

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

class EventLoop;
class UbusRequests;

// Waits for each answer: serves callers that may block, such as tools and the benchmarks' plain bridge.
class ubus : public ubusInterface {
public:
    explicit ubus(const std::string& socketPath = defaultUbusSocketPath);
    ~ubus() override;
    ubus(const ubus&) = delete;
    ubus& operator=(const ubus&) = delete;

    int call(const std::string& path, const std::string& method, const std::string& parameters, std::string& response,
             int timeoutMs) override;
    int call(const std::string& path, const std::string& method, const std::string& parameters, int timeoutMs) override;
    bool exists(const std::string& path, const std::string& method) override;

private:
    // Reads what came while no call waited: late answers, and the end of a connection the bus closed, which the
    // next request then replaces.
    void catchUp();
    // Runs the private loop until `finished` is set by a completion (every request ends by its time-out).
    void waitFor(const bool& finished);

    std::unique_ptr<EventLoop> loop;
    std::unique_ptr<UbusRequests> requests;
};
