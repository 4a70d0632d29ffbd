#include "common/command_line.h"
#include "common/httpserver.h"
#include "common/stop_signal.h"
#include "device/loop/event_loop.h"
#include "device/loop/stop_signal_watch.h"
#include "device/options/device_options.h"
#include "device/protoglue/device_protoglue.h"

#include <google/protobuf/stubs/common.h>

namespace po = boost::program_options;

namespace {

deviceProtoGlue* glue = nullptr;

int analyzeRequest(const HttpRequest& request, std::string* response, const HttpCompletion& complete)
{
    return routeRequest(*glue, "deviceapi", request, response, complete);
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
    std::string ubusSocket;
    const po::options_description description = describeDeviceOptions(service, ubusSocket);
    if (const auto exitCode = parseCommandLine(description, argc, argv))
        return *exitCode;
    if (const auto exitCode = loadServiceFiles(service))
        return *exitCode;

    blockStopSignals();
    applyServiceOptions(service);
    // The main thread runs the bus work of every request on this loop until a stop signal arrives.
    EventLoop loop;
    const StopSignalWatch stopSignals(loop);
    deviceProtoGlue theGlue(loop, ubusSocket);
    // cppcheck-suppress danglingLifetime ; its only users, the HTTP callbacks, end before theGlue does
    glue = &theGlue;

    HttpServer server(httpServerSettings(service), analyzeRequest, isProtectedUrl);
    // A daemon that cannot serve ends, so that its supervisor notices and restarts it.
    if (!server.start(service.port.value))
        return 1;
    loop.run();
    // Requests still waiting are answered before the server closes their connections.
    theGlue.shutdown();
    server.stop();
    return 0;
}
