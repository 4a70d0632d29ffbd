#include "support/test_bed.h"

#include "support/child_process.h"

#include <sstream>
#include <utility>

TestBed::TestBed(std::string scriptFolder, std::string id) : scripts(std::move(scriptFolder)), bedId(std::move(id)) {}

TestBed::~TestBed()
{
    down();
}

bool TestBed::up(const std::string& simulator, const std::string& scenarioPath)
{
    // testbed-up removes a bed of the same id first and cleans up after itself when it fails; a bed it left
    // half made is still taken down by down().
    started = true;
    hostInterfaces.clear();
    const ShellResult result =
        runShell(scripts + "/testbed-up --id " + bedId + " --sim " + simulator + " " + scenarioPath,
                 StandardError::passedThrough);
    if (result.status != 0)
        return false;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);)
        hostInterfaces.push_back(line);
    return !hostInterfaces.empty();
}

std::string TestBed::status() const
{
    if (!started)
        return {};
    const ShellResult result = runShell(scripts + "/testbed-status --id " + bedId);
    return result.status == 0 ? result.output : std::string();
}

void TestBed::down()
{
    if (!started)
        return;
    runShell(scripts + "/testbed-down --quiet --id " + bedId);
    started = false;
    hostInterfaces.clear();
}
