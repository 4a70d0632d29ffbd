#include "common/httpserver.h"
#include "common/run_service.h"
#include "device/loop/event_loop.h"
#include "device/loop/stop_signal_watch.h"
#include "device/options/device_options.h"
#include "device/protoglue/device_protoglue.h"

#include <optional>

namespace {

class DeviceService final : public ServiceProgram {
public:
    const char* apiName() const override { return "deviceapi"; }

    boost::program_options::options_description describeOptions(ServiceOptions& service) override
    {
        return describeDeviceOptions(service, ubusSocket);
    }

    std::optional<int> start() override
    {
        // The main thread runs the bus work of every request on this loop until a stop signal arrives.
        loop.emplace();
        stopSignals.emplace(*loop);
        theGlue.emplace(*loop, ubusSocket);
        return std::nullopt;
    }

    ProtoGlue& glue() override { return *theGlue; }
    void serving(const HttpServer& server) override
    {
        theGlue->setServerIdleTest([&server] { return server.currentConnections() <= 1; });
    }
    void run() override { loop->run(); }
    // Requests still waiting are answered before the server closes their connections.
    void shutdown() override { theGlue->shutdown(); }

private:
    std::string ubusSocket;
    std::optional<EventLoop> loop;
    std::optional<StopSignalWatch> stopSignals;
    std::optional<deviceProtoGlue> theGlue;
};

} // namespace

int main(int argc, char* argv[])
{
    DeviceService program;
    return runService(program, argc, argv);
}
