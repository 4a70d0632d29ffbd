// Every program the project builds answers --version with its name and the project version, and exits 0.

#include "common/version.h"
#include "support/child_process.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Runs each listed program that is executable under the test build directory with --version. It
// expects a normal exit with status 0 and output of exactly one line: the program's file name, a
// space and projectVersion(). Programs that were not built are passed over, and the test is
// skipped when none was found.
TEST(VersionOptionTest, EveryProgramNamesItselfAndTheProjectVersion)
{
    const std::string build = testBuildDirectory();
    const char* const programs[] = {
        "plcnet/plcnetEndpoint", "device/deviceEndpoint",          "tools/apiclient/plc-api",
        "tools/plcsim/plcsim",   "tools/ubusbus/ubus-standin-bus", "tools/deviceservices/device-services",
        "tools/loadgen/loadgen",
    };
    int checked = 0;
    for (const std::string program : programs) {
        const std::string path = build + "/" + program;
        if (access(path.c_str(), X_OK) != 0)
            continue;
        SCOPED_TRACE(program);
        ++checked;
        const ShellResult result = runShell(path + " --version");
        // The status is a wait status, and WEXITSTATUS means something only after a normal exit,
        // so that is checked first.
        ASSERT_TRUE(WIFEXITED(result.status));
        EXPECT_EQ(WEXITSTATUS(result.status), 0) << result.output;
        // The name is the part after the last slash, so "tools/plcsim/plcsim" gives "plcsim".
        const std::string name = program.substr(program.rfind('/') + 1);
        EXPECT_EQ(result.output, name + " " + projectVersion() + "\n");
    }
    if (checked == 0)
        GTEST_SKIP() << "no program built";
}

} // namespace
