#pragma once
// One HTTP or HTTPS POST with libcurl: binary body out, binary answer back, digest authentication on request.

#include <functional>
#include <optional>
#include <string>

struct DigestCredentials {
    std::string user;
    std::string password;
};

// How an HTTPS server's certificate is checked: against the system's trusted authorities, or the ones in
// `caFile`; `insecure` accepts any certificate (and host name).
struct TlsChecks {
    std::string caFile;
    bool insecure = false;
};

// Called about once a second while the transfer runs, with the seconds since it began; false stops it.
using TransferProgress = std::function<bool(double elapsedSeconds)>;

struct HttpPost {
    std::string url;
    std::string body;
    std::optional<DigestCredentials> credentials;
    long timeoutMilliseconds = 60000;
    TlsChecks tls;
    TransferProgress progress;
};

struct HttpAnswer {
    // Empty when an answer arrived; otherwise why none did (connection refused, time-out, ...).
    std::string transportError;
    // The transfer was stopped by the progress callback.
    bool stopped = false;
    // The server closed the connection without a byte of answer (what a plain request to an HTTPS port gets).
    bool emptyReply = false;
    // The server's certificate (or its host name) did not pass the check.
    bool certificateRejected = false;
    long status = 0;
    std::string body;
    // The daemon's "X-Failure-Reason" header, empty when it sent none.
    std::string failureReason;
};

// Answers larger than this are cut off and reported as a transport error.
constexpr std::size_t maximumAnswerSize = 16 * 1024 * 1024;
// A longer failure reason header is cut to this size.
constexpr std::size_t maximumReasonSize = 4096;

HttpAnswer postRequest(const HttpPost& post);
