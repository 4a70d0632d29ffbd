#include "common/logging.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>

namespace {

// Points the four channels at private streams and restores them afterwards.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (LogChannel* channel : channels) {
            saved.push_back({channel->stream, channel->enabled});
            channel->stream = &captured;
        }
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < channels.size(); ++i) {
            channels[i]->stream = saved[i].first;
            channels[i]->enabled = saved[i].second;
        }
    }

    std::vector<LogChannel*> channels{&logDebug, &logInfo, &logWarning, &logError};
    std::vector<std::pair<std::ostream*, bool>> saved;
    std::ostringstream captured;
};

TEST_F(LoggingTest, LineHasTimeLevelLocationFunctionAndItems)
{
    const unsigned short port = 47912;
    const std::string empty;
    LOG_ERROR({"event", "Starting microhttp daemon failed"}, {"port", port}, {"note", empty});
    const std::regex shape(R"(\d\d:\d\d:\d\d ERROR logging_test\.cpp:\d+ TestBody: )"
                           R"(event=Starting microhttp daemon failed port=47912 note=\n)");
    EXPECT_TRUE(std::regex_match(captured.str(), shape)) << captured.str();
}

TEST_F(LoggingTest, SourceWithoutSlashIsPrintedWhole)
{
    const std::string line = formatLogLine("INFO", "plain.cpp", 7, "f", {{"event", "x"}});
    EXPECT_EQ(line.substr(9), "INFO plain.cpp:7 f: event=x");
}

struct LevelCase {
    const char* level;
    bool debug, info, warning, error;
};

class LogLevelTest : public LoggingTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LogLevelTest, LevelEnablesChannelsAtAndAboveIt)
{
    const LevelCase& c = GetParam();
    applyLogLevel(c.level);
    EXPECT_EQ(logDebug.enabled, c.debug);
    EXPECT_EQ(logInfo.enabled, c.info);
    EXPECT_EQ(logWarning.enabled, c.warning);
    EXPECT_EQ(logError.enabled, c.error);
}

INSTANTIATE_TEST_SUITE_P(Levels, LogLevelTest,
                         ::testing::Values(LevelCase{"DEBUG", true, true, true, true},
                                           LevelCase{"INFO", false, true, true, true},
                                           LevelCase{"WARNING", false, false, true, true},
                                           LevelCase{"ERROR", false, false, false, true},
                                           LevelCase{"debug", false, false, false, false},
                                           LevelCase{"", false, false, false, false}));

TEST_F(LoggingTest, DisabledChannelWritesNothing)
{
    applyLogLevel("ERROR");
    LOG_INFO({"event", "hidden"});
    LOG_DEBUG({"event", "hidden"});
    EXPECT_EQ(captured.str(), "");
}

TEST_F(LoggingTest, ErrorChannelWritesToStandardError)
{
    EXPECT_EQ(saved[3].first, &std::cerr);
    EXPECT_EQ(saved[0].first, &std::cout);
}

TEST_F(LoggingTest, ConcurrentWritersNeverMixLines)
{
    applyLogLevel("DEBUG");
    auto writer = [](const char* text) {
        for (int i = 0; i < 200; ++i)
            LOG_INFO({"event", text});
    };
    std::thread a(writer, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    std::thread b(writer, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
    a.join();
    b.join();
    std::istringstream lines(captured.str());
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        EXPECT_TRUE(std::regex_search(line, std::regex("event=(a{41}|b{41})$"))) << line;
    }
    EXPECT_EQ(count, 400);
}

TEST(DeveloperLogTest, PrefixesElapsedTimeOnlyWhenEnabled)
{
    developerLogging = false;
    testing::internal::CaptureStdout();
    developerLog("hidden %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    developerLogging = true;
    testing::internal::CaptureStdout();
    developerLog("[vesk] TX %s\n", "frame");
    developerLogging = false;
    EXPECT_TRUE(std::regex_match(testing::internal::GetCapturedStdout(),
                                 std::regex(R"(\[\d+\.\d{9}\] \[vesk\] TX frame\n)")));
}

} // namespace
