// device-services: publishes the stand-in device services on a ubus bus and serves them until SIGINT or SIGTERM.

#include "tools/deviceservices/device_services.h"

#include "common/version.h"

#include <boost/program_options.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <csignal>
#include <fstream>
#include <iostream>
#include <thread>
#include <vector>

namespace po = boost::program_options;

namespace {

// One host per object, each with its own bus connection and thread, as on the device where every service is a
// process of its own: a slow or hung service holds up only its own callers.
std::vector<std::unique_ptr<UbusObjectHost>> hosts;
// Set only after every host is in hosts, so the signal handler never walks the vector while it is
// still being filled.
std::atomic<bool> serving{false};

// Stopping each host ends its serve loop, which lets the joins in serve return.
void stopOnSignal(int)
{
    if (!serving)
        return;
    for (const auto& host : hosts)
        host->stop();
}

struct Settings {
    std::string socketPath;
    std::string statePath;
    std::string readyFile;
    std::vector<std::string> knobs;
    // Replaced by --connect-wait-ms, whose default is the same.
    int connectWaitMs = 5000;
};

// The bus may still be starting: try again for a while.
bool connectWithRetries(UbusObjectHost& host, const Settings& settings)
{
    // Retries every 50 ms until the deadline. At least one attempt is made even when the wait is
    // 0.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settings.connectWaitMs);
    while (!host.connect(settings.socketPath)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

int serve(const Settings& settings)
{
    ServiceState state(settings.statePath);
    ServiceKnobs knobs;
    std::string error;
    // The state loads first and its knobs are read from it. Knobs given on the command line are
    // added afterwards. Bad input exits with 2.
    if (!state.load(error) || !knobs.read(state.document, error)) {
        std::cerr << "device-services: " << settings.statePath << ": " << error << '\n';
        return 2;
    }
    for (const std::string& knob : settings.knobs) {
        if (!knobs.add(knob, error)) {
            std::cerr << "device-services: " << error << '\n';
            return 2;
        }
    }
    DeviceServices services(state, knobs);
    // The defaults are filled in before the save, so the file on disk shows the whole device from
    // the start.
    services.completeState();
    if (!state.save()) {
        std::cerr << "device-services: cannot write " << settings.statePath << '\n';
        return 1;
    }
    // One connection per object, published in map order. Any failure exits with 1 before anything
    // is served.
    for (auto& [path, methods] : services.objects()) {
        auto host = std::make_unique<UbusObjectHost>();
        if (!connectWithRetries(*host, settings)) {
            std::cerr << "device-services: cannot connect to the bus at " << settings.socketPath << '\n';
            return 1;
        }
        if (!host->addObject(path, methods)) {
            std::cerr << "device-services: cannot publish " << path << '\n';
            return 1;
        }
        hosts.push_back(std::move(host));
    }
    // The file is written only after every object is published, so whatever waits for it can start
    // calling at once.
    if (!settings.readyFile.empty())
        std::ofstream(settings.readyFile) << "ready\n";
    serving = true;
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    // With SIGPIPE ignored, a write to a closed socket returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::thread> threads;
    threads.reserve(hosts.size());
    // Each host serves on a thread of its own. The joins wait until every host has stopped.
    for (const auto& host : hosts)
        threads.emplace_back([&host] { host->serve(); });
    for (std::thread& thread : threads)
        thread.join();
    serving = false;
    return 0;
}

} // namespace

// Exits with 0 for help or version, 2 for option errors, and serve's result otherwise.
int main(int argc, char* argv[])
{
    Settings settings;
    po::options_description description("device-services options");
    description.add_options()("help,h", "print this help")("version", "print program name and version")(
        "socket,s", po::value(&settings.socketPath)->required(), "unix socket path of the bus")(
        "state,f", po::value(&settings.statePath)->required(), "JSON state file (created when missing)")(
        "knob,k", po::value(&settings.knobs)->composing(),
        "misbehaviour OBJECT=MODE or OBJECT:METHOD=MODE with MODE one of normal, slow, hang, fail, missing, "
        "wrongType, garbage (repeatable)")("ready-file", po::value(&settings.readyFile),
                                           "file created once every object is published")(
        "connect-wait-ms", po::value(&settings.connectWaitMs)->default_value(5000),
        "how long to wait for the bus to accept the connection");
    po::variables_map values;
    try {
        po::store(po::parse_command_line(argc, argv, description), values);
        if (values.count("help") != 0) {
            std::cout << description << '\n';
            return 0;
        }
        if (values.count("version") != 0) {
            std::cout << versionLine(argv[0]) << '\n';
            return 0;
        }
        // notify runs after the help and version checks, so the required options are not demanded
        // for those.
        po::notify(values);
    } catch (const po::error& error) {
        std::cerr << "device-services: " << error.what() << '\n' << description << '\n';
        return 2;
    }
    return serve(settings);
}
