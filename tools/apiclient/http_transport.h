#pragma once
// One HTTP POST with libcurl: binary body out, binary answer back, digest authentication on request.

#include <optional>
#include <string>

struct DigestCredentials {
    std::string user;
    std::string password;
};

struct HttpPost {
    std::string url;
    std::string body;
    std::optional<DigestCredentials> credentials;
    long timeoutMilliseconds = 30000;
};

struct HttpAnswer {
    // Empty when an answer arrived; otherwise why none did (connection refused, time-out, ...).
    std::string transportError;
    long status = 0;
    std::string body;
};

// Answers larger than this are cut off and reported as a transport error.
constexpr std::size_t maximumAnswerSize = 16 * 1024 * 1024;

HttpAnswer postRequest(const HttpPost& post);
