/*
 * Builds the --version line from argv0's base name and the project version.
 */
#include "common/version.h"

std::string programName(const char* argv0)
{
    // A null argv0 gives an empty name.
    std::string program = argv0 != nullptr ? argv0 : "";
    const std::size_t slash = program.rfind('/');
    if (slash != std::string::npos)
        program.erase(0, slash + 1);
    return program;
}

std::string versionLine(const char* argv0)
{
    return programName(argv0) + " " + projectVersion();
}
