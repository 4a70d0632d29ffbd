// plcsim: plays the powerline adapters of a scenario on Ethernet interfaces.

#include "tools/plcsim/simulator_runner.h"

#include "common/version.h"

#include <boost/program_options.hpp>

#include <csignal>
#include <iostream>

namespace {

// A volatile std::sig_atomic_t is the object type a signal handler may portably write; run()
// receives it to learn when to stop.
volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int)
{
    stopRequested = 1;
}

// SIGTERM and SIGINT only raise the flag, so shutdown happens in normal code. SIGPIPE is ignored,
// so a write to a closed socket or pipe fails with an error instead of ending the process.
void installSignalHandlers()
{
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

// Used for --check. A scenario that fails to load has already thrown, so reaching here means it
// loaded, and only the segment count is printed.
int checkScenario(const plcsim::Scenario& scenario)
{
    std::cout << scenario.segments.size() << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    namespace po = boost::program_options;
    po::options_description description("plcsim: simulated powerline adapters on Ethernet segments");
    description.add_options()("help,h", "print this help")("version", "print program name and version")(
        "scenario,s", po::value<std::string>(), "scenario file (JSON)")(
        "interface,i", po::value<std::vector<std::string>>()->composing(),
        "interface of the next segment, in scenario order (overrides the scenario's \"interface\")")(
        "control,c", po::value<std::string>(), "path of the control socket (answers \"status\" and \"quit\")")(
        "check", "validate the scenario, print its number of segments and exit")(
        "query,q", po::value<std::string>(), "send a command to the control socket at this path and print the answer")(
        "command", po::value<std::string>()->default_value("status"), "command for --query")(
        "verbose,v", "log every answered request on standard error");
    po::variables_map options;
    try {
        po::store(po::parse_command_line(argc, argv, description), options);
        po::notify(options);
    } catch (const po::error& error) {
        std::cerr << "plcsim: " << error.what() << "\n" << description;
        return 2;
    }
    // Help, version and --query are handled before --scenario is required, so they work without
    // one.
    if (options.count("help")) {
        std::cout << description;
        return 0;
    }
    if (options.count("version")) {
        std::cout << versionLine(argv[0]) << "\n";
        return 0;
    }
    try {
        if (options.count("query")) {
            std::cout << plcsim::queryControlSocket(options["query"].as<std::string>(),
                                                    options["command"].as<std::string>());
            return 0;
        }
        if (!options.count("scenario")) {
            std::cerr << "plcsim: --scenario is required\n" << description;
            return 2;
        }
        const plcsim::Scenario scenario = plcsim::loadScenarioFile(options["scenario"].as<std::string>());
        if (options.count("check"))
            return checkScenario(scenario);
        plcsim::RunnerOptions runnerOptions;
        // Repeated -i options accumulate, one interface per segment in scenario order.
        if (options.count("interface"))
            runnerOptions.interfaces = options["interface"].as<std::vector<std::string>>();
        if (options.count("control"))
            runnerOptions.controlPath = options["control"].as<std::string>();
        runnerOptions.verbose = options.count("verbose") > 0;
        plcsim::SimulatorRunner runner(scenario, runnerOptions);
        // Handlers are installed only after the scenario and runner are set up, so a signal before
        // then ends the process the default way.
        installSignalHandlers();
        runner.open();
        std::cerr << "plcsim: serving " << scenario.segments.size() << " segment(s)\n";
        runner.run(stopRequested);
        std::cerr << "plcsim: stopped\n";
        return 0;
    } catch (const plcsim::ScenarioError& error) {
        std::cerr << "plcsim: bad scenario: " << error.what() << "\n";
        return 2;
    } catch (const std::exception& error) {
        std::cerr << "plcsim: " << error.what() << "\n";
        return 1;
    }
}
