// Running the router-detection script: its output, and the bounds that keep a broken script from
// holding up the overview.

#include "plcnet/protoglue/router_detection.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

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
