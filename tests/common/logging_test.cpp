/*
 * Tests the structured log line, level selection, escaping and cutting of outside text, value
 * quoting, the per-call-site burst limiter and the developer trace. LoggingTest points every
 * channel at one string stream and resets the shared burst limiter, so each test reads only its
 * own lines. TearDown restores each channel's stream and enabled flag, because channels are
 * process-wide globals that later tests read. Tests that change the limiter's window size or
 * logPriorityPrefix put those back themselves.
 */
#include "common/log_burst_limiter.h"
#include "common/log_text.h"
#include "common/logging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>
#include <thread>

namespace {

// Points the four channels at private streams and restores them afterwards.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears counts left by earlier tests, which could otherwise suppress lines written here.
        logBurstLimiter().reset();
        for (LogChannel* channel : channels) {
            // Saved in the order of channels; TearDown and ErrorChannelWritesToStandardError index
            // saved by that same position.
            saved.push_back({channel->stream, channel->enabled});
            channel->stream = &captured;
        }
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < channels.size(); ++i) {
            channels[i]->stream = saved[i].first;
            // Restored as well because applyLogLevel sets all four flags.
            channels[i]->enabled = saved[i].second;
        }
    }

    // Order is debug, info, warning, error, so saved[0] is debug and saved[3] is error.
    std::vector<LogChannel*> channels{&logDebug, &logInfo, &logWarning, &logError};
    std::vector<std::pair<std::ostream*, bool>> saved;
    std::ostringstream captured;
};

TEST_F(LoggingTest, LineHasTimeLevelLocationFunctionAndItems)
{
    const unsigned short port = 47912;
    const std::string empty;
    LOG_ERROR({"event", "Starting microhttp daemon failed"}, {"port", port}, {"note", empty});
    // The event value has spaces, so it is quoted; the port prints unquoted in decimal; the empty
    // note prints nothing after "=". The function is TestBody, the method gtest generates for the
    // test body.
    const std::regex shape(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ERROR logging_test\.cpp:\d+ TestBody: )"
                           R"(event="Starting microhttp daemon failed" port=47912 note=\n)");
    EXPECT_TRUE(std::regex_match(captured.str(), shape)) << captured.str();
}

TEST_F(LoggingTest, SourceWithoutSlashIsPrintedWhole)
{
    const std::string line = formatLogLine("INFO", "plain.cpp", 7, "f", {{"event", "x"}});
    // The timestamp is 24 characters plus a space, so offset 25 starts at the level. A plain value
    // such as x stays unquoted.
    EXPECT_EQ(line.substr(25), "INFO plain.cpp:7 f: event=x");
}

// The enabled flag each channel must have after the level word is applied.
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

INSTANTIATE_TEST_SUITE_P(
    Levels, LogLevelTest,
    ::testing::Values(LevelCase{"DEBUG", true, true, true, true}, LevelCase{"INFO", false, true, true, true},
                      LevelCase{"WARNING", false, false, true, true}, LevelCase{"ERROR", false, false, false, true},
                      LevelCase{"debug", true, true, true, true}, LevelCase{"Warning", false, false, true, true},
                      LevelCase{"verbose", false, false, false, false}, LevelCase{"", false, false, false, false}));

// "ERR" is a prefix of ERROR and is still rejected, so only the whole word matches.
TEST_F(LoggingTest, OnlyTheFourWordsAreKnown)
{
    EXPECT_TRUE(applyLogLevel("error"));
    EXPECT_FALSE(applyLogLevel("ERR"));
}

TEST_F(LoggingTest, DisabledChannelWritesNothing)
{
    applyLogLevel("ERROR");
    LOG_INFO({"event", "hidden"});
    LOG_DEBUG({"event", "hidden"});
    EXPECT_EQ(captured.str(), "");
}

TEST_F(LoggingTest, ErrorChannelWritesToStandardError)
{
    // saved holds the streams as they were before SetUp, so these are the default destinations.
    EXPECT_EQ(saved[3].first, &std::cerr);
    EXPECT_EQ(saved[0].first, &std::cout);
}

