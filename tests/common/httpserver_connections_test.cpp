// Connection bounds of the HTTP server: clients that connect and stay silent fill the connection slots only up
// to the limit; a newcomer then takes the slot of the one that has waited longest, and every silent one is
// closed once its head deadline has passed. One client address gets only its own share of the slots, so it
// cannot lock out the others.

#include "common/httpserver.h"

#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "common/slow_clients.h"
#include "tests/common/open_endpoint_server.h"
#include "support/http_client.h"
#include "support/test_api_server.h"
#include "support/raw_http_client.h"
#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A loopback client socket with a one-second receive time-out; closed when it goes out of scope.
class SilentClient {
public:
    explicit SilentClient(std::uint16_t port, const std::string& source = "127.0.0.1")
        : fd(connectToLoopback(port, 1, source))
    {
        connected = fd >= 0;
    }
    ~SilentClient()
    {
        if (fd >= 0)
            close(fd);
    }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;

    // True when the server has closed its end (end of file or reset); false while it keeps the connection open.
    // Reads what the server sent before it closed.
    bool closedByServer()
    {
        char buffer[256];
        ssize_t got = 0;
        while ((got = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            received.append(buffer, static_cast<std::size_t>(got));
        return got == 0 || (got < 0 && errno == ECONNRESET);
    }

    bool send(const std::string& bytes)
    {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Everything the server sends until it closes the connection (or a second of silence).
    std::string answer() { return receiveUntilClosed(fd); }

    bool connected = false;
    std::string received;

private:
    int fd = -1;
};

class HttpServerConnectionsTest : public OpenEndpointServerTest {
protected:
    int openStatus(const std::string& source = "127.0.0.1")
    {
        const std::string request = "GET /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
        return parseHttpResponse(rawExchange(port, request, source).bytes).status;
    }

    // `perAddress` silent connections from each of `addresses` loopback addresses 127.0.0.10 onwards.
    std::vector<std::unique_ptr<SilentClient>> silentClients(unsigned addresses, unsigned perAddress)
    {
        std::vector<std::unique_ptr<SilentClient>> silent;
        for (unsigned address = 0; address < addresses; ++address) {
            for (unsigned i = 0; i < perAddress; ++i) {
                silent.push_back(std::make_unique<SilentClient>(port, "127.0.0." + std::to_string(10 + address)));
                EXPECT_TRUE(silent.back()->connected);
            }
        }
        EXPECT_TRUE(waitUntil([this, &silent] { return server->currentConnections() == silent.size(); }))
            << "the server did not accept them all";
        return silent;
    }
};

TEST_F(HttpServerConnectionsTest, SilentClientsCannotKeepAFreshClientOut)
{
    static_assert(httpConnectionLimit % httpConnectionsPerClient == 0, "the clients fill the slots exactly");
    const auto silent = silentClients(httpConnectionLimit / httpConnectionsPerClient, httpConnectionsPerClient);
    // Every slot is taken: a newcomer gets the slot of the connection that has waited longest.
    EXPECT_EQ(openStatus("127.0.0.99"), 200);

    // Past the head deadline the server closes every silent connection, at the latest when it next runs (here for
    // the fresh client's requests), with a 408.
    const auto giveUp = std::chrono::steady_clock::now() + httpHeadDeadline + std::chrono::seconds(10);
    unsigned closedCount = 0;
    while (closedCount < httpConnectionLimit && std::chrono::steady_clock::now() < giveUp) {
        EXPECT_EQ(openStatus("127.0.0.99"), 200);
        closedCount = 0;
        for (const auto& client : silent)
            closedCount += client->closedByServer() ? 1 : 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(closedCount, httpConnectionLimit);
    for (const auto& client : silent)
        EXPECT_EQ(client->received.substr(0, 12), "HTTP/1.1 408");
}

TEST_F(HttpServerConnectionsTest, OneAddressHoldingItsShareDoesNotLockOutAnother)
{
    const auto silent = silentClients(1, httpConnectionsPerClient);
    EXPECT_EQ(openStatus("127.0.0.10"), 0); // its own share is used up
    EXPECT_EQ(openStatus("127.0.0.2"), 200);
    EXPECT_EQ(openStatus("127.0.0.1"), 200);
    for (const auto& client : silent)
        EXPECT_FALSE(client->closedByServer());
}

struct PacedHeadCase {
    std::chrono::milliseconds pause; // between the four pieces of the head
    const char* statusLine;
};

// The idle time-out counts silence, but the head as a whole has its deadline: a head sent in pieces is served
// when it is complete in time, and answered 408 when it is complete only after its deadline.
TEST_F(HttpServerConnectionsTest, AHeadInPiecesIsServedOnlyWithinItsDeadline)
{
    const auto deadline = std::chrono::duration_cast<std::chrono::milliseconds>(httpHeadDeadline);
    const PacedHeadCase cases[] = {{deadline / 6, "HTTP/1.1 200 OK"}, {deadline / 3, "HTTP/1.1 408 Request Timeout"}};
    for (const PacedHeadCase& c : cases) {
        SilentClient client(port);
        ASSERT_TRUE(client.connected);
        const std::string pieces[] = {"GET /testapi/v0/Open HTTP/1.1\r\n", "Host: 127.0.0.1\r\n",
                                      "Connection: close\r\n", "\r\n"};
        for (const std::string& piece : pieces) {
            std::this_thread::sleep_for(c.pause);
            ASSERT_TRUE(client.send(piece));
        }
        EXPECT_EQ(client.answer().substr(0, std::string(c.statusLine).size()), c.statusLine);
    }
}

} // namespace
