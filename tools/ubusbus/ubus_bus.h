#pragma once
// The stand-in bus daemon's socket side: a unix stream socket, one poll loop, and UbusBusRouter for
// everything that is said on it. Single-threaded; only stop() may be called from another thread.

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "tools/ubusbus/ubus_bus_router.h"

class UbusBus {
public:
    UbusBus() = default;
    ~UbusBus();
    UbusBus(const UbusBus&) = delete;
    UbusBus& operator=(const UbusBus&) = delete;

    // Listens at socketPath, replacing a stale socket file there (but no other kind of file).
    bool listen(const std::string& socketPath);
    // Waits up to timeoutMs for activity and handles it; false once stopped or not listening.
    bool runOnce(int timeoutMs);
    // Runs until stop().
    void run();
    void stop();
    // Closes the listening socket and every connection, and removes the socket file.
    void close();

    // Connections beyond this number are closed as soon as they are accepted.
    static constexpr std::size_t maxClients = 256;

private:
    void acceptClients();
    void readFrom(int fd);
    void writeTo(int fd);
    void disconnect(int fd);

    std::string path;
    int listenFd = -1;
    int wakeRead = -1;
    int wakeWrite = -1;
    std::atomic<bool> stopping{false};
    std::map<int, std::uint32_t> connections; // socket to client id
    UbusBusRouter router;
};
