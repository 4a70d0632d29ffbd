#pragma once
// The plc-api program: calls one endpoint of either daemon by name with a JSON request and prints the
// answer as JSON.

#include <iosfwd>

enum ApiClientExit {
    exitSuccess = 0,
    exitUsage = 1,  // bad command line or request: nothing was sent
    exitHttp = 2,   // no answer, an HTTP status other than 200, or an answer that does not decode
    exitResult = 3, // the answer arrived and its result reports a failure
};

// `in` supplies the request for "-"; `passwordFromEnvironment` (may be null) is used when a user is
// given without a password. Returns the exit status.
int runApiClient(int argc, const char* const* argv, std::istream& in, std::ostream& out, std::ostream& err,
                 const char* passwordFromEnvironment);
