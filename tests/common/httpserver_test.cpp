/*
 * Runs the HTTP server end to end against a small route table and checks status, body, headers and
 * whether a request reached an endpoint. Each test calls start, which builds a server on a
 * loopback port chosen by the system through startTestApiServer and sets `port`, so it must come
 * before any request; calling it again replaces the server. Requests go out through the support
 * HTTP clients or raw sockets, and the `routed` counter, raised by both endpoints, shows how many
 * got past the server's checks. The tests cover routing, binary bodies, digest authentication with
 * its nonces and request counts, slowing of failed logins per address, body limits, framing,
 * cross-site refusals and the request log line.
 */
#include "common/httpserver.h"

#include "common/auth_failure_tracker.h"
#include "common/logging.h"
#include "common/protoglue/common_protoglue.h"
#include "support/captured_log.h"
#include "support/http_client.h"
#include "support/test_api_server.h"

#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cctype>
#include <regex>
#include <thread>

namespace {

// Each char is cast to unsigned char before toupper, since passing a negative char is undefined.
// Used to compare algorithm names without regard to case and to build an uppercase HA1.
std::string upperCase(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A running server on an ephemeral loopback port, routed into a small test table.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Open echoes its body after "open:", so a test sees exactly what reached the endpoint;
        // both endpoints raise `routed`.
        glue.endpoints["Open"] = {[this](const std::string& request, std::string& response, bool) {
                                      ++routed;
                                      response = "open:" + request;
                                      return true;
                                  },
                                  false,
                                  {}};
        // Secret's flag is set, so with credentials configured it answers only after digest
        // authentication.
        glue.endpoints["Secret"] = {[this](const std::string&, std::string& response, bool) {
                                        ++routed;
                                        response = "secret";
                                        return true;
                                    },
                                    true,
                                    {}};
        logInfo.enabled = false;
        logError.enabled = false;
        logDebug.enabled = false;
    }
    void TearDown() override
    {
        server.reset();
        applyLogLevel("INFO");
    }
    // With no arguments no user is set, so Secret is served without authentication, as the routing
    // test's 200 for Secret shows.
    void start(const std::string& user = "", const std::string& password = "", const std::string& ha1 = "",
               const std::string& realm = "plc")
    {
        // The old server is destroyed before the new one is started.
        server.reset();
        server = startTestApiServer(glue, HttpServerSettings{DigestSettings{user, password, realm, ha1}, "", ""});
        ASSERT_NE(server, nullptr);
        port = server->boundPort();
    }

    // The challenge of a protected endpoint, in the algorithm asked for.
    std::string challengeFor(const std::string& algorithm, const std::string& path = "/testapi/v0/Secret")
    {
        // An unauthenticated POST draws a 401 with one WWW-Authenticate header per algorithm; the
        // first whose algorithm parameter, uppercased, matches is returned, and an empty string if
        // none does.
        HttpResponse refused = httpRequest(port, "POST", path);
        for (const auto& [name, value] : refused.headerList) {
            if (name == "www-authenticate" && upperCase(challengeParameter(value, "algorithm")) == algorithm)
                return value;
        }
        return "";
    }

    int postSecret(const std::string& authorization) { return postSecretWith(authorization).status; }
    HttpResponse postSecretWith(const std::string& authorization)
    {
        return httpRequest(port, "POST", "/testapi/v0/Secret", "", {authorization});
    }

    ProtoGlue glue;
    std::unique_ptr<HttpServer> server;
    std::uint16_t port = 0;
    int routed = 0;
};

struct PathCase {
    const char* path;
    int status;
    const char* body;
};

TEST_F(HttpServerTest, PathsAnswerWithTheRoutersStatus)
{
    start();
    // The /json suffix and a query string reach the same endpoint; a wrong version, a missing
    // endpoint name or an unknown one give 404 with an empty body.
    const PathCase cases[] = {
        {"/testapi/v0/Open", 200, "open:abc"},
        {"/testapi/v0/Open/json", 200, "open:abc"},
        {"/testapi/v0/Open?x=1", 200, "open:abc"},
        {"/testapi/v0/NoSuchEndpoint", 404, ""},
        {"/testapi/v1/Open", 404, ""},
        {"/testapi/v0", 404, ""},
        {"/testapi/v0/Secret", 200, "secret"},
    };
    for (const PathCase& c : cases) {
        const HttpResponse response = httpRequest(port, "POST", c.path, "abc");
        EXPECT_EQ(response.status, c.status) << c.path;
        EXPECT_EQ(response.body, c.body) << c.path;
    }
    // A GET without a body reaches the endpoint with an empty request.
    EXPECT_EQ(httpRequest(port, "GET", "/testapi/v0/Open").body, "open:");
}

