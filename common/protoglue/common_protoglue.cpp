/*
 * Routes an HTTP request to an entry of the glue's endpoint table and serialises answers.
 * routeRequest checks the path's API name and version and takes the endpoint from the third path
 * element. On a /json path it first turns a JSON body into the request message's binary form, or
 * into a marked body no message decodes, and then call runs the endpoint. call answers at once
 * with a status and `response`, or returns httpDeferred after handing the answer or refusal to the
 * completion, which a deferred endpoint may invoke later from another thread. serializeMessage
 * writes answers as binary or JSON, with a per-thread cache for small JSON answers.
 */
#include "common/protoglue/common_protoglue.h"

#include "common/logging.h"
#include "common/protoglue/failure_answer.h"
#include "common/protoglue/json_print_options.h"
#include "common/protoglue/json_text_cache.h"
#include "common/url_path.h"

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

// Caps the JSON reader's reason before it goes into the marked body: the reason is cut at its
// first newline or at this length, whichever comes first.
constexpr std::size_t maxReasonLength = 200;

// No message decodes a body that begins with this tag (field 1 with wire type 7, which does not exist); the JSON
// reader's reason follows it.
const std::string unreadJsonMark("\x0fJSON request not read: ");

bool isJsonContentType(const std::string& contentType)
{
    // Only the media type counts: parameters after ';' are dropped, spaces removed and case
    // folded, so "Application/JSON; charset=utf-8" matches.
    std::string mediaType = contentType.substr(0, contentType.find(';'));
    mediaType.erase(std::remove_if(mediaType.begin(), mediaType.end(), [](unsigned char c) { return std::isspace(c); }),
                    mediaType.end());
    std::transform(mediaType.begin(), mediaType.end(), mediaType.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return mediaType == "application/json";
}

// No request message has a field 15, so a binary body never begins with "{". An empty body stays the message
// with every field at its default, whatever its Content-Type.
bool isJsonBody(const HttpRequest& request)
{
    if (request.body.empty())
        return false;
    // Leading whitespace is skipped, so a body of two spaces followed by {"a":1} counts as JSON
    // even without a JSON Content-Type.
    const auto first =
        std::find_if(request.body.begin(), request.body.end(), [](unsigned char c) { return !std::isspace(c); });
    return isJsonContentType(request.contentType) || (first != request.body.end() && *first == '{');
}

std::string binaryFromJson(const google::protobuf::Message& requestType, const std::string& json)
{
    // A fresh message of the endpoint's request type, so the prototype held in the table is never
    // written to.
    std::unique_ptr<google::protobuf::Message> message(requestType.New());
    google::protobuf::util::JsonParseOptions options;
    // Unknown JSON members are refused rather than dropped, so a misspelt member name fails
    // instead of reaching the handler as a field left at its default.
    options.ignore_unknown_fields = false;
    const auto status = google::protobuf::util::JsonStringToMessage(json, message.get(), options);
    if (!status.ok()) {
        // The parser's message may go on with a second line that points into the input; the first says it all.
        const std::string text(status.message());
        // npos is larger than any length, so without a newline min keeps the first 200 characters;
        // with a newline at index 40, it keeps the first 40.
        const std::string reason = text.substr(0, std::min(text.find('\n'), maxReasonLength));
        const std::string type = requestType.GetTypeName();
        LOG_DEBUG({"event", "JSON request not read"}, {"type", type}, {"reason", reason});
        // The marked body goes to the handler in place of the binary; unreadJsonReason recognises
        // it by this same prefix.
        return unreadJsonMark + reason;
    }
    return message->SerializeAsString();
}

// The body the endpoint's handler reads: the JSON of a /json request turned into binary, otherwise the body.
const std::string& handlerBody(const ProtoGlue& glue, const std::string& name, const HttpRequest& request, bool json,
                               std::string& converted)
{
    // The body passes through unchanged unless the path is /json, the endpoint exists and names a
    // request type, and the body looks like JSON; an unknown endpoint is left for call to refuse
    // with 404.
    const auto entry = glue.endpoints.find(name);
    if (!json || entry == glue.endpoints.end() || entry->second.requestType == nullptr || !isJsonBody(request))
        return request.body;
    // The result lives in the caller's `converted`, so the returned reference stays valid as long
    // as that string does.
    converted = binaryFromJson(*entry->second.requestType, request.body);
    return converted;
}

} // namespace

