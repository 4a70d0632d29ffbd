#pragma once
// One client connection to the bus daemon over its unix stream socket, with deadlines on every
// wait. Incoming bytes are framed and checked before a message is handed out.

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/tarni/ubuswire/ubus_message.h"

namespace ubuswire {

using Clock = std::chrono::steady_clock;

Clock::time_point deadlineAfter(int milliseconds);

class Connection {
public:
    enum class Result {
        message,  // a whole message was read (see its validity flag)
        timeout,  // the deadline passed
        closed,   // the bus closed the connection or a socket call failed
        badFrame, // a length out of bounds: the stream cannot be followed any further
    };

    // Connects to socketPath and reads the bus's HELLO, which gives this client its id. Null on
    // failure; error then holds the errno of the failing socket call, or 0 when the bus answered
    // with anything but a proper HELLO in time.
    static std::unique_ptr<Connection> open(const std::string& socketPath, int timeoutMs, int& error);

    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    std::uint32_t clientId() const { return id; }
    // False after the bus closed the connection, a socket error or a bad frame.
    bool usable() const { return fd >= 0; }
    // The socket, for waiting on it in an event loop (-1 once unusable).
    int descriptor() const { return fd; }

    Result send(const std::vector<std::uint8_t>& frame, Clock::time_point deadline);
    // Reads the next message. wellFormed is false when its body is not a sequence of whole
    // attributes or its version is not 0; the header is still valid then.
    Result receive(Message& message, bool& wellFormed, Clock::time_point deadline);
    // True when another receive may have something without waiting: a whole (or broken) frame is buffered, or the
    // last read filled its buffer and the socket may hold more. An event loop reads on only while this holds, and
    // waits for the socket otherwise, instead of reading once more to learn that nothing is there.
    bool pending() const;

private:
    explicit Connection(int socketFd) : fd(socketFd) {}
    bool fillInbox(Clock::time_point deadline, Result& failure);
    void shut();

    int fd = -1;
    std::uint32_t id = 0;
    std::vector<std::uint8_t> inbox;
    std::unique_ptr<std::uint8_t[]> readBuffer; // one read's worth, allocated at the first read
    bool lastReadFilled = false;                // the last read took a whole buffer's worth
};

} // namespace ubuswire