TEST_F(HttpServerTest, BinaryBodiesPassUnchanged)
{
    start();
    // The length is given because the literal contains NUL bytes, which would otherwise end the
    // string at the first one.
    const std::string body("\x00\x01\xff\x80zero\x00", 9);
    EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Open", body).body, "open:" + body);
}

TEST_F(HttpServerTest, ProtectedEndpointChallengesAndAcceptsThePassword)
{
    start("admin", "s3cret");
    HttpResponse challenge = httpRequest(port, "POST", "/testapi/v0/Secret");
    EXPECT_EQ(challenge.status, 401);
    // One challenge per algorithm, SHA-256 preferred, both with the same fresh nonce.
    std::vector<std::string> offered;
    // The `headers` map gives one value for the name; the loop then checks that every challenge
    // carries this same nonce.
    const std::string nonce = challengeParameter(challenge.headers["www-authenticate"], "nonce");
    EXPECT_FALSE(nonce.empty());
    for (const auto& [name, value] : challenge.headerList) {
        if (name != "www-authenticate")
            continue;
        offered.push_back(challengeParameter(value, "algorithm"));
        EXPECT_EQ(challengeParameter(value, "opaque"), digestOpaque);
        EXPECT_EQ(challengeParameter(value, "realm"), "plc");
        EXPECT_EQ(challengeParameter(value, "qop"), "auth");
        // A first challenge carries no stale flag.
        EXPECT_EQ(challengeParameter(value, "stale"), "");
        EXPECT_EQ(challengeParameter(value, "nonce"), nonce);
    }
    // The order of the headers counts: SHA-256 comes before MD5.
    EXPECT_EQ(offered, (std::vector<std::string>{"SHA-256", "MD5"}));
    EXPECT_EQ(routed, 0);
    // challengeFor draws a fresh 401 for each algorithm, so each answer uses a nonce of its own.
    for (const char* algorithm : {"SHA-256", "MD5"})
        EXPECT_EQ(
            postSecret(digestAuthorization(challengeFor(algorithm), "admin", "s3cret", "POST", "/testapi/v0/Secret")),
            200)
            << algorithm;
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
        EXPECT_EQ(httpRequestWithDigest(port, "POST", "/testapi/v0/Secret", "", c.user, c.password).status, c.status)
            << c.user << ":" << c.password;
}

struct RealmCase {
    const char* realm;
    const char* password;
    std::string ha1;
};

// Password and HA1 work with any realm, the empty one included (a client's realm="" is a realm, not a gap).
TEST_F(HttpServerTest, PasswordAndHa1WorkWithEveryRealm)
{
    // An HA1 is the hex hash of "user:realm:password". The cases take it with a SHA-256 hash and
    // in uppercase hex, and with an empty password the HA1 alone sets the expected credentials.
    const RealmCase cases[] = {
        {"plc", "s3cret", ""},
        {"", "s3cret", ""},
        {"plc", "", md5Hex("admin:plc:s3cret")},
        {"", "", md5Hex("admin::s3cret")},
        {"", "", sha256Hex("admin::s3cret")},
        {"device", "", upperCase(md5Hex("admin:device:s3cret"))},
    };
    for (const RealmCase& c : cases) {
        start("admin", c.password, c.ha1, c.realm);
        EXPECT_EQ(httpRequestWithDigest(port, "POST", "/testapi/v0/Secret", "", "admin", "s3cret").status, 200)
            << "realm \"" << c.realm << "\" HA1 " << c.ha1;
        EXPECT_EQ(httpRequestWithDigest(port, "POST", "/testapi/v0/Secret", "", "admin", "wrong").status, 401)
            << "realm \"" << c.realm << "\"";
    }
}

TEST_F(HttpServerTest, HexlessOrShortHa1FailsTheCheckWithoutCrashing)
{
    // The first HA1 keeps the right length but starts with two non-hex characters; "short" has the
    // wrong length. Both must give 401.
    for (const std::string& ha1 : {"zz" + md5Hex("admin:plc:s3cret").substr(2), std::string("short")}) {
        start("admin", "", ha1);
        EXPECT_EQ(httpRequestWithDigest(port, "POST", "/testapi/v0/Secret", "", "admin", "s3cret").status, 401);
    }
}

