// Tests for the engine log: sinks, levels and logging from several threads.
#include "engine/core/log.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace engine {
namespace {

TEST(LogTest, SinksSeeEveryLevelAndStopAfterRemoval)
{
    test::LogCapture capture;
    std::vector<std::pair<LogLevel, std::string>> seen;
    const LogSinkId id =
        add_log_sink([&](LogLevel level, std::string_view line) { seen.emplace_back(level, line); });
    log_info("JOIN: verbinde");
    log_warning("JoinService: Zeitüberschreitung");
    log_error("Kaputt");
    remove_log_sink(id);
    log_info("nach dem Entfernen");

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(LogLevel::INFO, std::string("JOIN: verbinde")));
    EXPECT_EQ(seen[1].first, LogLevel::WARNING);
    EXPECT_EQ(seen[2].first, LogLevel::ERROR);
    EXPECT_EQ(capture.infos().size(), 2u);
    EXPECT_EQ(capture.warnings().size(), 2u);
    EXPECT_TRUE(capture.contains("Zeitüberschreitung"));
}

TEST(LogTest, LinesFromManyThreadsAllArrive)
{
    test::LogCapture capture;
    constexpr int THREADS = 8;
    constexpr int LINES = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
    {
        threads.emplace_back([] {
            for (int i = 0; i < LINES; ++i)
            {
                log_info("worker line");
            }
        });
    }
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(capture.count("worker line"), static_cast<size_t>(THREADS * LINES));
}

}  // namespace
}  // namespace engine
