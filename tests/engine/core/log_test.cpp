// Tests for the engine log: sinks, levels and logging from several threads.
#include "engine/core/log.h"

#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace engine {
namespace {

// Follows lines from the log functions to the sinks. Plain sinks get a level and a text, while
// record sinks get a LogRecord that may also carry a report with the call site. Tests that add a
// sink remove it again by its id, because the lambdas write to local variables by reference.
// LogCapture watches the same lines independently of those sinks.
TEST(LogTest, SinksSeeEveryLevelAndStopAfterRemoval)
{
    test::LogCapture capture;
    std::vector<std::pair<LogLevel, std::string>> seen;
    const LogSinkId id =
        add_log_sink([&](LogLevel level, std::string_view line) { seen.emplace_back(level, line); });
    log_info("JOIN: verbinde");
    log_warning("JoinService: Zeitüberschreitung");
    // Errors count as warnings in the capture as well, so one warning and one error give the 2
    // expected below.
    log_error("Kaputt");
    remove_log_sink(id);
    // Logged after the removal: `seen` stays at three lines, while the capture, still attached,
    // counts a second info line.
    log_info("nach dem Entfernen");

    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], std::make_pair(LogLevel::INFO, std::string("JOIN: verbinde")));
    EXPECT_EQ(seen[1].first, LogLevel::WARNING);
    EXPECT_EQ(seen[2].first, LogLevel::ERROR);
    EXPECT_EQ(capture.infos().size(), 2u);
    EXPECT_EQ(capture.warnings().size(), 2u);
    EXPECT_TRUE(capture.contains("Zeitüberschreitung"));
}

TEST(LogTest, ControlCharactersInALineAreEscapedAndItsLineEndDropped)
{
    test::LogCapture capture;
    std::vector<std::string> seen;
    const LogSinkId id = add_log_sink([&](LogLevel, std::string_view line) { seen.emplace_back(line); });
    // The inner line break becomes a visible backslash and n, so one call cannot pass for two log
    // lines; the line end at the close is dropped.
    log_info("Karte: Wüste\n[I] gefälscht\r\n");
    log_warning("Name \x1b[31mrot\x7f und \xc2\x85 NEL\n\n");
    remove_log_sink(id);

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "Karte: Wüste\\n[I] gefälscht");
    EXPECT_EQ(seen[1], "Name \\x1b[31mrot\\x7f und \\u0085 NEL");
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
    // All threads must be joined before counting; only then are the 8 * 200 = 1600 lines certain
    // to have been logged.
    for (std::thread& t : threads)
    {
        t.join();
    }
    EXPECT_EQ(capture.count("worker line"), static_cast<size_t>(THREADS * LINES));
}

/// What a record sink saw of one line, copied out of the views.
struct SeenRecord
{
    LogLevel level = LogLevel::INFO;
    std::string line;
    bool error = false;
    bool report = false;
    std::string function;
    std::string file;
    int source_line = 0;
    std::string code;
    std::string rationale;
};

// Runs `body` with a record sink attached and returns what arrived, in order. The sink writes to
// the local `seen`, so it has to be removed before the function returns.
std::vector<SeenRecord> record_lines(const std::function<void()>& body)
{
    test::LogCapture quiet;
    std::vector<SeenRecord> seen;
    const LogSinkId id = add_log_record_sink([&](const LogRecord& r) {
        SeenRecord s;
        s.level = r.level;
        s.line = r.line;
        s.error = r.error;
        s.report = r.report != nullptr;
        // Lines without a report have a null pointer here; their call site fields then keep the
        // defaults.
        if (r.report != nullptr)
        {
            s.function = r.report->function;
            s.file = r.report->file;
            s.source_line = r.report->line;
            s.code = r.report->code;
            s.rationale = r.report->rationale;
        }
        seen.push_back(std::move(s));
    });
    body();
    remove_log_sink(id);
    return seen;
}

// A function of its own, so that the test can look for its name in the report; the warning has to
// be logged directly in here.
void warn_from_a_named_function()
{
    log_warning("Party: Zeile mit Ort");
}

TEST(LogTest, WarningsAndErrorsReachRecordSinksAsReportsWithTheirCallSite)
{
    int error_line = 0;
    const std::vector<SeenRecord> seen = record_lines([&] {
        warn_from_a_named_function();
        // Names the line of the log_error call, so the two statements must stay on adjacent lines.
        error_line = __LINE__ + 1;
        log_error("Kaputt");
    });
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_TRUE(seen[0].report);
    EXPECT_EQ(seen[0].level, LogLevel::WARNING);
    // Searches instead of comparing, since the function text may include a signature and the file
    // may include its folders.
    EXPECT_NE(seen[0].function.find("warn_from_a_named_function"), std::string::npos);
    EXPECT_NE(seen[0].file.find("log_test.cpp"), std::string::npos);
    EXPECT_EQ(seen[0].code, "Party: Zeile mit Ort");
    EXPECT_EQ(seen[0].rationale, "");
    EXPECT_EQ(seen[0].line, "Party: Zeile mit Ort");
    EXPECT_TRUE(seen[1].report);
    EXPECT_EQ(seen[1].level, LogLevel::ERROR);
    EXPECT_EQ(seen[1].source_line, error_line);
    EXPECT_TRUE(seen[1].error);
}

TEST(LogTest, OtherLinesStayMessagesWithAnErrorFlag)
{
    struct Case
    {
        LogLevel level;
        bool error;
    };
    // log_line never yields a report, not even for warnings and errors; those two levels only set
    // the error flag.
    const Case cases[] = {{LogLevel::INFO, false}, {LogLevel::WARNING, true}, {LogLevel::ERROR, true}};
    for (const Case& c : cases)
    {
        const std::vector<SeenRecord> seen = record_lines([&] { log_line(c.level, "Zeile"); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_FALSE(seen[0].report);
        EXPECT_EQ(seen[0].error, c.error);
        EXPECT_EQ(seen[0].line, "Zeile");
    }
    const std::vector<SeenRecord> info = record_lines([] { log_info("JOIN: verbinde"); });
    ASSERT_EQ(info.size(), 1u);
    EXPECT_FALSE(info[0].report);
    EXPECT_FALSE(info[0].error);
}

TEST(LogTest, PlainSinksStillSeeReportsAsLines)
{
    test::LogCapture capture;
    // Record sinks would get this as a report; a plain sink must see just the text, without the
    // call site.
    log_warning("Warnung mit Ort");
    ASSERT_EQ(capture.warnings().size(), 1u);
    EXPECT_EQ(capture.warnings()[0], "Warnung mit Ort");
}

}  // namespace
}  // namespace engine
