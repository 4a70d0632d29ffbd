/*
 * Starts an HttpServer on port 0 that routes every request under "testapi" into the caller's glue,
 * and returns null when it does not start.
 */
#include "support/test_api_server.h"

std::unique_ptr<HttpServer> startTestApiServer(ProtoGlue& glue, const HttpServerSettings& settings)
{
    auto server = std::make_unique<HttpServer>(
        settings,
        [&glue](const HttpRequest& request, std::string* response, const HttpCompletion& complete) {
            return routeRequest(glue, "testapi", request, response, complete);
        },
        [&glue](const char* url) { return isProtectedPath(glue, url); });
    if (!server->start(0))
        return nullptr;
    return server;
}