TEST_F(HttpServerTest, UnknownNonceIsAnsweredAsStale)
{
    start("admin", "s3cret");
    std::string challenge = challengeFor("MD5");
    const std::string nonce = challengeParameter(challenge, "nonce");
    std::string forged = nonce;
    forged.replace(forged.size() - 8, 8, "ffffffff"); // a nonce the server never issued
    // The forged nonce is put into the challenge text, so the response is computed correctly for
    // it and only the nonce itself is unknown; that is why the answer is stale=true and not a
    // plain refusal.
    challenge.replace(challenge.find(nonce), nonce.size(), forged);
    HttpResponse response =
        httpRequest(port, "POST", "/testapi/v0/Secret", "",
                    {digestAuthorization(challenge, "admin", "s3cret", "POST", "/testapi/v0/Secret")});
    EXPECT_EQ(response.status, 401);
    EXPECT_EQ(challengeParameter(response.headers["www-authenticate"], "stale"), "true");
}

TEST_F(HttpServerTest, UnprotectedEndpointIgnoresWrongCredentials)
{
    start("admin", "s3cret");
    // A malformed Digest header sent to Open, which is unprotected, so the server does not check
    // it.
    const std::string fake =
        "Authorization: Digest username=\"x\", realm=\"plc\", nonce=\"1\", uri=\"/\", "
        "response=\"00\"";
    EXPECT_EQ(httpRequest(port, "GET", "/testapi/v0/Open", "", {fake}).status, 200);
}

TEST_F(HttpServerTest, UserWithoutPasswordOrHa1MeansNoAuthentication)
{
    // Only a user name is given, with neither password nor HA1.
    start("admin");
    EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Secret").status, 200);
}

TEST_F(HttpServerTest, OversizedBodyIsRefused)
{
    start();
    for (int run = 0; run < 20; ++run) {
        // One byte over the limit gives 413 and exactly the limit gives 200; twenty rounds show
        // that a refusal leaves the server serving.
        EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Open", std::string(maximumRequestBodySize + 1, 'x')).status,
                  413);
        EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Open", std::string(maximumRequestBodySize, 'x')).status, 200);
    }
}

TEST_F(HttpServerTest, ChunkedOversizedBodyIsRefused)
{
    start();
    const std::string chunk(64 * 1024, 'y');
    std::string chunked;
    char size[16];
    // A chunk's size line is its length in hex followed by CRLF.
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    // A chunk is added while `sent` is at most the limit, so the last one added takes the total
    // past the limit.
    for (std::size_t sent = 0; sent <= maximumRequestBodySize; sent += chunk.size())
        chunked += size + chunk + "\r\n";
    chunked += "0\r\n\r\n";
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request =
        "POST /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
        "Transfer-Encoding: chunked\r\n\r\n" +
        chunked;
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    char answer[64] = {};
    // More than 12 bytes must arrive for the status line's first 12 characters to be compared.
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
        // Announces 1000 bytes, sends 3 and then closes, leaving the upload unfinished.
        const std::string partial =
            "POST /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nContent-Length: 1000\r\n\r\nabc";
        send(fd, partial.data(), partial.size(), MSG_NOSIGNAL);
        close(fd);
    }
    // A request after the aborted ones proves the server is alive; the sanitizer checks the leak at exit.
    EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Open", "ok").status, 200);
}

// A header captured from one legitimate request (over plain HTTP anyone on the LAN can read it) changes
// nothing when it is sent again, at once or later: every resend gets a fresh challenge, never the router.
TEST_F(HttpServerTest, CapturedDigestHeaderCannotBeReplayed)
{
    start("admin", "s3cret");
    for (const char* algorithm : {"MD5", "SHA-256"}) {
        // Reset for each algorithm, so the check at the end counts only this round.
        routed = 0;
        const std::string challenge = challengeFor(algorithm);
        const std::string captured = digestAuthorization(challenge, "admin", "s3cret", "POST", "/testapi/v0/Secret");
        EXPECT_EQ(postSecret(captured), 200) << algorithm;
        for (int replay = 0; replay < 3; ++replay) {
            HttpResponse refused = httpRequest(port, "POST", "/testapi/v0/Secret", "", {captured});
            EXPECT_EQ(refused.status, 401) << algorithm << " replay " << replay;
            // Each replay is answered as stale, with a new nonce that differs from the captured
            // one.
            EXPECT_EQ(challengeParameter(refused.headers["www-authenticate"], "stale"), "true");
            EXPECT_NE(challengeParameter(refused.headers["www-authenticate"], "nonce"),
                      challengeParameter(challenge, "nonce"));
        }
        // A second later the captured header is still refused.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        EXPECT_EQ(postSecret(captured), 401) << algorithm << " a second later";
        // Only the first, legitimate use of the header reached the endpoint.
        EXPECT_EQ(routed, 1) << algorithm;
    }
}

