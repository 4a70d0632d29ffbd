#include "common/httpserver.h"
#include "common/logging.h"
#include "common/run_service.h"
#include "engine/packet/raw_socket_permission.h"
#include "plcnet/options/plcnet_options.h"
#include "plcnet/protoglue/action_protection.h"
#include "plcnet/protoglue/plcnet_protoglue.h"

#include <malloc.h>

#include <optional>

namespace {

constexpr int largeBlockBytes = 32 * 1024;

class PlcnetService final : public ServiceProgram {
public:
    const char* apiName() const override { return "plcnetapi"; }

    boost::program_options::options_description describeOptions(ServiceOptions& service) override
    {
        serviceOptions = &service;
        return describePlcnetOptions(service, options);
    }

    std::optional<int> start() override
    {
        if (const auto exitCode = checkActionProtection(options.protectActions, hasDigestCredentials(*serviceOptions)))
            return exitCode;
        // Overview answers of large networks are a few hundred kB and live until their connection has sent them;
        // blocks from 32 kB up (answers, the growing JSON text) are mapped on their own.
        // With a fixed threshold they are mapped and unmapped on their own instead of staying in the heap (the
        // default threshold rises to the largest block freed so far).
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
        mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
        // One arena for both threads, so that the trim after each discovery reaches every free page.
        // NOLINTNEXTLINE(concurrency-mt-unsafe): no other thread runs yet
        mallopt(M_ARENA_MAX, 1);
        // Without raw sockets no adapter can ever be found: end now, so that it is not mistaken for an empty
        // network.
        const std::string permissionProblem = rawSocketPermissionProblem();
        if (!permissionProblem.empty()) {
            const std::string interfaces = options.interfaceName.empty() ? "all" : options.interfaceName;
            LOG_ERROR({"event", "Cannot open raw packet sockets"}, {"interface", interfaces},
                      {"reason", permissionProblem});
            return 1;
        }
        const NetworkChoice choice{networkFamilyNamed(options.networkType), options.olderFamilies};
        theGlue.emplace(options.interfaceName, choice, options.macAddress, options.routerDetectionScript,
                        options.lcmpPassword);
        if (options.protectActions)
            protectActionEndpoints(*theGlue);
        return std::nullopt;
    }

    ProtoGlue& glue() override { return *theGlue; }

    // What an operator needs to know first: which network is served, where, and how protected.
    void serving(const HttpServer& server) override
    {
        const ServiceOptions& service = *serviceOptions;
        const bool authentication = !service.username.empty() && (!service.password.empty() || !service.ha1.empty());
        LOG_INFO({"event", "Serving powerline network"}, {"network-type", options.networkType},
                 {"older-families", options.olderFamilies ? "on" : "off"},
                 {"interface", options.interfaceName.empty() ? "all" : options.interfaceName},
                 {"port", server.boundPort()}, {"authentication", authentication ? "on" : "off"},
                 {"realm", service.realm}, {"tls", service.tlsCertificatePem.empty() ? "off" : "on"});
    }
    void run() override { theGlue->mainLoop(); }

private:
    PlcnetOptions options;
    const ServiceOptions* serviceOptions = nullptr;
    std::optional<plcnetProtoGlue> theGlue;
};

} // namespace

int main(int argc, char* argv[])
{
    PlcnetService program;
    return runService(program, argc, argv);
}
