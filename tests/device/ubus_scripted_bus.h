#pragma once
// A bus that follows a script written by the test, to see the client's exact bytes and to hand it
// answers no real bus would send. The script runs in a thread of its own on the accepted
// connections; every wait is bounded.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ubustest {

class ScriptedPeer {
public:
    explicit ScriptedPeer(int socketFd) : fd(socketFd) {}
    ~ScriptedPeer()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    bool valid() const { return fd >= 0; }
    void send(const std::vector<std::uint8_t>& bytes) const
    {
        if (fd >= 0) {
            [[maybe_unused]] const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        }
    }
    // One whole message from the client; empty on end of stream or after five seconds.
    std::vector<std::uint8_t> receiveFrame() const
    {
        std::vector<std::uint8_t> frame;
        if (!readExactly(frame, 12)) {
            return {};
        }
        const std::size_t length =
            (static_cast<std::size_t>(frame[9]) << 16) | (static_cast<std::size_t>(frame[10]) << 8) | frame[11];
        if (length < 4 || !readExactly(frame, length - 4)) {
            return {};
        }
        return frame;
    }
    void close()
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

private:
    bool readExactly(std::vector<std::uint8_t>& into, std::size_t count) const
    {
        while (count > 0) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 5000) <= 0) {
                return false;
            }
            std::uint8_t buffer[4096];
            const ssize_t received = ::recv(fd, buffer, count < sizeof buffer ? count : sizeof buffer, 0);
            if (received <= 0) {
                return false;
            }
            into.insert(into.end(), buffer, buffer + received);
            count -= static_cast<std::size_t>(received);
        }
        return true;
    }

    int fd;
};

class ScriptedBus {
public:
    using Script = std::function<void(ScriptedBus&)>;

    ScriptedBus(const std::string& socketPath, Script script)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
        listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (::bind(listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listenFd, 8) == 0) {
            thread = std::thread([this, script] { script(*this); });
        }
    }
    ~ScriptedBus()
    {
        join();
        ::close(listenFd);
    }
    ScriptedBus(const ScriptedBus&) = delete;
    ScriptedBus& operator=(const ScriptedBus&) = delete;

    // The next connection, within five seconds.
    int acceptFd() const
    {
        pollfd entry{listenFd, POLLIN, 0};
        if (::poll(&entry, 1, 5000) <= 0) {
            return -1;
        }
        return ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    void join()
    {
        if (thread.joinable()) {
            thread.join();
        }
    }

private:
    int listenFd = -1;
    std::thread thread;
};

} // namespace ubustest
