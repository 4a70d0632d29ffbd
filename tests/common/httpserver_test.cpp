#include "common/httpserver.h"

#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "support/http_client.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A running server on an ephemeral loopback port, routed into a small test table.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        glue.endpoints["Open"] = {[](const std::string& request, std::string& response, bool) {
                                      response = "open:" + request;
                                      return true;
                                  },
                                  false, {}};
        glue.endpoints["Secret"] = {[](const std::string&, std::string& response, bool) {
                                        response = "secret";
                                        return true;
                                    },
                                    true, {}};
        logInfo.enabled = false;
        logError.enabled = false;
        logDebug.enabled = false;
    }
    void TearDown() override
    {
        stopHttpServer(daemon);
        digestUser = digestPassword = digestRealm = digestHa1 = "";
        applyLogLevel("INFO");
    }
    void start(const std::string& user = "", const std::string& password = "", const std::string& ha1 = "")
    {
        digestUser = user;
        digestPassword = password;
        digestRealm = "plc";
        digestHa1 = ha1;
        httpServer(
            &daemon,
            [this](const HttpRequest& request, std::string* response, const HttpCompletion& complete) {
                return routeRequest(glue, "testapi", request, response, complete);
            },
            [this](const char* url) { return isProtectedPath(glue, url); }, 0);
        ASSERT_NE(daemon, nullptr);
        port = boundPort(daemon);
    }

    ProtoGlue glue;
    MHD_Daemon* daemon = nullptr;
    std::uint16_t port = 0;
};

struct PathCase {
    const char* path;
    int status;
    const char* body;
};

TEST_F(HttpServerTest, PathsAnswerWithTheRoutersStatus)
{
    start();
    const PathCase cases[] = {
        {"/testapi/v0/Open", 200, "open:abc"},    {"/testapi/v0/Open/json", 200, "open:abc"},
        {"/testapi/v0/Open?x=1", 200, "open:abc"}, {"/testapi/v0/NoSuchEndpoint", 404, ""},
        {"/testapi/v1/Open", 404, ""},            {"/testapi/v0", 404, ""},
        {"/testapi/v0/Secret", 200, "secret"},
    };
    for (const PathCase& c : cases) {
        const HttpResponse response = httpRequest(port, "POST", c.path, "abc");
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
    }
    EXPECT_EQ(httpRequest(port, "GET", "/testapi/v0/Open").body, "open:");
}

TEST_F(HttpServerTest, BinaryBodiesPassUnchanged)
{
    start();
    const std::string body("\x00\x01\xff\x80zero\x00", 9);
    EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Open", body).body, "open:" + body);
}

TEST_F(HttpServerTest, ProtectedEndpointChallengesAndAcceptsThePassword)
{
    start("admin", "s3cret");
    HttpResponse challenge = httpRequest(port, "GET", "/testapi/v0/Secret");
    EXPECT_EQ(challenge.status, 401);
    const std::string header = challenge.headers["www-authenticate"];
    EXPECT_EQ(challengeParameter(header, "opaque"), digestOpaque);
    EXPECT_EQ(challengeParameter(header, "realm"), "plc");
    EXPECT_EQ(challengeParameter(header, "stale"), "");
    EXPECT_EQ(httpRequestWithDigest(port, "GET", "/testapi/v0/Secret", "", "admin", "s3cret").status, 200);
}

struct CredentialCase {
    const char* user;
    const char* password;
    int status;
};

TEST_F(HttpServerTest, WrongCredentialsAreRefused)
{
    start("admin", "s3cret");
    const CredentialCase cases[] = {{"admin", "wrong", 401}, {"other", "s3cret", 401}, {"admin", "s3cret", 200}};
    for (const CredentialCase& c : cases)
        EXPECT_EQ(httpRequestWithDigest(port, "GET", "/testapi/v0/Secret", "", c.user, c.password).status, c.status)
            << c.user << ":" << c.password;
}

