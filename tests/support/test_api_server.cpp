#include "support/test_api_server.h"

MHD_Daemon* startTestApiServer(ProtoGlue& glue, std::uint16_t& port)
{
    MHD_Daemon* daemon = nullptr;
    httpServer(
        &daemon,
        [&glue](const HttpRequest& request, std::string* response, const HttpCompletion& complete) {
            return routeRequest(glue, "testapi", request, response, complete);
        },
        [&glue](const char* url) { return isProtectedPath(glue, url); }, 0);
    port = daemon != nullptr ? boundPort(daemon) : 0;
    return daemon;
}
