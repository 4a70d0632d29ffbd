// The HTTP server with real clients: curl and python3-requests authenticate with digest (MD5 and SHA-256),
// curl sees the 413 of a large upload every time, and HTTPS works with a certificate made by openssl here.

#include "common/httpserver.h"

#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "support/child_process.h"
#include "support/http_client.h"
#include "support/test_api_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Reads the whole file into a string; a file that cannot be opened gives an empty string.
std::string readText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class HttpServerClientsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (runShell("command -v curl").status != 0)
            GTEST_SKIP() << "curl is not installed (tools/scripts/install-deps.sh)";
        // mkdtemp replaces the XXXXXX in place and creates the directory, which is removed again
        // in TearDown.
        char pattern[] = "/tmp/http-clients-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
        // The second member decides whether digest is required: "Open" is served without
        // credentials and echoes the body after "open:", while "Secret" needs them.
        glue.endpoints["Open"] = {[](const std::string& request, std::string& response, bool) {
                                      response = "open:" + request;
                                      return true;
                                  },
                                  false,
                                  {}};
        glue.endpoints["Secret"] = {[](const std::string&, std::string& response, bool) {
                                        response = "secret";
                                        return true;
                                    },
                                    true,
                                    {}};
        applyLogLevel("off");
    }
    void TearDown() override
    {
        // The server is stopped before the directory with its certificate and scripts is removed.
        server.reset();
        applyLogLevel("INFO");
        if (!directory.empty())
            std::filesystem::remove_all(directory);
    }
    // Replaces any running server with one for the given password or precomputed hash; the caller
    // leaves the other empty. The port is read back from the new server.
    void start(const std::string& password, const std::string& ha1, const std::string& realm = "plc")
    {
        server.reset();
        settings.digest = DigestSettings{"admin", password, realm, ha1};
        server = startTestApiServer(glue, settings);
        ASSERT_NE(server, nullptr);
        port = server->boundPort();
    }
    // A fresh self-signed certificate for localhost and 127.0.0.1, taken into the settings; returns its path.
    std::string makeCertificate()
    {
        const std::string cert = directory + "/cert.pem";
        const std::string key = directory + "/key.pem";
        const ShellResult made = runShell(
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost,IP:127.0.0.1 -keyout " +
            key + " -out " + cert);
        EXPECT_EQ(made.status, 0) << made.output;
        // The settings take the PEM text, not the file paths.
        settings.httpsCertificate = readText(cert);
        settings.httpsKey = readText(key);
        return cert;
    }
    std::string url(const std::string& endpoint, const std::string& scheme = "http") const
    {
        return scheme + "://127.0.0.1:" + std::to_string(port) + "/testapi/v0/" + endpoint;
    }

    ProtoGlue glue;
    HttpServerSettings settings;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
    std::string directory;
};

struct ClientCase {
    // "password" means the server gets the plain password and no hash. "md5" and "sha256" mean it
    // gets that hash of "admin:<realm>:s3cret" and no password.
    const char* secret; // "password", "md5" or "sha256": what the server is given
    const char* realm;
    const char* curlAlgorithm;     // what curl answers with (it takes the first challenge)
    const char* requestsAlgorithm; // what python3-requests answers with (it reads the challenges as one)
};

TEST_F(HttpServerClientsTest, CurlAndPythonRequestsAuthenticate)
{
    // curl is checked in every case; python3-requests only when the module imports.
    const bool haveRequests = runShell("python3 -c 'import requests'").status == 0;
    const ClientCase cases[] = {
        {"password", "plc", "SHA-256", "MD5"},   {"password", "", "SHA-256", "MD5"}, {"md5", "plc", "MD5", "MD5"},
        {"sha256", "plc", "SHA-256", "SHA-256"}, {"md5", "", "MD5", "MD5"},
    };
    for (const ClientCase& c : cases) {
        const std::string secret = std::string("admin:") + c.realm + ":s3cret";
        const std::string kind = c.secret;
        start(kind == "password" ? "s3cret" : "",
              kind == "md5"      ? md5Hex(secret)
              : kind == "sha256" ? sha256Hex(secret)
                                 : "",
              c.realm);
        const std::string what = kind + " realm \"" + c.realm + "\"";

        // -v prints the exchanged headers, which is where the algorithm curl answered with is
        // found.
        const ShellResult curl = runShell("curl -sv --digest -u admin:s3cret --data-binary body " + url("Secret"));
        EXPECT_NE(curl.output.find("< HTTP/1.1 200"), std::string::npos) << what << curl.output;
        EXPECT_NE(curl.output.find(std::string("algorithm=") + c.curlAlgorithm), std::string::npos) << what;
        EXPECT_NE(curl.output.find("secret"), std::string::npos) << what;
        const ShellResult wrong =
            runShell("curl -s -o /dev/null -w '%{http_code}' --digest -u admin:wrong -d x " + url("Secret"));
        EXPECT_EQ(wrong.output, "401") << what;

        if (!haveRequests)
            continue;
        const std::string script =
            "import requests, sys\n"
            "from requests.auth import HTTPDigestAuth\n"
            "r = requests.post(sys.argv[1], data=b'x' * 1000, auth=HTTPDigestAuth('admin', "
            "sys.argv[2]), timeout=10)\n"
            "print(r.status_code, r.request.headers.get('Authorization', ''))\n";
        // The script is written to the temporary directory and run twice, once with the right
        // password and once with a wrong one.
        std::ofstream(directory + "/client.py") << script;
        const ShellResult python = runShell("python3 " + directory + "/client.py " + url("Secret") + " s3cret");
        // The script prints the status first, so the first four characters are "200 " or "401 ".
        EXPECT_EQ(python.output.substr(0, 4), "200 ") << what << python.output;
        EXPECT_NE(python.output.find(std::string("algorithm=\"") + c.requestsAlgorithm + "\""), std::string::npos)
            << what << python.output;
        EXPECT_EQ(runShell("python3 " + directory + "/client.py " + url("Secret") + " wrong").output.substr(0, 4),
                  "401 ")
            << what;
    }
    // The skip comes after the loop, so the curl checks have already run and counted.
    if (!haveRequests)
        GTEST_SKIP() << "python3-requests is not installed (tools/scripts/install-deps.sh); curl was checked";
}

