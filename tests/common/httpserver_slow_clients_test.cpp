// Clients that trickle their request cannot hold the server: 64 connections from 8 loopback addresses (8 each,
// the per-address share), half sending one more head line and half one more body byte (after
// `Content-Length: 60000`) at a steady pace, faster than the idle time-out. A fresh client from another address
// is answered throughout, and the server closes every trickling connection, with a 408, once its head deadline
// or the body's minimum rate is missed. The time the fresh client waits is measured by bench/slow_clients.

#include "common/httpserver.h"

#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "common/slow_clients.h"
#include "tests/common/open_endpoint_server.h"
#include "support/http_client.h"
#include "support/raw_http_client.h"
#include "support/test_api_server.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// One trickling connection: its head (or head and body) goes out one piece per `tick`.
class Trickler {
public:
    Trickler(std::uint16_t port, const std::string& source, bool inBody) : fd(connectToLoopback(port, 1, source))
    {
        const std::string head = inBody ? "POST /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\n"
                                          "Content-Length: 60000\r\n\r\n"
                                        : "GET /testapi/v0/Open HTTP/1.1\r\n";
        send(head);
        piece = inBody ? "x" : "X-Trickle: x\r\n";
    }
    ~Trickler()
    {
        if (fd >= 0)
            close(fd);
    }
    Trickler(const Trickler&) = delete;
    Trickler& operator=(const Trickler&) = delete;

    void tick()
    {
        if (!closed())
            send(piece);
    }

    // Reads what the server sent; true once it has closed its end.
    bool closed()
    {
        char buffer[256];
        while (!ended) {
            const ssize_t got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0)
                received.append(buffer, static_cast<std::size_t>(got));
            else
                ended = got == 0 || errno == ECONNRESET || errno == EPIPE;
            if (got <= 0)
                break;
        }
        return ended;
    }

    bool connected() const { return fd >= 0; }
    std::string received;

private:
    void send(const std::string& bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    int fd = -1;
    std::string piece;
    bool ended = false;
};

class HttpServerSlowClientsTest : public OpenEndpointServerTest {
protected:
    int freshClientStatus()
    {
        const std::string request = "GET /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        return parseHttpResponse(rawExchange(port, request, "127.0.0.10", 5).bytes).status;
    }

    // Waits (bounded) until the server holds `count` connections.
    bool serverHolds(unsigned count)
    {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (server->currentConnections() < count && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return server->currentConnections() >= count;
    }
};

TEST_F(HttpServerSlowClientsTest, TricklingClientsCannotLockOutAFreshOneAndAreClosed)
{
    std::vector<std::unique_ptr<Trickler>> tricklers;
    for (unsigned address = 2; address < 2 + httpConnectionLimit / httpConnectionsPerClient; ++address) {
        for (unsigned i = 0; i < httpConnectionsPerClient; ++i) {
            tricklers.push_back(std::make_unique<Trickler>(port, "127.0.0." + std::to_string(address), i % 2 == 1));
            ASSERT_TRUE(tricklers.back()->connected());
        }
    }
    ASSERT_TRUE(serverHolds(httpConnectionLimit));

    // One piece per trickler and one fresh request each round, until the server has closed every trickler.
    const auto pace = std::chrono::milliseconds(1000);
    const auto giveUp = std::chrono::steady_clock::now() + httpHeadDeadline + httpBodyGrace + std::chrono::seconds(20);
    std::size_t closedCount = 0;
    int rounds = 0;
    while (closedCount < tricklers.size() && std::chrono::steady_clock::now() < giveUp) {
        EXPECT_EQ(freshClientStatus(), 200) << "round " << rounds;
        closedCount = 0;
        for (const auto& trickler : tricklers) {
            trickler->tick();
            closedCount += trickler->closed() ? 1 : 0;
        }
        ++rounds;
        std::this_thread::sleep_for(pace);
    }
    EXPECT_EQ(closedCount, tricklers.size());
    std::size_t timedOut = 0;
    for (const auto& trickler : tricklers) {
        EXPECT_EQ(trickler->received.find("200 OK"), std::string::npos);
        timedOut += trickler->received.rfind("HTTP/1.1 408 Request Timeout\r\n", 0) == 0 ? 1 : 0;
    }
    // A 408 can be lost when the client's next piece meets the closed socket; most arrive.
    EXPECT_GT(timedOut, tricklers.size() / 2);
}

} // namespace
