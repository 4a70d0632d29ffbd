#pragma once
// A small blocking HTTP/1.1 client for tests against servers on loopback.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct HttpResponse {
    int status = 0;                             // 0: no answer (connection refused, closed or timed out)
    std::map<std::string, std::string> headers; // names in lower case; the last of repeated ones
    std::vector<std::pair<std::string, std::string>> headerList; // every header in order, names in lower case
    std::string body;
};

HttpResponse parseHttpResponse(const std::string& raw);

struct RawAnswer {
    std::string bytes;
    bool closedByServer = false; // false: the server still held the connection after `waitSeconds` of silence
};

// Sends `request` as it stands from the loopback address `source` and returns every byte the server sends
// until it closes the connection or stays silent for `waitSeconds`.
RawAnswer rawExchange(std::uint16_t port, const std::string& request, const std::string& source = "127.0.0.1",
                      int waitSeconds = 10);

HttpResponse httpRequest(std::uint16_t port, const std::string& method, const std::string& path,
                         const std::string& body = "", const std::vector<std::string>& extraHeaders = {});

// The Authorization header answering a digest challenge (one WWW-Authenticate value) with qop=auth, in the
// challenge's algorithm (MD5 or SHA-256; MD5 when it names none), with request count `nc`.
std::string digestAuthorization(const std::string& challenge, const std::string& user, const std::string& password,
                                const std::string& method, const std::string& uri, const std::string& nc = "00000001");

// Like curl --digest: sends once, answers a 401 challenge with the credentials and sends again.
HttpResponse httpRequestWithDigest(std::uint16_t port, const std::string& method, const std::string& path,
                                   const std::string& body, const std::string& user, const std::string& password);

// Value of one parameter (realm, nonce, opaque, stale...) of a digest challenge; empty when absent.
std::string challengeParameter(const std::string& challenge, const std::string& name);

std::string md5Hex(const std::string& text);
std::string sha256Hex(const std::string& text);