TEST_F(HttpServerClientsTest, CurlSeesThe413OfALargeUploadEveryTime)
{
    start("", "");
    const std::string body = directory + "/big";
    // The 3 MiB body is written to a file, so curl sends it from there with --data-binary @file.
    std::ofstream(body, std::ios::binary) << std::string(3 * 1024 * 1024, 'b');
    // With and without "Expect: 100-continue" (curl sends it for large bodies unless told not to).
    for (const char* expect : {"", " -H 'Expect:'"}) {
        // Each of the 50 runs prints its status on a line, and uniq -c counts the lines per
        // distinct status. The single line "     50 413" therefore means every run got 413.
        const ShellResult runs =
            runShell("for run in $(seq 50); do curl -s -o /dev/null -w '%{http_code}\\n'" + std::string(expect) +
                     " --data-binary @" + body + " " + url("Open") + "; done | sort | uniq -c");
        EXPECT_EQ(runs.output, "     50 413\n") << "curl" << expect;
    }
}

TEST_F(HttpServerClientsTest, HttpsWithACertificateFromOpenssl)
{
    if (!httpsBuiltIn())
        GTEST_SKIP() << "built without TLS (WITH_TLS=OFF)";
    if (runShell("command -v openssl").status != 0)
        GTEST_SKIP() << "openssl is not installed";
    const std::string cert = makeCertificate();
    start("s3cret", "");

    const std::string curl = "curl -s -w ' %{http_code}' --cacert " + cert + " ";
    EXPECT_EQ(runShell(curl + "-d abc " + url("Open", "https")).output, "open:abc 200");
    EXPECT_EQ(runShell(curl + "--digest -u admin:s3cret -d x " + url("Secret", "https")).output, "secret 200");
    EXPECT_EQ(runShell(curl + "--digest -u admin:wrong -d x " + url("Secret", "https")).output, " 401");
    // HTTPS only: plain HTTP gets no answer, and a client that does not trust the certificate refuses it.
    EXPECT_EQ(runShell("curl -s -m 5 -o /dev/null -w '%{http_code}' -d x " + url("Open")).output, "000");
    // Without --cacert, curl does not trust the self-signed certificate and exits with a nonzero
    // status.
    EXPECT_NE(runShell("curl -s -m 5 -d x " + url("Open", "https")).status, 0);
}

} // namespace

namespace {

struct HandshakeCase {
    const char* what;
    // These are options for openssl s_client.
    const char* options; // of openssl s_client; SECLEVEL=0 makes the client willing to offer old versions
    bool completes;
};

} // namespace

// Only TLS 1.2 and 1.3 with AEAD ciphers are negotiated, whatever a client offers.
TEST_F(HttpServerClientsTest, HttpsSpeaksOnlyTls12And13WithAeadCiphers)
{
    if (!httpsBuiltIn())
        GTEST_SKIP() << "built without TLS (WITH_TLS=OFF)";
    if (runShell("command -v openssl").status != 0)
        GTEST_SKIP() << "openssl is not installed";
    const std::string cert = makeCertificate();
    start("", "");
    const HandshakeCase cases[] = {
        {"TLS 1.0", "-tls1 -cipher DEFAULT@SECLEVEL=0", false},
        {"TLS 1.1", "-tls1_1 -cipher DEFAULT@SECLEVEL=0", false},
        {"TLS 1.2 with CBC suites only", "-tls1_2 -cipher ECDHE-ECDSA-AES128-SHA:ECDHE-ECDSA-AES256-SHA384", false},
        {"TLS 1.2 with GCM", "-tls1_2 -cipher ECDHE-ECDSA-AES128-GCM-SHA256", true},
        {"TLS 1.2 with ChaCha20-Poly1305", "-tls1_2 -cipher ECDHE-ECDSA-CHACHA20-POLY1305", true},
        {"TLS 1.3", "-tls1_3", true},
    };
    // The client trusts the made certificate, so the outcome depends only on the version and
    // ciphers offered.
    const std::string connect = "openssl s_client -connect 127.0.0.1:" + std::to_string(port) + " -CAfile " + cert;
    for (const HandshakeCase& c : cases) {
        // echo gives s_client end of input, so it exits after the handshake. Exit status 0 means
        // the handshake completed.
        const ShellResult run = runShell("echo | " + connect + " " + c.options + " 2>&1");
        EXPECT_EQ(run.status == 0, c.completes) << c.what << ": " << run.output;
    }
    const std::string curl = "curl -s -w ' %{http_code}' --cacert " + cert + " ";
    // Pinning curl to exactly TLS 1.2, and then to 1.3, shows that real requests are served over
    // both versions.
    EXPECT_EQ(runShell(curl + "--tlsv1.2 --tls-max 1.2 -d a " + url("Open", "https")).output, "open:a 200");
    EXPECT_EQ(runShell(curl + "--tlsv1.3 -d b " + url("Open", "https")).output, "open:b 200");
}