struct CountCase {
    const char* nc;
    int status;
};

// With one nonce, each request count (nc) is accepted once and only above every count accepted before; nc 0
// is never accepted.
TEST_F(HttpServerTest, RequestCountsMustRiseStrictly)
{
    start("admin", "s3cret");
    const std::string challenge = challengeFor("MD5");
    // Counts are hex: 0 is refused, 2 accepted, then 1 and 2 refused as not above 2, 3 and a (ten)
    // accepted, 9 refused, ffffffff accepted and then refused when repeated.
    const CountCase cases[] = {{"00000000", 401}, {"00000002", 200}, {"00000001", 401},
                               {"00000002", 401}, {"00000003", 200}, {"0000000a", 200},
                               {"00000009", 401}, {"ffffffff", 200}, {"ffffffff", 401}};
    int accepted = 0;
    for (const CountCase& c : cases) {
        EXPECT_EQ(postSecret(digestAuthorization(challenge, "admin", "s3cret", "POST", "/testapi/v0/Secret", c.nc)),
                  c.status)
            << "nc=" << c.nc;
        accepted += c.status == 200 ? 1 : 0;
    }
    // Only the accepted requests reach the endpoint.
    EXPECT_EQ(routed, accepted);
}

struct TamperCase {
    const char* what;
    const char* from;
    const char* to;
};

// A header that differs from a valid one in a checked parameter gets a plain challenge (no stale flag).
TEST_F(HttpServerTest, TamperedDigestParametersAreRefused)
{
    start("admin", "s3cret");
    const TamperCase cases[] = {
        {"opaque", digestOpaque, "0000000000000000000000000000000000000000"},
        {"unknown algorithm", "algorithm=MD5", "algorithm=SHA-512"},
        {"session algorithm", "algorithm=MD5", "algorithm=MD5-sess"},
        {"made-up algorithm", "algorithm=MD5", "algorithm=XYZ"},
        {"qop", "qop=auth", "qop=auth-int"},
        {"uri of another endpoint", "uri=\"/testapi/v0/Secret\"", "uri=\"/testapi/v0/Open\""},
        {"uri with a query the request lacks", "uri=\"/testapi/v0/Secret\"", "uri=\"/testapi/v0/Secret?x=1\""},
        {"uri escaped", "uri=\"/testapi/v0/Secret\"", "uri=\"/testapi/v0/%53ecret\""},
        {"realm", "realm=\"plc\"", "realm=\"other\""},
        {"user", "username=\"admin\"", "username=\"root\""},
        {"nc not eight digits", "nc=00000001", "nc=1"},
    };
    for (const TamperCase& c : cases) {
        start("admin", "s3cret"); // a fresh server each time, so that the failures do not add up to a wait
        std::string header = digestAuthorization(challengeFor("MD5"), "admin", "s3cret", "POST", "/testapi/v0/Secret");
        // The parameter must be present, or the replacement would leave the header unchanged.
        ASSERT_NE(header.find(c.from), std::string::npos) << c.what;
        header.replace(header.find(c.from), std::string(c.from).size(), c.to);
        HttpResponse refused = httpRequest(port, "POST", "/testapi/v0/Secret", "", {header});
        EXPECT_EQ(refused.status, 401) << c.what;
        // An empty stale parameter means a plain challenge, unlike the stale answer for an unknown
        // nonce.
        EXPECT_EQ(challengeParameter(refused.headers["www-authenticate"], "stale"), "") << c.what;
    }
    EXPECT_EQ(routed, 0);
}