std::optional<std::string> unreadJsonReason(const std::string& body)
{
    // A body shorter than the mark, the empty body included, compares unequal and gives nullopt.
    if (body.compare(0, unreadJsonMark.size(), unreadJsonMark) != 0)
        return std::nullopt;
    // Drops only the leading tag byte, so the caller gets "JSON request not read: " followed by
    // the reader's reason.
    return body.substr(1);
}

bool isProtectedCall(const ProtoGlue& glue, const std::string& name)
{
    const auto entry = glue.endpoints.find(name);
    // An unknown endpoint counts as unprotected; only an entry with isProtected set is logged and
    // reported true.
    if (entry == glue.endpoints.end() || !entry->second.isProtected)
        return false;
    LOG_DEBUG({"event", "Endpoint is protected"}, {"endpoint", name});
    return true;
}

namespace {

void logInternalError(const std::string& name)
{
    LOG_ERROR({"event", "Endpoint called"}, {"endpoint", name}, {"Error", "Internal server error"});
}

// A request the router answers itself, with an empty body. With a completion the answer goes through it, so that
// it carries its reason; without one the status is returned as it stands.
int refuse(int status, const std::string& reason, std::string& response, const HttpCompletion& complete)
{
    // Cleared so that no earlier text goes out in the refusal's empty body.
    response.clear();
    if (!complete)
        return status;
    // The binary form of the failure (json false): an empty body, with the reason carried by the
    // answer itself.
    complete(status, contentlessFailure(reason, false, status));
    return httpDeferred;
}

std::string unavailableReason(const std::string& name)
{
    return "no endpoint " + name + " on this device";
}

void runDeferred(const DeferredEndpointHandler& handler, const std::string& name, const std::string& request, bool json,
                 const HttpCompletion& complete)
{
    // The completion and name are copied into the lambda because the handler may call it after
    // this function has returned.
    handler(request, json, [complete, name](bool ok, AnswerText response) {
        if (!ok)
            logInternalError(name);
        // A handler that reports failure becomes 500 with whatever text it produced, tagged with
        // an internal-error reason; success keeps the handler's own status.
        const int status = ok ? response.status() : 500;
        complete(status, ok ? std::move(response) : AnswerText(response.str(), "internal error of " + name, status));
    });
}

int callDeferred(const EndpointEntry& entry, const std::string& name, const std::string& request, bool json,
                 const HttpCompletion& complete)
{
    // A deferred endpoint cannot answer through `response`, so without a completion it can only
    // fail.
    if (!complete) {
        logInternalError(name);
        return 500;
    }
    if (!entry.isAvailableLater) {
        runDeferred(entry.deferredHandler, name, request, json, complete);
        return httpDeferred;
    }
    // Everything the later call needs is captured by value, the request included, because the
    // check may answer on another thread after this call has returned.
    entry.isAvailableLater([handler = entry.deferredHandler, name, request, json, complete](bool available) {
        if (!available) {
            LOG_ERROR({"event", "Endpoint called"}, {"endpoint", name}, {"Error", "Not available"});
            complete(404, contentlessFailure(unavailableReason(name), false, 404));
            return;
        }
        runDeferred(handler, name, request, json, complete);
    });
    return httpDeferred;
}

} // namespace

