#include "common/httpserver.h"
#include "common/run_service.h"
#include "device/loop/event_loop.h"
#include "device/loop/stop_signal_watch.h"
#include "device/options/device_options.h"
#include "device/protoglue/device_protoglue.h"
#include "device/tarni/tarni_layer.h"
#include "device/tarni/ubus_async.h"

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
        // The bus is connected once the HTTP server runs (serving), so that a start that fails (a port taken)
        // reports only its own failure.
        auto client = std::make_unique<ubusAsync>(*loop, ubusSocket, false);
        bus = client.get();
        theGlue.emplace(*loop, std::make_unique<tarniLayer>(*loop, std::move(client)));
        return std::nullopt;
    }

    ProtoGlue& glue() override { return *theGlue; }
    void serving(const HttpServer& server) override
    {
        theGlue->setServerIdleTest([&server] { return server.currentConnections() <= 1; });
        // Before any request that the loop runs: the loop takes its jobs in order.
        loop->post([this] { bus->connect(); });
    }
    void run() override { loop->run(); }
    // Requests still waiting are answered before the server closes their connections.
    void shutdown() override { theGlue->shutdown(); }

private:
    std::string ubusSocket;
    std::optional<EventLoop> loop;
    ubusAsync* bus = nullptr; // the glue's bus client
    std::optional<StopSignalWatch> stopSignals;
    std::optional<deviceProtoGlue> theGlue;
};

} // namespace

int main(int argc, char* argv[])
{
    DeviceService program;
    return runService(program, argc, argv);
}
