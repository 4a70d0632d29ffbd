#pragma once
// Runs the router-detection script: the configured path is executed directly (no command
// interpreter, no arguments) with standard input from /dev/null, and its standard output is read
// until end of file, for at most `timeoutMs` and at most `maxOutputBytes`. A script still running
// then is killed, so that a hanging script cannot hold up a request for longer than the time-out.
// The script gets no capabilities and no descriptor of the daemon beyond its standard input, output and error.

#include <cstddef>
#include <optional>
#include <string>

constexpr int routerDetectionTimeoutMs = 1000;
constexpr std::size_t routerDetectionMaxOutput = 4096;

// The output read (possibly partial after a time-out); nothing when the script could not be started.
std::optional<std::string> runRouterDetection(const std::string& scriptPath, int timeoutMs = routerDetectionTimeoutMs,
                                              std::size_t maxOutputBytes = routerDetectionMaxOutput);
