// The log settings of the command line: the level word in any case, a note on standard error for an unknown
// one, and the priority prefix when standard output is the journal's stream.

#include "common/command_line.h"
#include "common/logging.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

class LogOptionsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        unsetenv("JOURNAL_STREAM");
        logPriorityPrefix = false;
        applyLogLevel("INFO");
    }
    std::string applyAndReadStderr(const ServiceOptions& options)
    {
        testing::internal::CaptureStderr();
        applyServiceOptions(options);
        return testing::internal::GetCapturedStderr();
    }
};

TEST_F(LogOptionsTest, UnknownLevelTurnsLoggingOffAndSaysWhichWordsAreValid)
{
    ServiceOptions options;
    options.logLevel = "verbose";
    const std::string note = applyAndReadStderr(options);
    EXPECT_NE(note.find("\"verbose\" is none of DEBUG, INFO, WARNING, ERROR"), std::string::npos) << note;
    EXPECT_FALSE(logError.enabled);
    options.logLevel = "debug";
    EXPECT_EQ(applyAndReadStderr(options), "");
    EXPECT_TRUE(logDebug.enabled);
}

TEST_F(LogOptionsTest, PriorityPrefixFollowsTheJournalStreamOrTheOption)
{
    ServiceOptions options;
    options.logLevel = "INFO";
    applyServiceOptions(options);
    EXPECT_FALSE(logPriorityPrefix);
    struct stat status {};
    ASSERT_EQ(fstat(STDOUT_FILENO, &status), 0);
    setenv("JOURNAL_STREAM", (std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino)).c_str(), 1);
    applyServiceOptions(options);
    EXPECT_TRUE(logPriorityPrefix);
    setenv("JOURNAL_STREAM", "1:2", 1); // another stream: the output goes elsewhere
    applyServiceOptions(options);
    EXPECT_EQ(logPriorityPrefix, false);
    options.logPriorityPrefix = true;
    applyServiceOptions(options);
    EXPECT_TRUE(logPriorityPrefix);
}

} // namespace
