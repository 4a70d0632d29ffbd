/*
 * Runs one client connection to the bus daemon on a non-blocking unix stream socket. open connects
 * and reads the HELLO, whose peer field becomes the client id. send writes a whole frame, waiting
 * for POLLOUT when the socket is full. receive cuts frames off the inbox with checkFrame and calls
 * fillInbox to read more until the deadline. A socket failure, end of stream or invalid frame
 * calls shut, which closes the descriptor and drops the buffered bytes, so usable() turns false
 * and receive returns closed from then on.
 */
#include "device/tarni/ubuswire/ubus_connection.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ubuswire {
namespace {

constexpr std::size_t readChunk = 64 * 1024;

// Turns a deadline into a poll timeout: 0 once it has passed, and at most one hour so that the
// count fits an int; a longer wait goes round the loop in waitFor.
int remainingMs(Clock::time_point deadline)
{
    // Rounded up, so that a wait never ends before its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    return left > 60 * 60 * 1000 ? 60 * 60 * 1000 : static_cast<int>(left);
}

// Waits for the events on fd until the deadline; false on time-out. revents receives what happened;
// a failing poll is reported as POLLNVAL, which the callers treat as a lost connection.
bool waitFor(int fd, short events, Clock::time_point deadline, short& revents)
{
    for (;;) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, remainingMs(deadline));
        if (ready > 0) {
            revents = entry.revents;
            return true;
        }
        // poll may return 0 before the deadline when the timeout was capped at one hour; that case
        // polls again.
        if (ready == 0 && Clock::now() >= deadline) {
            return false;
        }
        if (ready == 0) {
            continue;
        }
        if (errno != EINTR) {
            revents = POLLNVAL;
            return true;
        }
    }
}

} // namespace

// A zero or negative timeout gives a deadline of now, so waits against it end at once.
Clock::time_point deadlineAfter(int milliseconds)
{
    return Clock::now() + std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0);
}

std::unique_ptr<Connection> Connection::open(const std::string& socketPath, int timeoutMs, int& error)
{
    error = 0;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path of sizeof sun_path bytes or more is
    // refused.
    if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
        error = ENAMETOOLONG;
        return nullptr;
    }
    // Copies the NUL terminator along with the path.
    std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        error = errno;
        return nullptr;
    }
    // Owned at once, so the early returns below close the socket through the destructor.
    std::unique_ptr<Connection> connection(new Connection(fd));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        error = errno;
        return nullptr;
    }
    Message hello;
    bool wellFormed = false;
    // error stays 0 on this path, which tells a protocol failure from a failing socket call; a
    // peer id of 0 or 1 is refused.
    if (connection->receive(hello, wellFormed, deadlineAfter(timeoutMs)) != Result::message || !wellFormed ||
        hello.type() != MessageType::hello || hello.header().peer <= 1) {
        return nullptr;
    }
    connection->id = hello.header().peer;
    return connection;
}

Connection::~Connection()
{
    shut();
}

// Can be called more than once; clearing the inbox keeps receive and pending from seeing bytes of
// a dead stream.
void Connection::shut()
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
    inbox.clear();
}

// Returns message once every byte is written; an empty frame returns message without touching the
// socket. MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE.
Connection::Result Connection::send(const std::vector<std::uint8_t>& frame, Clock::time_point deadline)
{
    std::size_t sent = 0;
    while (sent < frame.size()) {
        if (fd < 0) {
            return Result::closed;
        }
        const ssize_t written = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            short revents = 0;
            if (!waitFor(fd, POLLOUT, deadline, revents)) {
                // A half-sent message would leave the stream out of step; give the connection up.
                if (sent > 0) {
                    shut();
                }
                return Result::timeout;
            }
            if ((revents & (POLLERR | POLLNVAL)) != 0) {
                shut();
                return Result::closed;
            }
            continue;
        }
        // A zero-byte write or any other errno, such as EPIPE, ends the connection.
        shut();
        return Result::closed;
    }
    return Result::message;
}

// Appends one recv's worth to the inbox and returns true as soon as any bytes arrived; false with
// failure set otherwise.
bool Connection::fillInbox(Clock::time_point deadline, Result& failure)
{
    if (!readBuffer) {
        readBuffer = std::make_unique<std::uint8_t[]>(readChunk);
    }
    for (;;) {
        // Read first and wait only when nothing is there: an event loop calls this once the socket is readable.
        const ssize_t received = ::recv(fd, readBuffer.get(), readChunk, MSG_DONTWAIT);
        if (received > 0) {
            // A read that fills the whole 64 KiB chunk suggests the socket may hold more; pending
            // uses this.
            lastReadFilled = static_cast<std::size_t>(received) == readChunk;
            inbox.insert(inbox.end(), readBuffer.get(), readBuffer.get() + received);
            return true;
        }
        // recv returning 0 means the bus closed its end.
        if (received == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
            shut();
            failure = Result::closed;
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if (Clock::now() >= deadline) {
            failure = Result::timeout; // nothing more there, and no time to wait for it
            return false;
        }
        short revents = 0;
        if (!waitFor(fd, POLLIN, deadline, revents)) {
            failure = Result::timeout;
            return false;
        }
        // POLLHUP or POLLERR lead back to recv, which then returns 0 or an error and closes the
        // connection.
        if ((revents & POLLNVAL) != 0) {
            shut();
            failure = Result::closed;
            return false;
        }
    }
}

bool Connection::pending() const
{
    if (fd < 0) {
        return false;
    }
    std::size_t frameSize = 0;
    // An invalid frame also counts as pending, so the next receive reports badFrame without
    // waiting.
    return lastReadFilled || checkFrame(inbox.data(), inbox.size(), frameSize) != FrameState::incomplete;
}

Connection::Result Connection::receive(Message& message, bool& wellFormed, Clock::time_point deadline)
{
    for (;;) {
        if (fd < 0) {
            return Result::closed;
        }
        std::size_t frameSize = 0;
        // The buffer is checked before any read, so frames already buffered are handed out without
        // touching the socket.
        const FrameState state = checkFrame(inbox.data(), inbox.size(), frameSize);
        if (state == FrameState::invalid) {
            shut();
            return Result::badFrame;
        }
        if (state == FrameState::complete) {
            // The frame is copied out before it is erased, leaving any following bytes in the
            // inbox for the next call.
            std::vector<std::uint8_t> frame(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(frameSize));
            inbox.erase(inbox.begin(), inbox.begin() + static_cast<std::ptrdiff_t>(frameSize));
            // Result::message is returned even when the body or version is bad; only wellFormed
            // tells them apart.
            wellFormed = message.parse(std::move(frame)) && message.header().version == 0;
            return Result::message;
        }
        Result failure = Result::timeout;
        if (!fillInbox(deadline, failure)) {
            return failure;
        }
    }
}

} // namespace ubuswire
