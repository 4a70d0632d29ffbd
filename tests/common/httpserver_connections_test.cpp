// Connection bounds of the HTTP server: clients that connect and stay silent fill the connection slots
// only up to the limit (later ones are turned away at once, not left hanging), and are closed after the idle
// time-out, so that the server serves again even while they keep their sockets open.

#include "common/httpserver.h"

#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "support/http_client.h"
#include "support/raw_http_client.h"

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
    explicit SilentClient(std::uint16_t port) : fd(connectToLoopback(port, 1)) { connected = fd >= 0; }
    ~SilentClient()
    {
        if (fd >= 0)
            close(fd);
    }
    SilentClient(const SilentClient&) = delete;
    SilentClient& operator=(const SilentClient&) = delete;

    // True when the server has closed its end (end of file or reset); false while it keeps the connection open.
    bool closedByServer()
    {
        char byte = 0;
        const ssize_t got = recv(fd, &byte, 1, MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno == ECONNRESET);
    }

    bool send(const std::string& bytes)
    {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Everything the server sends until it closes the connection (or a second of silence).
    std::string answer()
    {
        std::string text;
        char chunk[1024];
        ssize_t got = 0;
        while ((got = recv(fd, chunk, sizeof chunk, 0)) > 0)
            text.append(chunk, static_cast<std::size_t>(got));
        return text;
    }

    bool connected = false;

private:
    int fd = -1;
};

class HttpServerConnectionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        if (limit.rlim_cur < 2 * httpConnectionLimit + 64)
            GTEST_SKIP() << "the descriptor limit is too low to fill every connection slot";
        glue.endpoints["Open"] = {[](const std::string&, std::string& response, bool) {
                                      response = "open";
                                      return true;
                                  },
                                  false, {}};
        applyLogLevel("off");
        httpServer(
            &daemon,
            [this](const HttpRequest& request, std::string* response, const HttpCompletion& complete) {
                return routeRequest(glue, "testapi", request, response, complete);
            },
            [this](const char* url) { return isProtectedPath(glue, url); }, 0);
        ASSERT_NE(daemon, nullptr);
        port = boundPort(daemon);
    }
    void TearDown() override
    {
        stopHttpServer(daemon);
        applyLogLevel("INFO");
    }

    int openStatus() { return httpRequest(port, "GET", "/testapi/v0/Open").status; }

    ProtoGlue glue;
    MHD_Daemon* daemon = nullptr;
    std::uint16_t port = 0;
};

TEST_F(HttpServerConnectionsTest, SilentClientsFillTheSlotsOnlyUntilTheIdleTimeOut)
{
    std::vector<std::unique_ptr<SilentClient>> silent;
    for (unsigned i = 0; i < httpConnectionLimit; ++i) {
        silent.push_back(std::make_unique<SilentClient>(port));
        ASSERT_TRUE(silent.back()->connected);
    }
    // Let the server accept them all, then a further client is turned away at once instead of waiting.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(openStatus(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(silent.front()->closedByServer());

    // Past the idle time-out the server has closed every silent connection and serves again.
    std::this_thread::sleep_for(std::chrono::seconds(httpConnectionTimeoutSeconds + 2));
    EXPECT_EQ(openStatus(), 200);
    unsigned closedCount = 0;
    for (const auto& client : silent)
        closedCount += client->closedByServer() ? 1 : 0;
    EXPECT_EQ(closedCount, httpConnectionLimit);
}

TEST_F(HttpServerConnectionsTest, TheTimeOutCountsSilenceNotTheLengthOfARequest)
{
    // The request arrives in pieces over longer than the time-out, but no pause is as long as it.
    SilentClient client(port);
    ASSERT_TRUE(client.connected);
    const std::string pieces[] = {"GET /testapi/v0/Open HTTP/1.1\r\n", "Host: 127.0.0.1\r\n",
                                  "Connection: close\r\n", "\r\n"};
    for (const std::string& piece : pieces) {
        ASSERT_TRUE(client.send(piece));
        std::this_thread::sleep_for(std::chrono::seconds(httpConnectionTimeoutSeconds / 2 - 1));
    }
    EXPECT_EQ(client.answer().substr(0, 15), "HTTP/1.1 200 OK");
}

} // namespace
