// The per-address wait after failed logins, with a clock the test sets.

#include "common/auth_failure_tracker.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

class AuthFailureTrackerTest : public ::testing::Test {
protected:
    std::chrono::steady_clock::time_point now{};
    AuthFailureTracker tracker{[this] { return now; }};
};

TEST_F(AuthFailureTrackerTest, WaitDoublesAfterTheFreeFailuresUpToTheLongest)
{
    std::vector<std::uint64_t> waits;
    for (int i = 0; i < 14; ++i)
        waits.push_back(tracker.recordFailure("192.0.2.1").waitSeconds);
    EXPECT_EQ(waits, (std::vector<std::uint64_t>{0, 0, 0, 0, 0, 1, 2, 4, 8, 16, 32, 60, 60, 60}));
    EXPECT_EQ(tracker.secondsToWait("192.0.2.1"), 60u);
    now += 59500ms;
    EXPECT_EQ(tracker.secondsToWait("192.0.2.1"), 1u) << "rounded up";
    EXPECT_EQ(tracker.secondsToWait("192.0.2.2"), 0u);
}

// An attacker who tries again the moment the wait allows it, as fast as the server answers otherwise: 200
// guesses take far more than a minute.
TEST_F(AuthFailureTrackerTest, TwoHundredGuessesTakeMoreThanAMinute)
{
    const auto start = now;
    for (int guess = 0; guess < 200; ++guess) {
        now += std::chrono::seconds(tracker.secondsToWait("192.0.2.1"));
        ASSERT_EQ(tracker.secondsToWait("192.0.2.1"), 0u);
        tracker.recordFailure("192.0.2.1");
    }
    EXPECT_GT(now - start, 60s);
    EXPECT_GT(now - start, 180min) << "about one guess a minute once the wait is at its longest";
}

TEST_F(AuthFailureTrackerTest, SuccessAndLongQuietForgetTheAddress)
{
    for (int i = 0; i < 8; ++i)
        tracker.recordFailure("192.0.2.1");
    tracker.recordSuccess("192.0.2.1");
    EXPECT_EQ(tracker.secondsToWait("192.0.2.1"), 0u);
    EXPECT_EQ(tracker.recordFailure("192.0.2.1").failures, 1u);
    for (int i = 0; i < 8; ++i)
        tracker.recordFailure("192.0.2.1");
    now += authFailureMemory;
    EXPECT_EQ(tracker.secondsToWait("192.0.2.1"), 0u);
    EXPECT_EQ(tracker.recordFailure("192.0.2.1").failures, 1u);
}

TEST_F(AuthFailureTrackerTest, TableStaysBoundedAndDropsTheLeastRecentFailure)
{
    for (std::size_t i = 0; i <= authFailureTableSize; ++i) {
        now += 1ms;
        for (int j = 0; j < 11; ++j) // a wait of 32 s, which outlasts the test's clock
            tracker.recordFailure("10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256));
    }
    EXPECT_EQ(tracker.secondsToWait("10.0.0.0"), 0u) << "the oldest went";
    EXPECT_GT(tracker.secondsToWait("10.0.0.1"), 0u);
}

} // namespace
