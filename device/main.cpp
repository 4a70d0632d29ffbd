#include "common/command_line.h"
#include "common/httpserver.h"
#include "common/stop_signal.h"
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

    blockStopSignals();
    applyServiceOptions(service);
    deviceProtoGlue theGlue(ubusSocket);
    // cppcheck-suppress danglingLifetime ; its only users, the HTTP callbacks, end before theGlue does
    glue = &theGlue;

    MHD_Daemon* daemon = nullptr;
    httpServer(&daemon, analyzeRequest, isProtectedUrl, service.port.value);
    while (!waitForStopSignal(60 * 1000)) {
    }
    stopHttpServer(daemon);
    return 0;
}
