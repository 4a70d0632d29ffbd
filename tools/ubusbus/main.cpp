// ubus-standin-bus: a small ubus bus daemon for tests and demonstrations, listening on the unix
// socket path given on the command line until it receives SIGINT or SIGTERM.

#include "common/version.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>

#include "tools/ubusbus/ubus_bus.h"

namespace {

// Reads the socket path, given as --socket or as the first positional argument. It starts a
// UbusBus listening there and runs its poll loop until SIGINT or SIGTERM calls stop() through
// runningBus, then closes the bus, which removes the socket file.
UbusBus* runningBus = nullptr;

// Only sets the bus's stopping flag and writes one byte to its wake pipe, so a waiting poll
// returns.
void stopOnSignal(int /*signal*/)
{
    if (runningBus != nullptr) {
        runningBus->stop();
    }
}

} // namespace

int main(int argc, char** argv)
{
    namespace options = boost::program_options;
    options::options_description description("ubus-standin-bus options");
    description.add_options()("help,h", "print this help")("version", "print program name and version")(
        "socket,s", options::value<std::string>()->required(), "unix socket path to listen on");
    options::positional_options_description positional;
    positional.add("socket", 1);
    options::variables_map values;
    try {
        options::store(options::command_line_parser(argc, argv).options(description).positional(positional).run(),
                       values);
        if (values.count("help") != 0) {
            std::cout << description << '\n';
            return 0;
        }
        if (values.count("version") != 0) {
            std::cout << versionLine(argv[0]) << '\n';
            return 0;
        }
        // notify runs after the help and version checks, so those two work without the required
        // socket option.
        options::notify(values);
    } catch (const options::error& error) {
        std::cerr << "ubus-standin-bus: " << error.what() << '\n' << description << '\n';
        // Exit code 2 means bad usage; 1 means the socket could not be opened.
        return 2;
    }
    const std::string socketPath = values["socket"].as<std::string>();
    UbusBus bus;
    if (!bus.listen(socketPath)) {
        std::cerr << "ubus-standin-bus: cannot listen on " << socketPath << '\n';
        return 1;
    }
    runningBus = &bus;
    std::signal(SIGINT, stopOnSignal);
    std::signal(SIGTERM, stopOnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    bus.run();
    // Cleared before close, so a late signal finds no bus to stop.
    runningBus = nullptr;
    bus.close();
    return 0;
}
