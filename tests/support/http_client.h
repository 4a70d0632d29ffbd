#pragma once
// A small blocking HTTP/1.1 client for tests against servers on loopback.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct HttpResponse {
    int status = 0; // 0: no answer (connection refused, closed or timed out)
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
};

HttpResponse httpRequest(std::uint16_t port, const std::string& method, const std::string& path,
                         const std::string& body = "", const std::vector<std::string>& extraHeaders = {});

// The Authorization header answering a digest challenge (WWW-Authenticate value) with MD5 and qop=auth.
std::string digestAuthorization(const std::string& challenge, const std::string& user, const std::string& password,
                                const std::string& method, const std::string& uri);

// Like curl --digest: sends once, answers a 401 challenge with the credentials and sends again.
HttpResponse httpRequestWithDigest(std::uint16_t port, const std::string& method, const std::string& path,
                                   const std::string& body, const std::string& user, const std::string& password);

// Value of one parameter (realm, nonce, opaque, stale...) of a digest challenge; empty when absent.
std::string challengeParameter(const std::string& challenge, const std::string& name);

std::string md5Hex(const std::string& text);