TEST_F(HttpServerTest, PrecomputedHa1IsAccepted)
{
    start("admin", "", md5Hex("admin:plc:s3cret"));
    EXPECT_EQ(httpRequestWithDigest(port, "GET", "/testapi/v0/Secret", "", "admin", "s3cret").status, 200);
    EXPECT_EQ(httpRequestWithDigest(port, "GET", "/testapi/v0/Secret", "", "admin", "wrong").status, 401);
}

TEST_F(HttpServerTest, NonHexHa1FailsTheCheckWithoutCrashing)
{
    start("admin", "", "zz" + md5Hex("admin:plc:s3cret").substr(2));
    EXPECT_EQ(httpRequestWithDigest(port, "GET", "/testapi/v0/Secret", "", "admin", "s3cret").status, 401);
    digestHa1 = "short";
    EXPECT_EQ(httpRequestWithDigest(port, "GET", "/testapi/v0/Secret", "", "admin", "s3cret").status, 401);
}

TEST_F(HttpServerTest, UnknownNonceIsAnsweredAsStale)
{
    start("admin", "s3cret");
    std::string challenge = httpRequest(port, "GET", "/testapi/v0/Secret").headers["www-authenticate"];
    const std::string nonce = challengeParameter(challenge, "nonce");
    std::string forged = nonce;
    forged.replace(forged.size() - 8, 8, "ffffffff"); // a time stamp the server never issued
    challenge.replace(challenge.find(nonce), nonce.size(), forged);
    HttpResponse response =
        httpRequest(port, "GET", "/testapi/v0/Secret", "",
                    {digestAuthorization(challenge, "admin", "s3cret", "GET", "/testapi/v0/Secret")});
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(challengeParameter(response.headers["www-authenticate"], "stale"), "true");
}

TEST_F(HttpServerTest, UnprotectedEndpointIgnoresWrongCredentials)
{
    start("admin", "s3cret");
    const std::string fake = "Authorization: Digest username=\"x\", realm=\"plc\", nonce=\"1\", uri=\"/\", "
                             "response=\"00\"";
    EXPECT_EQ(httpRequest(port, "GET", "/testapi/v0/Open", "", {fake}).status, 200);
}

TEST_F(HttpServerTest, UserWithoutPasswordOrHa1MeansNoAuthentication)
{
    start("admin");
    EXPECT_EQ(httpRequest(port, "GET", "/testapi/v0/Secret").status, 200);
}

TEST_F(HttpServerTest, OversizedBodyIsRefused)
{
    start();
    EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Open", std::string(maximumRequestBodySize + 1, 'x')).status,
              413);
    EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Open", std::string(maximumRequestBodySize, 'x')).status, 200);
}

TEST_F(HttpServerTest, ChunkedOversizedBodyIsRefused)
{
    start();
    const std::string chunk(64 * 1024, 'y');
    std::string chunked;
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    for (int i = 0; i < 17; ++i)
        chunked += size + chunk + "\r\n";
    chunked += "0\r\n\r\n";
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "POST /testapi/v0/Open HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n" + chunked;
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char answer[64] = {};
    ASSERT_GT(recv(fd, answer, sizeof answer - 1, 0), 12);
    close(fd);
    EXPECT_EQ(std::string(answer, 12), "HTTP/1.1 413");
}

TEST_F(HttpServerTest, ClientLeavingMidUploadLeaksNothing)
{
    start();
    for (int i = 0; i < 20; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string partial = "POST /testapi/v0/Open HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\nabc";
        send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
        close(fd);
    }
    // A request after the aborted ones proves the server is alive; the sanitizer checks the leak at exit.
    EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Open", "ok").status, 200);
}

TEST(BodyDumpTest, SeventeenBytesMakeTwoLines)
{
    const std::string body = "0123456789abcdef\x01";
    EXPECT_EQ(formatBodyDump(body),
              "0x0000: 30 31 32 33  34 35 36 37  38 39 61 62  63 64 65 66  \"0123456789abcdef\"\n"
              "0x0010: 01 -- -- --  -- -- -- --  -- -- -- --  -- -- -- --  \".\"\n");
    EXPECT_EQ(formatBodyDump(""), "");
}

} // namespace
