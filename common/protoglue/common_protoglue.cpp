#include "common/protoglue/common_protoglue.h"

#include "common/logging.h"
#include "common/protoglue/json_text_cache.h"
#include "common/url_path.h"

#include <google/protobuf/message.h>
#include <google/protobuf/util/json_util.h>

bool isProtectedCall(const ProtoGlue& glue, const std::string& name)
{
    const auto entry = glue.endpoints.find(name);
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

int callDeferred(const EndpointEntry& entry, const std::string& name, const std::string& request, bool json,
                 const HttpCompletion& complete)
{
    if (!complete) {
        logInternalError(name);
        return 500;
    }
    entry.deferredHandler(request, json, [complete, name](bool ok, std::string response) {
        if (!ok)
            logInternalError(name);
        complete(ok ? 200 : 500, std::move(response));
    });
    return httpDeferred;
}

} // namespace

int call(const ProtoGlue& glue, const std::string& name, const std::string& request, std::string& response,
         bool json, const HttpCompletion& complete)
{
    const auto entry = glue.endpoints.find(name);
    if (entry == glue.endpoints.end() || (entry->second.isAvailable && !entry->second.isAvailable())) {
        LOG_ERROR({"event", "Endpoint called"}, {"endpoint", name}, {"Error", "Not available"});
        response.clear();
        return 404;
    }
    LOG_DEBUG({"event", "Endpoint called"}, {"endpoint", name});
    if (entry->second.deferredHandler)
        return callDeferred(entry->second, name, request, json, complete);
    if (entry->second.handler(request, response, json))
        return 200;
    logInternalError(name);
    return 500;
}

int routeRequest(const ProtoGlue& glue, const std::string& apiName, const HttpRequest& request,
                 std::string* response, const HttpCompletion& complete)
{
    if (response == nullptr)
        return 500;
    const std::vector<std::string> elements = splitPath(request.url);
    if (elements.size() < 3) {
        LOG_ERROR({"event", "Not enough URL path elements"}, {"URL", request.url});
        return 404;
    }
    const bool json = elements.size() >= 4 && elements[3] == "json";
    if (elements[0] != apiName) {
        LOG_ERROR({"event", "API identifier wrong"}, {"identifier", elements[0]});
        return 404;
    }
    if (elements[1] != "v0") {
        LOG_ERROR({"event", "API version wrong"}, {"version", elements[1]});
        return 404;
    }
    return call(glue, elements[2], request.body, *response, json, complete);
}

int routeRequest(const ProtoGlue& glue, const std::string& apiName, const char* url, const std::string& body,
                 std::string* response)
{
    HttpRequest request;
    request.url = url ? url : "";
    request.body = body;
    return routeRequest(glue, apiName, request, response);
}

bool isProtectedPath(const ProtoGlue& glue, const char* url)
{
    const std::vector<std::string> elements = splitPath(url ? url : "");
    return elements.size() >= 3 && isProtectedCall(glue, elements[2]);
}

namespace {

const google::protobuf::util::JsonPrintOptions& jsonOptions()
{
    static const google::protobuf::util::JsonPrintOptions options = [] {
        google::protobuf::util::JsonPrintOptions made;
        made.add_whitespace = false;
        made.always_print_primitive_fields = true;
        made.always_print_enums_as_ints = false;
        made.preserve_proto_field_names = false;
        return made;
    }();
    return options;
}

} // namespace

void serializeMessage(const google::protobuf::Message& message, std::string& response, bool json)
{
    response.clear();
    if (!json) {
        message.AppendToString(&response);
        return;
    }
    // Each thread its own: no lock on the request path.
    thread_local JsonTextCache cache;
    std::string binary;
    const bool small = message.ByteSizeLong() <= JsonTextCache::maximumBinarySize;
    if (small) {
        message.SerializeToString(&binary);
        if (const std::string* text = cache.find(message.GetDescriptor(), binary)) {
            response = *text;
            return;
        }
    }
    // A conversion error leaves whatever was produced (and is not remembered).
    const bool converted = google::protobuf::util::MessageToJsonString(message, &response, jsonOptions()).ok();
    response += '\n';
    if (small && converted)
        cache.remember(message.GetDescriptor(), std::move(binary), response);
}
