#pragma once
// The HTTP front of both programs: libmicrohttpd with one internal polling thread,
// request body collection, optional digest authentication of protected endpoints.

#include "common/http_request.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

struct MHD_Daemon;

// Hands the answer of a deferred request back to the server; callable from any thread, at most once.
using HttpCompletion = std::function<void(int status, std::string body)>;
// Router: answers at once (returns the status, *response filled), or keeps `complete`, returns httpDeferred and
// calls it later. Meanwhile the connection is suspended and the server thread serves the others.
using RequestRouter =
    std::function<int(const HttpRequest& request, std::string* response, const HttpCompletion& complete)>;
constexpr int httpDeferred = 0;
// Protection test: true when the URL names an endpoint that needs authentication.
using ProtectionTest = std::function<bool(const char* url)>;

extern std::string digestUser;
extern std::string digestPassword;
extern std::string digestRealm;
extern std::string digestHa1;

// Fixed opaque value sent with every digest challenge.
extern const char* const digestOpaque;

// Bodies above this size are refused with 413 and never buffered.
constexpr std::size_t maximumRequestBodySize = 1024 * 1024;
// A connection that stays silent this long is closed, so that clients which vanished without closing cannot
// hold the server's connection slots for good.
constexpr unsigned httpConnectionTimeoutSeconds = 10;
// At most this many connections at once; further ones are closed at accept. A companion app needs a few; the
// bound keeps descriptors for the bus socket, the packet sockets and the router-detection pipe, and bounds the
// memory that unfinished request bodies can hold (each up to maximumRequestBodySize).
constexpr unsigned httpConnectionLimit = 64;

// Starts the daemon and stores its handle (null on failure) in `daemon`.
void httpServer(MHD_Daemon** daemon, RequestRouter router, ProtectionTest isProtected, std::uint16_t port);
// Answers every deferred request still waiting with 503 (or closes its connection), then stops the daemon.
// Completions that run later do nothing.
void stopHttpServer(MHD_Daemon* daemon);
// The TCP port the daemon listens on (useful when it was started on port 0).
std::uint16_t boundPort(MHD_Daemon* daemon);

// The developer dump of a request body: 16 bytes per line, hex cells and printable characters.
std::string formatBodyDump(const std::string& body);
