#pragma once
// The HTTP front of both programs: libmicrohttpd with one internal polling thread,
// request body collection, optional digest authentication of protected endpoints, optional HTTPS.

#include "common/answer_text.h"
#include "common/digest_auth.h"
#include "common/http_request.h"
#include "common/request_screening.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct MHD_Daemon;

// Hands the answer of a deferred request back to the server; callable from any thread, at most once.
using HttpCompletion = std::function<void(int status, AnswerText body)>;
// Router: answers at once (returns the status, *response filled), or keeps `complete`, returns httpDeferred and
// calls it later. Meanwhile the connection is suspended and the server thread serves the others.
using RequestRouter =
    std::function<int(const HttpRequest& request, std::string* response, const HttpCompletion& complete)>;
constexpr int httpDeferred = 0;
// Protection test: true when the URL names an endpoint that needs authentication.
using ProtectionTest = std::function<bool(const char* url)>;

// What one server is configured with besides its routing.
struct HttpServerSettings {
    // All empty: no endpoint is checked.
    DigestSettings digest;
    // PEM text of the certificate and key for HTTPS; both empty: plain HTTP.
    std::string httpsCertificate;
    std::string httpsKey;
    // Host names served besides address literals, localhost and this machine's own names (--allowed-host).
    std::vector<std::string> allowedHosts = {};
    // One INFO line per request: method, path, status, time taken and client address.
    bool requestLog = true;
};

// False in a build made for a libmicrohttpd without TLS (WITH_TLS=OFF), such as OpenWrt's libmicrohttpd-no-ssl:
// such a build serves plain HTTP only and refuses a certificate.
bool httpsBuiltIn();

// A connection that stays silent this long is closed, so that clients which vanished without closing cannot
// hold the server's connection slots for good.
constexpr unsigned httpConnectionTimeoutSeconds = 10;
// At most this many connections at once; further ones are closed at accept. A companion app needs a few; the
// bound keeps descriptors for the bus socket, the packet sockets and the router-detection pipe, and bounds the
// memory that unfinished request bodies can hold (each up to maximumRequestBodySize).
constexpr unsigned httpConnectionLimit = 64;
// At most this many connections at once from one client address, so that one client cannot take every slot.
constexpr unsigned httpConnectionsPerClient = 8;

struct HttpServerContext;

// The libmicrohttpd daemon with its settings and the state its callbacks share.
class HttpServer {
public:
    HttpServer(HttpServerSettings settings, RequestRouter router, ProtectionTest isProtected);
    // Stops the daemon if it still runs.
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Starts the daemon; false after one ERROR line naming the port and the reason.
    bool start(std::uint16_t port);
    // Answers every deferred request still waiting with 503 (or closes its connection), then stops the daemon.
    // Completions that run later do nothing.
    void stop();
    // The TCP port the daemon listens on (useful when it was started on port 0); 0 when it does not run.
    std::uint16_t boundPort() const;
    // The connections the library holds open now; callable from any thread.
    unsigned currentConnections() const;

private:
    std::unique_ptr<HttpServerContext> context;
    MHD_Daemon* daemon = nullptr;
};

// The developer dump of a request body: 16 bytes per line, hex cells and printable characters.
std::string formatBodyDump(const std::string& body);