// Two clients authenticate side by side, each with its own nonce and counts, from two threads.
TEST_F(HttpServerTest, ConcurrentClientsKeepTheirOwnNonces)
{
    start("admin", "s3cret");
    const std::string first = challengeFor("SHA-256");
    const std::string second = challengeFor("MD5");
    std::atomic<int> accepted{0};
    // Each thread sends counts 1 to 20 as eight hex digits with its own challenge's nonce; all 40
    // succeed only if neither client's counts disturb the other's.
    auto client = [&](const std::string& challenge) {
        for (unsigned count = 1; count <= 20; ++count) {
            char nc[9];
            // Nine chars hold eight hex digits and the closing NUL.
            std::snprintf(nc, sizeof nc, "%08x", count);
            if (postSecret(digestAuthorization(challenge, "admin", "s3cret", "POST", "/testapi/v0/Secret", nc)) == 200)
                ++accepted;
        }
    };
    std::thread one(client, first);
    std::thread two(client, second);
    one.join();
    two.join();
    EXPECT_EQ(accepted.load(), 40);
}

TEST_F(HttpServerTest, DigestUriWithAQueryMatchesOnlyThatRequestTarget)
{
    start("admin", "s3cret");
    const std::string target = "/testapi/v0/Secret?x=1";
    // The digest uri includes the query; the same header sent with the query ?x=2 is refused.
    EXPECT_EQ(httpRequest(port, "POST", target, "",
                          {digestAuthorization(challengeFor("MD5"), "admin", "s3cret", "POST", target)})
                  .status,
              200);
    EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Secret?x=2", "",
                          {digestAuthorization(challengeFor("MD5"), "admin", "s3cret", "POST", target)})
                  .status,
              401);
}

namespace {

// One POST to the protected endpoint from the loopback address `source`, on a connection of its own.
HttpResponse postFrom(std::uint16_t port, const std::string& source, const std::string& authorization)
{
    // Connection: close and Content-Length: 0 make one finished request per connection; the
    // Authorization line is left out when empty.
    const std::string request =
        "POST /testapi/v0/Secret HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n"
        "Content-Length: 0\r\n" +
        (authorization.empty() ? "" : authorization + "\r\n") + "\r\n";
    // Sending from `source` gives the server a distinct client address to track failures for.
    return parseHttpResponse(rawExchange(port, request, source).bytes);
}

} // namespace

// 200 wrong passwords as fast as the server answers: after the free failures every further one is refused
// unchecked with 429 and a Retry-After, so the guesses would need the waits it names; meanwhile the right
// password from another address is accepted at once, and each checked failure is one WARNING line.
TEST_F(HttpServerTest, PasswordGuessingIsSlowedForThatAddressOnly)
{
    start("admin", "s3cret");
    testsupport::CapturedLog warnings(logWarning);
    const std::string challenge = challengeFor("MD5");
    int checked = 0;
    int refused = 0;
    // Each guess uses a rising count on the same nonce and a different wrong password, so a
    // refusal comes from the failures, not from a reused count.
    for (unsigned guess = 1; guess <= 200; ++guess) {
        char nc[9];
        std::snprintf(nc, sizeof nc, "%08x", guess);
        const HttpResponse answer = postSecretWith(
            digestAuthorization(challenge, "admin", "guess" + std::to_string(guess), "POST", "/testapi/v0/Secret", nc));
        if (answer.status == 401)
            ++checked;
        else if (answer.status == 429) {
            ++refused;
            ASSERT_GE(std::atoi(answer.headers.at("retry-after").c_str()), 1);
        } else
            ADD_FAILURE() << "status " << answer.status;
        // Halfway through, a client on another loopback address asks for a challenge and answers
        // it with the right password.
        if (guess == 100) {
            HttpResponse challenged = postFrom(port, "127.0.0.2", "");
            ASSERT_EQ(challenged.status, 401);
            const std::string authorization = digestAuthorization(challenged.headers["www-authenticate"], "admin",
                                                                  "s3cret", "POST", "/testapi/v0/Secret");
            EXPECT_EQ(postFrom(port, "127.0.0.2", authorization).status, 200) << "another address during the attack";
        }
    }
    // The free failures plus one more are checked; every guess after that gets 429.
    EXPECT_EQ(checked, static_cast<int>(authFreeFailures) + 1);
    EXPECT_EQ(refused, 200 - checked);
    const std::vector<std::string> lines = warnings.lines();
    // One WARNING line per checked failure and none for the 429 answers.
    EXPECT_EQ(lines.size(), authFreeFailures + 1);
    for (const std::string& line : lines)
        EXPECT_NE(line.find("event=\"Authentication failed\" client=127.0.0.1 user=admin failures="), std::string::npos)
            << line;
}

