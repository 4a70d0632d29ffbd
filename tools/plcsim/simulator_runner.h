#pragma once
// Runs a simulation on real interfaces: one raw packet socket per segment, a queue of
// answers waiting for their time, and a control socket that answers "status" with a JSON
// dump of every adapter's state.

#include "tools/plcsim/simulation.h"

#include <csignal>
#include <map>
#include <stdexcept>

namespace plcsim {

struct RunnerOptions {
    std::vector<std::string> interfaces; // one per segment, in scenario order
    std::string controlPath;             // empty: no control socket
    bool verbose = false;
};

class SimulatorRunner {
public:
    SimulatorRunner(const Scenario& scenario, RunnerOptions options);
    ~SimulatorRunner();
    SimulatorRunner(const SimulatorRunner&) = delete;
    SimulatorRunner& operator=(const SimulatorRunner&) = delete;

    // Opens every socket; throws std::runtime_error naming the interface or path that failed.
    void open();
    // Serves until `stop` becomes non-zero or a client sends "quit".
    void run(const volatile std::sig_atomic_t& stop);

private:
    void receiveFrom(std::size_t segmentIndex);
    void sendDue(Clock::time_point now);
    void serveControlClient();
    int pollTimeoutMs(Clock::time_point now) const;

    RunnerOptions options;
    Simulation simulation;
    std::vector<int> sockets;
    std::vector<int> interfaceIndexes;
    int controlSocket = -1;
    bool quitRequested = false;
    std::multimap<Clock::time_point, Outgoing> pending;
};

// Sends `command` to a running simulator's control socket and returns its answer.
std::string queryControlSocket(const std::string& path, const std::string& command);

} // namespace plcsim