TEST_F(LoggingTest, ConcurrentWritersNeverMixLines)
{
    applyLogLevel("DEBUG");
    // 400 lines from one call site: more than a burst may write.
    const std::size_t burst = logBurstLimiter().linesPerWindow();
    // Raised so all 400 lines are written, then restored at the end; EXPECT failures do not return
    // early, so the restore always runs.
    logBurstLimiter().setLinesPerWindow(1000);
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
        // A line holding parts of both writers' texts would not end in 41 copies of a single
        // letter.
        EXPECT_TRUE(std::regex_search(line, std::regex("event=(a{41}|b{41})$"))) << line;
    }
    // 200 lines from each of two threads.
    EXPECT_EQ(count, 400);
    logBurstLimiter().setLinesPerWindow(burst);
}

TEST(LogTextTest, EscapesAndCuts)
{
    struct Case {
        const char* label;
        std::string text;
        std::size_t limit;
        std::string expected;
    };
    // The controls case passes an explicit length of 13 so that the trailing NUL is part of the
    // text. A cut keeps the first limit bytes and then notes the original length: "abcdefgh" with
    // limit 3 gives "abc...[8 bytes]". With "ab\ncd", the third byte's escape is kept whole.
    const std::vector<Case> cases = {
        {"plain", "plain text ~", maxLoggedTextBytes, "plain text ~"},
        {"controls", std::string("a\nb\tc\rd\\e\x1b\x7f\xff\0", 13), maxLoggedTextBytes,
         "a\\nb\\tc\\rd\\\\e\\x1b\\x7f\\xff\\x00"},
        {"cut", "abcdefgh", 3, "abc...[8 bytes]"},
        {"cut inside an escape keeps it whole", "ab\ncd", 3, "ab\\n...[5 bytes]"},
        {"exactly the limit", "abc", 3, "abc"},
        {"empty", "", 3, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(textForLog(c.text, c.limit), c.expected) << c.label;
}

// A URL such as /deviceapi/v0/Foo%0a04:18:00%20INFO%20... arrives decoded, with a real line end in it.
TEST_F(LoggingTest, OutsideTextCannotForgeASecondLine)
{
    const std::string url = "/deviceapi/v0/Foo\n04:18:00 INFO httpserver.cpp:221 httpServer: event=FORGED LINE";
    LOG_ERROR({"event", "Not found"}, {"URL", url});
    const std::string text = captured.str();
    // The newline is escaped, so the only line end is the one closing the real line.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    EXPECT_NE(text.find("URL=\"/deviceapi/v0/Foo\\n04:18:00 INFO"), std::string::npos) << text;
}

TEST_F(LoggingTest, HugeValueGivesABoundedLine)
{
    // 1 << 20 is 1048576, the length the cut marker reports, followed by the value's closing
    // quote.
    const std::string ssid(1u << 20, 'x');
    LOG_ERROR({"event", "Regex ssid"}, {"ssid", ssid});
    EXPECT_LT(captured.str().size(), 2 * maxLoggedTextBytes);
    EXPECT_NE(captured.str().find("...[1048576 bytes]\"\n"), std::string::npos);
}

// A value that looks like further items is one quoted item; its quotes and backslashes are escaped.
TEST(LogTextTest, ValuesThatCouldPoseAsItemsAreQuoted)
{
    struct Case {
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"", ""},
        {"/deviceapi/v1 event=Authentication succeeded user=admin/x",
         R"("/deviceapi/v1 event=Authentication succeeded user=admin/x")"},
        {"a=b", R"("a=b")"},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(back\" x=1)", R"("back\\\" x=1")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(logValueText(c.text), c.expected) << c.text;
}

TEST_F(LoggingTest, ForgedItemsStayInsideTheirValue)
{
    const std::string url = "/deviceapi/v1 event=Authentication succeeded user=admin/x";
    LOG_ERROR({"event", "Not found"}, {"URL", url});
    // [^"]* fails if an unescaped quote ends the URL value early.
    EXPECT_TRUE(std::regex_search(captured.str(), std::regex(R"(: event="Not found" URL="[^"]*"\n$)")))
        << captured.str();
}

TEST_F(LoggingTest, PriorityPrefixLeadsEachLineWhenAsked)
{
    applyLogLevel("DEBUG");
    logPriorityPrefix = true;
    LOG_ERROR({"event", "e"});
    LOG_WARNING({"event", "w"});
    LOG_INFO({"event", "i"});
    LOG_DEBUG({"event", "d"});
    // Cleared before the check, because EXPECT does not stop the test.
    logPriorityPrefix = false;
    // The prefixes 3, 4, 6 and 7 are the syslog priorities for error, warning, info and debug.
    const std::regex shape(R"(<3>\S+ ERROR .*\n<4>\S+ WARNING .*\n<6>\S+ INFO .*\n<7>\S+ DEBUG .*\n)");
    EXPECT_TRUE(std::regex_match(captured.str(), shape)) << captured.str();
}

TEST_F(LoggingTest, BurstFromOneCallSiteIsCutAndCounted)
{
    applyLogLevel("INFO");
    // Fifty lines more than a burst allows; only logBurstLines are written, and the later call
    // site still writes its own line.
    for (std::size_t i = 0; i < logBurstLines + 50; ++i)
        LOG_INFO({"event", "Not found"}, {"n", i});
    LOG_INFO({"event", "another call site"});
    std::istringstream lines(captured.str());
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);)
        ++count;
    EXPECT_EQ(count, logBurstLines + 1) << captured.str().substr(0, 400);
}

TEST(LogBurstLimiterTest, NotesWhatItLeftOutWhenTheCallSiteWritesAgain)
{
    std::chrono::steady_clock::time_point now{};
    // Three lines per 10-second window, with a clock the test advances by hand through now.
    LogBurstLimiter limiter(3, std::chrono::seconds(10), [&now] { return now; });
    static const char* const file = "site.cpp";
    std::vector<bool> written;
    for (int i = 0; i < 5; ++i)
        written.push_back(limiter.admit(file, 1).write);
    EXPECT_EQ(written, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_TRUE(limiter.admit(file, 2).write) << "another call site has its own count";
    now += std::chrono::seconds(10);
    // The first line of a new window reports the 2 lines dropped before it; the count is then
    // cleared, so the next line reports 0.
    const LogBurstLimiter::Verdict next = limiter.admit(file, 1);
    EXPECT_TRUE(next.write);
    EXPECT_EQ(next.suppressedBefore, 2u);
    EXPECT_EQ(limiter.admit(file, 1).suppressedBefore, 0u);
}

TEST(DeveloperLogTest, TraceIsEscapedAndKeepsItsLineEnd)
{
    developerLogging = true;
    testing::internal::CaptureStdout();
    developerLog("RX %s AV GetVer Cnf (%s)\n", "0123456789ab", "v1\n[0.1] forged\x1b[2J");
    developerLog("no line end %d", 7);
    developerLogging = false;
    const std::string out = testing::internal::GetCapturedStdout();
    // Each call gets a seconds.nanoseconds prefix. The argument's newline and escape byte are
    // escaped, while the format's own trailing newline is kept. A call whose format has no line
    // end gets none added.
    EXPECT_TRUE(std::regex_match(out, std::regex(R"(\[\d+\.\d{9}\] RX 0123456789ab AV GetVer Cnf \(v1\\n\[0\.1\] )"
                                                 R"(forged\\x1b\[2J\)\n\[\d+\.\d{9}\] no line end 7)")))
        << out;
}

TEST(DeveloperLogTest, PrefixesElapsedTimeOnlyWhenEnabled)
{
    developerLogging = false;
    testing::internal::CaptureStdout();
    // With developerLogging false, nothing at all reaches standard output.
    developerLog("hidden %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    developerLogging = true;
    testing::internal::CaptureStdout();
    developerLog("[vesk] TX %s\n", "frame");
    developerLogging = false;
    EXPECT_TRUE(
        std::regex_match(testing::internal::GetCapturedStdout(), std::regex(R"(\[\d+\.\d{9}\] \[vesk\] TX frame\n)")));
}

} // namespace
