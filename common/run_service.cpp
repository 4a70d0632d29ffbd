#include "common/run_service.h"

#include "common/httpserver.h"
#include "common/logging.h"
#include "common/stop_signal.h"

#include <google/protobuf/stubs/common.h>

#include <system_error>

namespace {

// A descriptor the program needs at start (event loop, signal or timer descriptors, sockets) that the system
// refuses ends it with one line naming the call and the reason, not with an abort.
std::optional<int> startProgram(ServiceProgram& program)
{
    try {
        return program.start();
    } catch (const std::system_error& error) {
        LOG_ERROR({"event", "Cannot start"}, {"failed", error.what()});
        return 1;
    }
}

} // namespace

int runService(ServiceProgram& program, int argc, char* argv[])
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    ServiceOptions service;
    const boost::program_options::options_description description = program.describeOptions(service);
    if (const auto exitCode = parseCommandLine(description, argc, argv))
        return *exitCode;
    if (const auto exitCode = loadServiceFiles(service))
        return *exitCode;

    blockStopSignals();
    applyServiceOptions(service);
    if (const auto exitCode = startProgram(program))
        return *exitCode;

    ProtoGlue& glue = program.glue();
    const std::string apiName = program.apiName();
    HttpServer server(
        httpServerSettings(service),
        [&glue, apiName](const HttpRequest& request, std::string* response, const HttpCompletion& complete) {
            return routeRequest(glue, apiName, request, response, complete);
        },
        [&glue](const char* url) { return isProtectedPath(glue, url); });
    // A daemon that cannot serve ends, so that its supervisor notices and restarts it.
    if (!server.start(service.port.value))
        return 1;
    program.serving(server);
    program.run();
    program.shutdown();
    // The server goes before the glue, so that no request reaches a destroyed glue.
    server.stop();
    return 0;
}
