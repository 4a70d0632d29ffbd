#pragma once
// The endpoint table shared by both programs and the router that dispatches a request path into it.

#include "common/http_request.h"
#include "common/httpserver.h"

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace google::protobuf {
class Message;
}

// request body, response to fill, json output; false reports an internal failure (HTTP 500).
using EndpointHandler = std::function<bool(const std::string& request, std::string& response, bool json)>;

// request body, json output, done(ok, response): called exactly once, from any thread. The handler keeps copies of
// what it needs; `request` is gone once it returns.
using EndpointCompletion = std::function<void(bool ok, AnswerText response)>;
using DeferredEndpointHandler = std::function<void(const std::string& request, bool json, EndpointCompletion done)>;

// An availability test that has to ask elsewhere: answers done(available) later, from any thread.
using AvailabilityCheck = std::function<void(std::function<void(bool available)> done)>;

struct EndpointEntry {
    EndpointHandler handler;
    bool isProtected = false;
    std::function<bool()> isAvailable; // empty: always available
    // For a deferred endpoint, instead of isAvailable: the request waits (its connection suspended, the HTTP
    // thread free) for the answer, and then answers 404 or goes on to the handler.
    AvailabilityCheck isAvailableLater = {};
    // The message the endpoint reads from the body; null when it reads none. On a /json path a JSON body
    // is read as this message and reaches the handler in binary form (see routeRequest).
    const google::protobuf::Message* requestType = nullptr;
    DeferredEndpointHandler deferredHandler = {}; // set instead of `handler` for endpoints that answer later
};

using EndpointTable = std::map<std::string, EndpointEntry>;

// Every glue object starts with its endpoint table.
class ProtoGlue {
public:
    EndpointTable endpoints;
};

bool isProtectedCall(const ProtoGlue& glue, const std::string& name);
// Calls the endpoint; returns the HTTP status, or httpDeferred when the answer goes through `complete`: that of a
// deferred endpoint, and every refusal (404, 500), which then carries its reason (without a completion a deferred
// endpoint answers 500, and refusals come back without a reason).
int call(const ProtoGlue& glue, const std::string& name, const std::string& request, std::string& response, bool json,
         const HttpCompletion& complete = {});

// Splits the URL, checks API name and version "v0", notes "json" and calls the endpoint; returns the HTTP status
// (or httpDeferred, as `call`). On a /json path, a body sent with Content-Type application/json or beginning with "{" is read as the proto3
// JSON form of the endpoint's request message (unknown fields and wrong types refused). The handler gets its
// binary form, or a body no message decodes when the JSON does not read, so that it answers exactly as for any
// other undecodable body; unreadJsonReason gives the reader's reason back from it. Other bodies, and every body
// on other paths, reach the handler unchanged.
int routeRequest(const ProtoGlue& glue, const std::string& apiName, const HttpRequest& request, std::string* response,
                 const HttpCompletion& complete = {});
// The same for a request given by its URL and body alone.
int routeRequest(const ProtoGlue& glue, const std::string& apiName, const char* url, const std::string& body,
                 std::string* response);
bool isProtectedPath(const ProtoGlue& glue, const char* url);

// The JSON reader's reason when `body` is what the router made of a /json request whose JSON did not read.
std::optional<std::string> unreadJsonReason(const std::string& body);

// Binary protobuf, or compact JSON (defaults printed, enums by name, lowerCamelCase) plus one newline.
void serializeMessage(const google::protobuf::Message& message, std::string& response, bool json);
