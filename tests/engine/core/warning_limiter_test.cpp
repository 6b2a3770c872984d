// Tests for the rate limit of warnings caused by outside data.
#include "engine/core/warning_limiter.h"

#include "engine/core/clock.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <string>

namespace engine {
namespace {

using test::LogCapture;

TEST(WarningLimiterTest, OneLinePerKeyAndIntervalThenTheCountOfTheSuppressed)
{
    LogCapture log;
    WarningLimiter limiter(1000);
    EXPECT_TRUE(limiter.warn("a", "A: schlecht", 0));
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_FALSE(limiter.warn("a", "A: schlecht", 10 + static_cast<uint64_t>(i)));
    }
    EXPECT_TRUE(limiter.warn("b", "B: schlecht", 20));  // another cause has its own limit
    EXPECT_FALSE(limiter.warn("a", "A: schlecht", 999));
    EXPECT_TRUE(limiter.warn("a", "A: schlecht", 1000));
    ASSERT_EQ(log.warnings().size(), 3u);
    EXPECT_EQ(log.warnings()[0], "A: schlecht");
    EXPECT_EQ(log.warnings()[2], "A: schlecht, 41 weitere unterdrückt");
}

TEST(WarningLimiterTest, TheLineIsMadeOnlyWhenItIsLogged)
{
    LogCapture log;
    WarningLimiter limiter(1000);
    int made = 0;
    for (int i = 0; i < 100; ++i)
    {
        limiter.warn_with("k", 5, [&] {
            ++made;
            return std::string("K: teuer");
        });
    }
    EXPECT_EQ(made, 1);
    EXPECT_EQ(log.count("K: teuer"), 1u);
}

TEST(WarningLimiterTest, ForgettingAPrefixFreesOnlyItsKeys)
{
    LogCapture log;
    WarningLimiter limiter(1000);
    EXPECT_TRUE(limiter.warn("7:1", "A", 0));
    EXPECT_TRUE(limiter.warn("7:2", "B", 0));
    EXPECT_TRUE(limiter.warn("17:1", "C", 0));
    limiter.forget_prefixed("7:");
    EXPECT_TRUE(limiter.warn("7:1", "A", 1));  // a sender that left starts afresh
    EXPECT_TRUE(limiter.warn("7:2", "B", 1));
    EXPECT_FALSE(limiter.warn("17:1", "C", 1));  // another sender whose id merely ends alike keeps its limit
    EXPECT_EQ(log.warnings().size(), 5u);
}

TEST(WarningLimiterTest, KeysBeyondAFullTableShareOneSlotAndKeepTheLimitsHeld)
{
    LogCapture log;
    WarningLimiter limiter(1000);
    for (size_t i = 0; i < WarningLimiter::MAX_KEYS; ++i)
    {
        EXPECT_TRUE(limiter.warn("key" + std::to_string(i), "X", 0));
    }
    // A flood of new keys while the table is full: one line for all of them, the rest counted.
    EXPECT_TRUE(limiter.warn("new0", "Y", 1));
    for (size_t i = 1; i < 3 * WarningLimiter::MAX_KEYS; ++i)
    {
        EXPECT_FALSE(limiter.warn("new" + std::to_string(i), "Y", 2));
    }
    // The limits already held are not reset by it.
    EXPECT_FALSE(limiter.warn("key0", "X", 3));
    EXPECT_EQ(log.count("Y"), 1u);
    // Once the held keys' interval ended they make room again, and the overflow slot says what it dropped.
    EXPECT_TRUE(limiter.warn("new1", "Y", 1000));
    EXPECT_TRUE(limiter.warn("late", "Z", 1001));
    EXPECT_EQ(log.count("X"), WarningLimiter::MAX_KEYS);
}

TEST(WarningLimiterTest, InfoLinesAreLimitedAlike)
{
    LogCapture log;
    WarningLimiter limiter(1000);
    for (int i = 0; i < 5; ++i)
    {
        limiter.log_with(LogLevel::INFO, "i", 0, [] { return std::string("I: Zeile"); });
    }
    limiter.log_with(LogLevel::INFO, "i", 1000, [] { return std::string("I: Zeile"); });
    ASSERT_EQ(log.infos().size(), 2u);
    EXPECT_EQ(log.infos()[1], "I: Zeile, 4 weitere unterdrückt");
    EXPECT_TRUE(log.warnings().empty());
}

TEST(WarningLimiterTest, TheSharedLimiterReadsTheClockATestGivesIt)
{
    LogCapture log;  // forgets the shared keys
    VirtualClock clock;
    WarningLimiter::set_shared_clock(&clock);
    EXPECT_TRUE(WarningLimiter::warn_shared("shared-test", "S: eins"));
    EXPECT_FALSE(WarningLimiter::warn_shared("shared-test", "S: eins"));
    clock.advance_msec(WarningLimiter::DEFAULT_INTERVAL_MS);
    EXPECT_TRUE(WarningLimiter::warn_shared("shared-test", "S: eins"));
    WarningLimiter::set_shared_clock(nullptr);
    EXPECT_EQ(log.count("S: eins, 1 weitere unterdrückt"), 1u);
}

}  // namespace
}  // namespace engine
