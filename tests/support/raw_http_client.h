#pragma once
// One request sent on a raw loopback socket; reading the answer or leaving without it is up to the test.

#include <cstdint>
#include <string>

// A TCP socket from the loopback address `source` to the loopback port, with send and receive time-outs (-1 when
// it cannot connect).
int connectToLoopback(std::uint16_t port, int timeoutSeconds, const std::string& source = "127.0.0.1");

// Everything the server sends on the socket until it closes the connection or the receive time-out passes.
std::string receiveUntilClosed(int fd);

class RawHttpClient {
public:
    RawHttpClient(std::uint16_t port, const std::string& path);
    ~RawHttpClient() { disconnect(); }
    RawHttpClient(const RawHttpClient&) = delete;
    RawHttpClient& operator=(const RawHttpClient&) = delete;

    void disconnect();
    // Everything the server sends until it closes the connection or stays silent for five seconds.
    std::string answer();

    bool sent = false;

private:
    int fd = -1;
};
