#pragma once
// The request-head faults libmicrohttpd 0.9.75 lets through although they make a request's meaning doubtful to
// one party of the path: a header name with whitespace before its colon (the library keeps it as another
// name, so `Content-Length : 2` frames no body and the body is read as the next request), a second Host, an
// HTTP/1.1 request without Host, and a transfer coding other than plain chunked (the library waits for a body
// it cannot frame).

#include "common/request_screening.h"

#include <optional>
#include <string>
#include <string_view>

struct StrictnessRefusal {
    unsigned status = 0; // 400, or 501 for a transfer coding the server does not implement
    std::string reason;
};

// Why the head is refused, or nothing when it is sound. `version` is the request line's protocol ("HTTP/1.1").
std::optional<StrictnessRefusal> strictnessProblem(const HeaderList& headers, std::string_view version);