TEST_F(HttpServerTest, EachRequestIsOneInfoLineUnlessTurnedOff)
{
    start();
    {
        testsupport::CapturedLog infos(logInfo);
        EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Open?q=1", "abc").status, 200);
        EXPECT_EQ(httpRequest(port, "GET", "/testapi/v0/Nothing%20here").status, 404);
        const std::vector<std::string> lines = infos.lines();
        ASSERT_EQ(lines.size(), 2u) << infos.str();
        // The logged path leaves out the query, and the line ends with the elapsed milliseconds to
        // three decimals and the client address.
        EXPECT_TRUE(std::regex_search(lines[0], std::regex(R"( event=Request method=POST path=/testapi/v0/Open )"
                                                           R"(status=200 ms=\d+\.\d{3} client=127\.0\.0\.1$)")))
            << lines[0];
        // %20 is decoded, and a path with a space is logged in quotes.
        EXPECT_NE(lines[1].find(" method=GET path=\"/testapi/v0/Nothing here\" status=404 "), std::string::npos)
            << lines[1];
    }
    // The fifth settings field set to false turns the request lines off.
    server = startTestApiServer(glue, HttpServerSettings{{}, "", "", {}, false});
    ASSERT_NE(server, nullptr);
    testsupport::CapturedLog infos(logInfo);
    EXPECT_EQ(httpRequest(server->boundPort(), "POST", "/testapi/v0/Open").status, 200);
    EXPECT_EQ(infos.str(), "");
}

struct FramingCase {
    const char* what;
    const char* headers;
};

// Ambiguous framing gets 400 and the connection closed before any handler runs: nothing smuggled behind it is
// served either.
TEST_F(HttpServerTest, AmbiguousFramingIsRefusedAndTheConnectionClosed)
{
    start();
    const std::string smuggled = "GET /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\n\r\n";
    // A repeated Content-Length, even an equal one, both framings in either order, and any length
    // that is not plain decimal digits.
    const FramingCase cases[] = {
        {"two different lengths", "Content-Length: 3\r\nContent-Length: 60\r\n"},
        {"two equal lengths", "Content-Length: 60\r\nContent-Length: 60\r\n"},
        {"length and chunked", "Content-Length: 60\r\nTransfer-Encoding: chunked\r\n"},
        {"chunked and length", "Transfer-Encoding: chunked\r\nContent-Length: 60\r\n"},
        {"negative length", "Content-Length: -1\r\n"},
        {"signed length", "Content-Length: +60\r\n"},
        {"hexadecimal length", "Content-Length: 0x3c\r\n"},
        {"list of lengths", "Content-Length: 60, 60\r\n"},
    };
    for (const FramingCase& c : cases) {
        const std::string request =
            std::string("POST /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\n") + c.headers + "\r\nabc" + smuggled;
        const RawAnswer answer = rawExchange(port, request, "127.0.0.1", 5);
        EXPECT_EQ(answer.bytes.substr(0, 12), "HTTP/1.1 400") << c.what << ": " << answer.bytes;
        EXPECT_TRUE(answer.closedByServer) << c.what;
        EXPECT_EQ(answer.bytes.find("HTTP/1.1 200"), std::string::npos) << c.what;
    }
    EXPECT_EQ(routed, 0);
}

struct OriginCase {
    const char* method;
    const char* path;
    const char* extraHeaders; // Host and Origin lines
    int status;
};

