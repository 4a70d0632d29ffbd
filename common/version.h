#pragma once
// The project version the programs report with --version.

#include <string>

// CMake's project version, followed by "(git <describe>)" when built from a git checkout.
const char* projectVersion();

// The base name of `argv0`.
std::string programName(const char* argv0);
// "<program> <version>": the program is the base name of `argv0`.
std::string versionLine(const char* argv0);
