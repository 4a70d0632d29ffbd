// A build without TLS (WITH_TLS=OFF, as for a libmicrohttpd built without it) refuses a certificate with a
// clear line before it reads any file, and its server does not start with one; a build with TLS reads the
// files. The HTTPS round trip itself is in httpserver_clients_test.

#include "common/command_line.h"
#include "common/httpserver.h"

#include "common/logging.h"

#include <gtest/gtest.h>

namespace {

TEST(TlsBuildTest, ACertificateIsRefusedOrReadAsTheBuildAllows)
{
    ServiceOptions options;
    options.tlsCertificateFile = "/nonexistent/cert.pem";
    options.tlsKeyFile = "/nonexistent/key.pem";
    testing::internal::CaptureStderr();
    const std::optional<int> exitCode = loadServiceFiles(options);
    const std::string refusal = testing::internal::GetCapturedStderr();
    EXPECT_EQ(exitCode, 1);
    if (httpsBuiltIn()) {
        EXPECT_NE(refusal.find("No such file"), std::string::npos) << refusal;
    } else {
        EXPECT_EQ(refusal, "--tls-cert: this program is built without TLS support (WITH_TLS=OFF)\n");
    }
}

TEST(TlsBuildTest, AServerBuiltWithoutTlsDoesNotStartWithACertificate)
{
    if (httpsBuiltIn())
        GTEST_SKIP() << "built with TLS: HTTPS is checked with real clients in httpserver_clients_test";
    applyLogLevel("off");
    HttpServer server(
        HttpServerSettings{{}, "certificate", "key"},
        [](const HttpRequest&, std::string*, const HttpCompletion&) { return 200; }, [](const char*) { return false; });
    EXPECT_FALSE(server.start(0));
    applyLogLevel("INFO");
}

} // namespace
