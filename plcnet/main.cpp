#include "common/command_line.h"
#include "common/httpserver.h"
#include "common/logging.h"
#include "common/stop_signal.h"
#include "engine/packet/raw_socket_permission.h"
#include "plcnet/options/plcnet_options.h"
#include "plcnet/protoglue/plcnet_protoglue.h"

#include <google/protobuf/stubs/common.h>

#include <malloc.h>

namespace po = boost::program_options;

namespace {

plcnetProtoGlue* glue = nullptr;
constexpr int largeBlockBytes = 32 * 1024;

int analyzeRequest(const HttpRequest& request, std::string* response, const HttpCompletion& complete)
{
    return routeRequest(*glue, "plcnetapi", request, response, complete);
}

bool isProtectedUrl(const char* url)
{
    return isProtectedPath(*glue, url);
}

} // namespace

int main(int argc, char* argv[])
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    ServiceOptions service;
    PlcnetOptions plcnet;
    const po::options_description description = describePlcnetOptions(service, plcnet);
    if (const auto exitCode = parseCommandLine(description, argc, argv))
        return *exitCode;
    if (const auto exitCode = loadServiceFiles(service))
        return *exitCode;

    blockStopSignals();
    // Overview answers of large networks are a few hundred kB and live until their connection has sent them;
    // blocks from 32 kB up (answers, the growing JSON text) are mapped on their own.
    // With a fixed threshold they are mapped and unmapped on their own instead of staying in the heap (the
    // default threshold rises to the largest block freed so far).
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
    // One arena for both threads, so that the trim after each discovery reaches every free page.
    // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
    mallopt(M_ARENA_MAX, 1);
    applyServiceOptions(service);
    // Without raw sockets no adapter can ever be found: end now, so that it is not mistaken for an empty network.
    const std::string permissionProblem = rawSocketPermissionProblem();
    if (!permissionProblem.empty()) {
        const std::string interfaces = plcnet.interfaceName.empty() ? "all" : plcnet.interfaceName;
        LOG_ERROR({"event", "Cannot open raw packet sockets"}, {"interface", interfaces},
                  {"reason", permissionProblem});
        return 1;
    }
    plcnetProtoGlue theGlue(plcnet.interfaceName, plcnet.networkType == "ghn", plcnet.macAddress,
                            plcnet.routerDetectionScript, plcnet.lcmpPassword);
    // cppcheck-suppress danglingLifetime ; its only users, the HTTP callbacks, end before theGlue does
    glue = &theGlue;

    HttpServer server(httpServerSettings(service), analyzeRequest, isProtectedUrl);
    // A daemon that cannot serve ends, so that its supervisor notices and restarts it.
    if (!server.start(service.port.value))
        return 1;
    theGlue.mainLoop();
    // The server goes first so that no request reaches a destroyed glue.
    server.stop();
    return 0;
}
