#pragma once
// The frame both programs run in: command line, log set-up, the glue, the HTTP server, the main thread's work
// until a stop signal, and the shutdown.

#include "common/command_line.h"
#include "common/protoglue/common_protoglue.h"

#include <boost/program_options.hpp>

#include <optional>

class HttpServer;

// What one program adds to the frame.
class ServiceProgram {
public:
    virtual ~ServiceProgram() = default;

    // The API name the router answers to ("plcnetapi", "deviceapi").
    virtual const char* apiName() const = 0;
    // The program's "Allowed options", binding the shared ones to `service` and its own to the program.
    virtual boost::program_options::options_description describeOptions(ServiceOptions& service) = 0;
    // Builds the glue once the command line is read and the log is set up. An exit status ends the program now.
    virtual std::optional<int> start() = 0;
    // The glue `start` built; the HTTP server routes into it.
    virtual ProtoGlue& glue() = 0;
    // Once the HTTP server runs, before `run`.
    virtual void serving(const HttpServer& /*server*/) {}
    // The main thread's work until a stop signal arrives.
    virtual void run() = 0;
    // Runs after `run` while the server still takes requests.
    virtual void shutdown() {}
};

// Runs `program` with the command line and returns the exit status: 0 after a stop signal, 0 or 1 as the command
// line decides (help, version, rejected options), 1 when the program or the HTTP server cannot start.
int runService(ServiceProgram& program, int argc, char* argv[]);