// Requests from a page of another site get 403 before authentication; protected endpoints answer POST only;
// no answer carries CORS headers.
TEST_F(HttpServerTest, CrossSiteRequestsAndOtherMethodsAreRefused)
{
    start("admin", "s3cret");
    // Origin must match Host's scheme, name and port: the name's case is ignored and port 80
    // matches an origin without one. A differing port, https, "null" or another site gives 403,
    // and Origin without Host gives 400. Secret refuses another site with 403 before 401, and
    // answers other methods with 405.
    const OriginCase cases[] = {
        {"POST", "/testapi/v0/Open", "Host: localhost\r\n", 200},
        {"POST", "/testapi/v0/Open", "Host: localhost\r\nOrigin: http://localhost\r\n", 200},
        {"POST", "/testapi/v0/Open", "Host: localhost:80\r\nOrigin: http://LocalHost\r\n", 200},
        {"POST", "/testapi/v0/Open", "Host: 192.168.1.1:14791\r\nOrigin: http://192.168.1.1:14791\r\n", 200},
        {"POST", "/testapi/v0/Open", "Host: localhost\r\nOrigin: http://evil.example\r\n", 403},
        {"POST", "/testapi/v0/Open", "Host: 192.168.1.1:14791\r\nOrigin: http://192.168.1.1\r\n", 403},
        {"POST", "/testapi/v0/Open", "Host: localhost\r\nOrigin: https://localhost\r\n", 403},
        {"POST", "/testapi/v0/Open", "Host: localhost\r\nOrigin: null\r\n", 403},
        {"POST", "/testapi/v0/Open", "Origin: http://localhost\r\n", 400},
        {"GET", "/testapi/v0/Open", "Host: localhost\r\n", 200},
        {"POST", "/testapi/v0/Secret", "Host: localhost\r\nOrigin: http://evil.example\r\n", 403},
        {"POST", "/testapi/v0/Secret", "Host: localhost\r\n", 401},
        {"GET", "/testapi/v0/Secret", "Host: localhost\r\n", 405},
        {"HEAD", "/testapi/v0/Secret", "Host: localhost\r\n", 405},
        {"PUT", "/testapi/v0/Secret", "Host: localhost\r\n", 405},
        {"OPTIONS", "/testapi/v0/Secret", "Host: localhost\r\nOrigin: http://localhost\r\n", 405},
    };
    for (const OriginCase& c : cases) {
        const std::string request = std::string(c.method) + " " + c.path + " HTTP/1.1\r\n" + c.extraHeaders +
                                    "Connection: close\r\nContent-Length: 0\r\n\r\n";
        HttpResponse response = parseHttpResponse(rawExchange(port, request).bytes);
        EXPECT_EQ(response.status, c.status) << c.method << " " << c.path << " " << c.extraHeaders;
        if (c.status == 405) {
            // A 405 names POST as the only allowed method.
            EXPECT_EQ(response.headers["allow"], "POST");
        }
        for (const auto& header : response.headerList)
            EXPECT_NE(header.first.rfind("access-control-", 0), 0u) << header.first;
    }
    // The four POSTs to Open that get 200 plus the GET to Open make five.
    EXPECT_EQ(routed, 5);
}

// A refused request's body is read before the answer goes out, so a client still sending sees the answer, not
// a reset; a body announced beyond what is read first is refused at once.
TEST_F(HttpServerTest, RefusalsReachClientsThatAreStillSending)
{
    start("admin", "s3cret");
    // A 3 MiB body to Open gives 413 and a 60 KiB body to Secret gives 401; ten rounds check that
    // each answer arrives in place of a reset.
    const std::string big(3 * 1024 * 1024, 'x');
    for (int run = 0; run < 10; ++run) {
        EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Open", big).status, 413) << run;
        EXPECT_EQ(httpRequest(port, "POST", "/testapi/v0/Secret", std::string(60 * 1024, 'y')).status, 401) << run;
    }
    // Only the head is sent, announcing one byte more than the discarded body limit and asking for
    // 100-continue, so the 413 must come without waiting for a body.
    const std::string announced = "POST /testapi/v0/Open HTTP/1.1\r\nHost: localhost\r\nContent-Length: " +
                                  std::to_string(discardedBodyLimit + 1) + "\r\nExpect: 100-continue\r\n\r\n";
    EXPECT_EQ(parseHttpResponse(rawExchange(port, announced).bytes).status, 413);
    EXPECT_EQ(routed, 0);
}

TEST(BodyDumpTest, SeventeenBytesMakeTwoLines)
{
    const std::string body = "0123456789abcdef\x01";
    // Each line holds an offset, 16 bytes in four groups of four with "--" for missing ones, and
    // the text in quotes with '.' for unprintable bytes; an empty body gives an empty dump.
    EXPECT_EQ(formatBodyDump(body),
              "0x0000: 30 31 32 33  34 35 36 37  38 39 61 62  63 64 65 66  \"0123456789abcdef\"\n"
              "0x0010: 01 -- -- --  -- -- -- --  -- -- -- --  -- -- -- --  \".\"\n");
    EXPECT_EQ(formatBodyDump(""), "");
}

} // namespace
