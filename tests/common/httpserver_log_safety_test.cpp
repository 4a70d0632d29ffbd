// What outside requests can put into the logs of a running server: a URL cannot forge a second log line,
// and the developer log's body dump leaves out the bodies sent to protected endpoints.

#include "common/developer_body_dump.h"
#include "common/httpserver.h"
#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "support/http_client.h"
#include "support/test_api_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

// Both endpoints echo their body and only Secret has its flag set. The error log is redirected
// into `captured` for the whole test and restored in TearDown.
class HttpLogSafetyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto echo = [](const std::string& request, std::string& response, bool) {
            response = request;
            return true;
        };
        glue.endpoints["Open"] = {echo, false, {}};
        glue.endpoints["Secret"] = {echo, true, {}};
        // With only errors logged, the test expects exactly one line in `captured` for the request
        // to an unknown endpoint.
        applyLogLevel("ERROR");
        savedError = logError.stream;
        logError.stream = &captured;
        server = startTestApiServer(glue);
        ASSERT_NE(server, nullptr);
        port = server->boundPort();
    }
    void TearDown() override
    {
        server.reset();
        logError.stream = savedError;
        // The dump test turns developer logging on, so it is switched off again here for later
        // tests.
        developerLogging = false;
        applyLogLevel("INFO");
    }

    ProtoGlue glue;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
    std::ostringstream captured;
    std::ostream* savedError = nullptr;
};

TEST_F(HttpLogSafetyTest, EncodedLineEndInTheUrlGivesOneLogLine)
{
    const HttpResponse response = httpRequest(
        port, "POST", "/testapi/v0/Foo%0a04:18:00%20INFO%20httpserver.cpp:221%20httpServer:%20event=FORGED%20LINE");
    EXPECT_EQ(response.status, 404);
    // The server is destroyed before `captured` is read, so the check sees everything it logged.
    server.reset();
    const std::string log = captured.str();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // The decoded line feed appears as a backslash and n inside the quoted endpoint value, which
    // keeps the whole entry on one line.
    EXPECT_NE(log.find("endpoint=\"Foo\\n04:18:00 INFO"), std::string::npos) << log;
}

TEST_F(HttpLogSafetyTest, DeveloperDumpLeavesOutBodiesOfProtectedEndpoints)
{
    // With developer logging on, the server dumps request bodies to standard output, which is
    // captured around each request.
    developerLogging = true;
    const std::string secret = "wifi-key-0123456789";
    struct Case {
        const char* path;
        bool shown;
    };
    for (const Case& c :
         {Case{"/testapi/v0/Secret", false}, Case{"/testapi/v0/Secret/json", false}, Case{"/testapi/v0/Open", true}}) {
        testing::internal::CaptureStdout();
        const HttpResponse response = httpRequest(port, "POST", c.path, secret);
        const std::string dump = testing::internal::GetCapturedStdout();
        EXPECT_EQ(response.status, 200) << c.path;
        // The secret is looked for in the dump's text part and in its hexadecimal byte part; both
        // must agree with `shown`.
        EXPECT_EQ(dump.find("wifi-key") != std::string::npos, c.shown) << c.path << ": " << dump;
        EXPECT_EQ(dump.find("77 69 66 69") != std::string::npos, c.shown) << c.path << ": " << dump;
    }
}

TEST(DeveloperBodyDumpTest, ProtectedBodyShowsOnlyItsSize)
{
    // A protected non-empty body gives only a size line, an empty one gives nothing, and an
    // unprotected body gives the same dump as formatBodyDump.
    EXPECT_EQ(developerBodyDump("key", true), "(body of 3 bytes to a protected endpoint not shown)\n");
    EXPECT_EQ(developerBodyDump("", true), "");
    EXPECT_EQ(developerBodyDump("key", false), formatBodyDump("key"));
}

} // namespace
