// Requests that name another host (what a browser sends after a DNS rebinding, Origin included) and request
// heads libmicrohttpd would read leniently are refused on the wire before any endpoint runs, and the connection
// of a doubtful head is closed at once, so that nothing sent behind it is served.

#include "common/httpserver.h"

#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/test_api_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Both endpoints count in `routed`, so any request that gets past the host and head checks shows
// up; only Secret has its flag set. The server has digest credentials and one allowed host name.
class HttpServerHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"Open", "Secret"}) {
            glue.endpoints[name] = {[this](const std::string&, std::string& response, bool) {
                                        ++routed;
                                        response = "done";
                                        return true;
                                    },
                                    std::string(name) == "Secret",
                                    {}};
        }
        applyLogLevel("off");
        HttpServerSettings settings;
        // In the order user, password, realm and HA1: the realm is "test" and the HA1 is left
        // empty.
        settings.digest = {"admin", "s3cret", "test", ""};
        settings.allowedHosts = {"plc.example.net"};
        server = startTestApiServer(glue, settings);
        ASSERT_NE(server, nullptr);
        port = server->boundPort();
    }
    void TearDown() override
    {
        server.reset();
        applyLogLevel("INFO");
    }

    RawAnswer exchange(const std::string& head, const std::string& rest = "")
    {
        return rawExchange(port, head + "Connection: close\r\n\r\n" + rest, "127.0.0.1", 5);
    }

    ProtoGlue glue;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
    int routed = 0;
};

struct HostCase {
    const char* head;
    int status;
};

TEST_F(HttpServerHostTest, RequestsForAnotherHostAreRefusedBeforeAnyEndpoint)
{
    // Secret gets 403 rather than 401, so the host check comes before authentication; the unknown
    // path gets 403 rather than 404, so it also comes before routing. The HTTP/1.0 case shows that
    // the allowed name must match the whole host, not its start.
    const HostCase refused[] = {
        {"POST /testapi/v0/Open HTTP/1.1\r\nHost: evil.example:47912\r\nOrigin: http://evil.example:47912\r\n"
         "Content-Length: 0\r\n",
         403},
        {"GET /testapi/v0/Open HTTP/1.1\r\nHost: evil\r\n", 403},
        {"POST /testapi/v0/Secret HTTP/1.1\r\nHost: evil.example:47912\r\nOrigin: http://evil.example:47912\r\n"
         "Content-Length: 0\r\n",
         403},
        {"GET /testapi/v0/Open HTTP/1.0\r\nHost: plc.example.net.evil.example\r\n", 403},
        {"GET /nothing/here HTTP/1.1\r\nHost: evil\r\n", 403},
    };
    for (const HostCase& c : refused)
        EXPECT_EQ(parseHttpResponse(exchange(c.head).bytes).status, c.status) << c.head;
    EXPECT_EQ(routed, 0);

    const std::string own = std::to_string(port);
    // Host matching ignores letter case and the port, and an Origin that names the allowed host is
    // accepted.
    const std::string served[] = {"Host: 127.0.0.1:" + own, "Host: [::1]:" + own, "Host: localhost",
                                  "Host: PLC.example.net:" + own,
                                  "Origin: http://plc.example.net\r\nHost: plc.example.net"};
    for (const std::string& host : served) {
        const std::string head = "GET /testapi/v0/Open HTTP/1.1\r\n" + host + "\r\n";
        EXPECT_EQ(parseHttpResponse(exchange(head).bytes).status, 200) << host;
    }
    // HTTP/1.0 clients may leave Host out.
    EXPECT_EQ(parseHttpResponse(exchange("GET /testapi/v0/Open HTTP/1.0\r\n").bytes).status, 200);
    // The five served hosts plus the HTTP/1.0 request without Host make six.
    EXPECT_EQ(routed, 6);
}

// The rebinding requests as curl and python3's own HTTP client send them.
TEST_F(HttpServerHostTest, RealClientsNamingAnotherHostAreRefused)
{
    if (runShell("command -v curl").status != 0)
        GTEST_SKIP() << "curl is not installed (tools/scripts/install-deps.sh)";
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/testapi/v0/Open";
    // curl prints only the status code of the answer.
    const std::string curl = "curl -s -o /dev/null -w '%{http_code}' ";
    EXPECT_EQ(
        runShell(curl + "-H 'Host: evil.example:47912' -H 'Origin: http://evil.example:47912' -d '{}' " + url).output,
        "403");
    EXPECT_EQ(runShell(curl + "-H 'Host: evil' " + url).output, "403");
    EXPECT_EQ(runShell(curl + url).output, "200");
    // skip_host=True keeps Python's client from adding its own Host, so the only Host header is
    // the one given as the script's argument; print adds a line feed, hence "403\n".
    const std::string python = "python3 -c 'import http.client, sys; c = http.client.HTTPConnection(\"127.0.0.1\", " +
                               std::to_string(port) +
                               "); c.putrequest(\"GET\", \"/testapi/v0/Open\", skip_host=True); "
                               "c.putheader(\"Host\", sys.argv[1]); c.endheaders(); print(c.getresponse().status)' ";
    EXPECT_EQ(runShell(python + "evil").output, "403\n");
    EXPECT_EQ(runShell(python + "plc.example.net").output, "200\n");
    // Only curl's default request and Python's request for the allowed host reach the endpoint.
    EXPECT_EQ(routed, 2);
}

TEST_F(HttpServerHostTest, DoubtfulHeadsAreRefusedAtOnceAndNothingBehindThemIsServed)
{
    // Sent after two body bytes on the same connection; if the server kept the connection open
    // after a doubtful head, it would serve this request and a 200 would appear.
    const std::string smuggled = "GET /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // A space before the colon, a second Host (even an equal one) and a missing Host in HTTP/1.1
    // give 400; any transfer coding other than plain chunked gives 501.
    const HostCase cases[] = {
        {"POST /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nContent-Length : 2\r\n", 400},
        {"POST /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding : chunked\r\nContent-Length: 2\r\n",
         400},
        {"GET /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nHost: evil\r\n", 400},
        {"GET /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nHost: localhost\r\n", 400},
        {"GET /testapi/v0/Open HTTP/1.1\r\n", 400},
        {"POST /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: identity\r\n", 501},
        {"POST /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: gzip, chunked\r\n", 501},
    };
    for (const HostCase& c : cases) {
        const RawAnswer answer = exchange(c.head, "xx" + smuggled);
        HttpResponse response = parseHttpResponse(answer.bytes);
        EXPECT_EQ(response.status, c.status) << c.head;
        // The refusal must announce the close and the server must really close, so that the
        // request sent behind the head is never read.
        EXPECT_EQ(response.headers["connection"], "close") << c.head;
        EXPECT_TRUE(answer.closedByServer) << c.head;
        EXPECT_EQ(answer.bytes.find("200 OK"), std::string::npos) << c.head;
    }
    EXPECT_EQ(routed, 0);
}

} // namespace