int call(const ProtoGlue& glue, const std::string& name, const std::string& request, std::string& response, bool json,
         const HttpCompletion& complete)
{
    const auto entry = glue.endpoints.find(name);
    // An endpoint whose isAvailable test answers false is refused exactly like an unknown name.
    if (entry == glue.endpoints.end() || (entry->second.isAvailable && !entry->second.isAvailable())) {
        LOG_ERROR({"event", "Endpoint called"}, {"endpoint", name}, {"Error", "Not available"});
        return refuse(404, unavailableReason(name), response, complete);
    }
    LOG_DEBUG({"event", "Endpoint called"}, {"endpoint", name});
    // A deferred handler takes precedence; the synchronous handler is used only when none is set.
    if (entry->second.deferredHandler)
        return callDeferred(entry->second, name, request, json, complete);
    // A synchronous handler has no status of its own: success is 200.
    if (entry->second.handler(request, response, json))
        return 200;
    logInternalError(name);
    if (!complete)
        return 500;
    // The partly filled response goes out as the 500 body, with the reason attached.
    complete(500, AnswerText(response, "internal error of " + name, 500));
    return httpDeferred;
}

int routeRequest(const ProtoGlue& glue, const std::string& apiName, const HttpRequest& request, std::string* response,
                 const HttpCompletion& complete)
{
    if (response == nullptr)
        return 500;
    // The checks below expect the elements API name, "v0", endpoint and an optional fourth "json";
    // with apiName "api", /api/v0/status/json calls endpoint "status" in JSON mode.
    const std::vector<std::string_view> elements = splitPath(request.url);
    if (elements.size() < 3) {
        LOG_ERROR({"event", "Not enough URL path elements"}, {"URL", request.url});
        return refuse(404, "the path names no endpoint: /" + apiName + "/v0/<endpoint> expected", *response, complete);
    }
    // Elements after the fourth are ignored, and any fourth element other than "json" means
    // binary.
    const bool json = elements.size() >= 4 && elements[3] == "json";
    if (elements[0] != apiName) {
        LOG_ERROR({"event", "API identifier wrong"}, {"identifier", elements[0]});
        return refuse(404, "no API " + std::string(elements[0]) + " here: this daemon serves " + apiName, *response,
                      complete);
    }
    if (elements[1] != "v0") {
        LOG_ERROR({"event", "API version wrong"}, {"version", elements[1]});
        return refuse(404, "no API version " + std::string(elements[1]) + ": only v0", *response, complete);
    }
    const std::string name(elements[2]);
    // Declared here so that a converted body outlives the call that reads it by reference.
    std::string converted;
    return call(glue, name, handlerBody(glue, name, request, json, converted), *response, json, complete);
}

int routeRequest(const ProtoGlue& glue, const std::string& apiName, const char* url, const std::string& body,
                 std::string* response)
{
    HttpRequest request;
    // A null URL is treated as empty; the request has no Content-Type, so on a /json path only a
    // body beginning with '{' is read as JSON.
    request.url = url ? url : "";
    request.body = body;
    return routeRequest(glue, apiName, request, response);
}

bool isProtectedPath(const ProtoGlue& glue, const char* url)
{
    const std::vector<std::string_view> elements = splitPath(url ? url : "");
    // Only the endpoint element is looked up; the API name and version are not checked here.
    return elements.size() >= 3 && isProtectedCall(glue, std::string(elements[2]));
}

void serializeMessage(const google::protobuf::Message& message, std::string& response, bool json)
{
    // Starts from empty in both forms, so a reused string holds only this message.
    response.clear();
    if (!json) {
        message.AppendToString(&response);
        return;
    }
    // Each thread its own: no lock on the request path.
    thread_local JsonTextCache cache;
    std::string binary;
    // Small means at most 64 bytes of binary; larger messages skip the cache and are never
    // serialised to binary on this path.
    const bool small = message.ByteSizeLong() <= JsonTextCache::maximumBinarySize;
    if (small) {
        message.SerializeToString(&binary);
        // The key is the descriptor plus the exact binary bytes, so messages of different types
        // with the same bytes get separate entries.
        if (const std::string* text = cache.find(message.GetDescriptor(), binary)) {
            response = *text;
            return;
        }
    }
    // A conversion error leaves whatever was produced (and is not remembered).
    const bool converted = google::protobuf::util::MessageToJsonString(message, &response, jsonPrintOptions()).ok();
    // The newline is part of the remembered text, so a cache hit returns it too.
    response += '\n';
    if (small && converted)
        cache.remember(message.GetDescriptor(), std::move(binary), response);
}
