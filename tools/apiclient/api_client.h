#pragma once
// The plc-api program: calls one endpoint of either daemon by name with a JSON request and prints the
// answer as JSON.

#include <functional>
#include <iosfwd>
#include <string>

enum ApiClientExit {
    exitSuccess = 0,
    exitUsage = 1,         // bad command line or request: nothing was sent
    exitHttp = 2,          // no answer, an HTTP status other than 200, or an answer that does not decode
    exitResult = 3,        // the answer arrived and its result reports a failure
    exitInterrupted = 130, // the user stopped a call that was still waiting (Ctrl-C)
};

// What the program takes from the process around it; the tests give their own.
struct ClientSurroundings {
    // Used when a user is given without a password (PLC_API_PASSWORD); may be null.
    const char* passwordFromEnvironment = nullptr;
    // Where a call that takes long shows that it is still waiting (standard error when it is a terminal); null
    // shows nothing.
    std::ostream* progress = nullptr;
    // True once the user asked to stop (Ctrl-C): a waiting call ends, --watch ends after its current overview.
    std::function<bool()> stopRequested = [] { return false; };
    // Waits the seconds between two overviews of --watch, ending early when a stop is requested.
    std::function<void(unsigned seconds)> pause;
    // The time of day a --watch line is stamped with ("14:03:07").
    std::function<std::string()> timeOfDay;
};

// `in` supplies the request for "-". Returns the exit status.
int runApiClient(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err,
                 const ClientSurroundings& surroundings);
