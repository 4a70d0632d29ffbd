// Running the router-detection script: its output, and the bounds that keep a broken script from
// holding up the overview.

#include "plcnet/protoglue/router_detection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

namespace {

class RouterDetectionTest : public testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/router-detection-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        directory = pattern;
    }
    void TearDown() override
    {
        for (const std::string& path : scripts)
            unlink(path.c_str());
        rmdir(directory.c_str());
    }

    std::string script(const std::string& body)
    {
        const std::string path = directory + "/script" + std::to_string(scripts.size());
        std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
        chmod(path.c_str(), 0700);
        scripts.push_back(path);
        return path;
    }

    std::string directory;
    std::vector<std::string> scripts;
};

TEST_F(RouterDetectionTest, ReturnsWhatTheScriptPrints)
{
    EXPECT_EQ(runRouterDetection(script("echo 00:11:22:33:44:55")), "00:11:22:33:44:55\n");
    EXPECT_EQ(runRouterDetection(script("printf 'a\\nb'; exit 3")), "a\nb");
}

TEST_F(RouterDetectionTest, ThePathIsRunAsItStandsWithoutACommandInterpreter)
{
    const std::string marker = directory + "/ran";
    // A path with shell syntax is a file name like any other: nothing of it is executed.
    EXPECT_FALSE(runRouterDetection(script("true") + "; touch " + marker).has_value());
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST_F(RouterDetectionTest, MissingScriptIsReportedAsNotStarted)
{
    EXPECT_FALSE(runRouterDetection(directory + "/absent").has_value());
}

TEST_F(RouterDetectionTest, HangingScriptIsStoppedAtTheTimeOut)
{
    // Without the time-out this would outlast the test's own limit.
    EXPECT_EQ(runRouterDetection(script("echo 00:11:22:33:44:55; exec sleep 1000"), 300), "00:11:22:33:44:55\n");
}

TEST_F(RouterDetectionTest, EndlessOutputIsCutAtTheLimit)
{
    const auto output = runRouterDetection(script("exec yes 00:11:22:33:44:55"), 2000, 1000);
    ASSERT_TRUE(output.has_value());
    EXPECT_EQ(output->size(), 1000u);
}

} // namespace

namespace {

// Gives this process CAP_NET_RAW in its inheritable and ambient sets (as a service manager's
// AmbientCapabilities= does) while it lives, when the process holds it at all; restores both afterwards.
class AmbientNetRaw {
public:
    AmbientNetRaw()
    {
        header.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header, saved) != 0)
            return;
        __user_cap_data_struct raised[_LINUX_CAPABILITY_U32S_3];
        std::copy(std::begin(saved), std::end(saved), std::begin(raised));
        raised[0].inheritable |= 1u << CAP_NET_RAW;
        raisedAmbient = syscall(SYS_capset, &header, raised) == 0 &&
                        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_NET_RAW, 0, 0) == 0;
    }
    ~AmbientNetRaw()
    {
        prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
        syscall(SYS_capset, &header, saved);
    }
    bool raised() const { return raisedAmbient; }

private:
    __user_cap_header_struct header{};
    __user_cap_data_struct saved[_LINUX_CAPABILITY_U32S_3] = {};
    bool raisedAmbient = false;
};

std::string capabilityLine(const std::string& status, const std::string& name)
{
    std::smatch found;
    return std::regex_search(status, found, std::regex(name + R"(:\s*([0-9a-f]+))")) ? found[1].str() : "missing";
}

} // namespace

TEST_F(RouterDetectionTest, ScriptGetsNoCapabilitiesAndNoDescriptorsOfTheDaemon)
{
    AmbientNetRaw ambient;
    if (getuid() == 0) {
        EXPECT_TRUE(ambient.raised()) << "the test could not raise an ambient capability to see it dropped";
    }
    // A descriptor without close-on-exec, as a library might leave one.
    const int leaked = fcntl(STDERR_FILENO, F_DUPFD, 100);
    ASSERT_GE(leaked, 100);
    const auto output = runRouterDetection(script("grep '^Cap' /proc/self/status; echo fds; exec ls /proc/self/fd"));
    close(leaked);
    ASSERT_TRUE(output.has_value());
    const std::string status = output->substr(0, output->find("fds\n"));
    for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
        EXPECT_EQ(capabilityLine(status, set), "0000000000000000") << set << "\n" << *output;
    if (getuid() == 0) {
        EXPECT_EQ(capabilityLine(status, "CapBnd"), "0000000000000000") << *output;
    }
    // Standard input, output and error, and the descriptor ls opens on /proc/self/fd itself.
    EXPECT_EQ(output->substr(output->find("fds\n") + 4), "0\n1\n2\n3\n") << *output;
}
