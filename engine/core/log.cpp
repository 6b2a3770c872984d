// The engine log: a mutex-guarded sink list with console echo.
#include "engine/core/log.h"

#include "engine/core/assert.h"
#include "engine/core/string_utils.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace engine {
namespace {

// Sends each log line to the console and to the registered sinks, all under one mutex that also
// guards the sink list and the console switches. The public functions differ in the report they
// attach: none, the caller's place, or the place of a failed assertion. They meet in one emit
// function, which cleans the text before anything sees it. Sinks run while the mutex is held, so a
// sink that logs, adds or removes a sink would lock it a second time on the same thread.
struct SinkEntry
{
    LogSinkId id = 0;
    LogSink plain;
    LogRecordSink records;
};

struct LogState
{
    std::mutex mutex;
    std::vector<SinkEntry> sinks;
    LogSinkId next_id = 1;
    bool info_to_stdout = true;
    bool warnings_to_stderr = true;
};

LogState& state()
{
    // Built on first use, so logging already works while other static objects are being
    // constructed.
    static LogState s;
    return s;
}

void emit(LogLevel level, std::string_view text, const LogReport* report)
{
    // Lines carry outside text (map names, ids, paths): a control character in it must not forge or split
    // a line of the log.
    // Line breaks at the end are the caller's line end, not part of the text.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    {
        text.remove_suffix(1);
    }
    const std::string escaped = escape_controls(text);
    const std::string_view line = escaped;
    LogReport escaped_report;
    if (report != nullptr)
    {
        // The caller's report is const and holds the raw text, so a local copy carries the escaped
        // one. Both it and the line die with this call, which is why sinks must not keep the
        // views.
        escaped_report = *report;
        escaped_report.code = line;
        report = &escaped_report;
    }
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (level == LogLevel::INFO)
    {
        if (s.info_to_stdout)
        {
            // The precision bounds the output, since a string_view need not be null-terminated.
            std::fprintf(stdout, "%.*s\n", static_cast<int>(line.size()), line.data());
            std::fflush(stdout);
        }
    }
    else if (s.warnings_to_stderr)
    {
        const char* prefix = level == LogLevel::WARNING ? "WARNING: " : "ERROR: ";
        std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(line.size()), line.data());
    }
    const LogRecord record{level, line, level != LogLevel::INFO, report};
    for (const SinkEntry& sink : s.sinks)
    {
        // An entry holds one kind of sink; one added with an empty function matches neither branch
        // and is skipped.
        if (sink.plain)
        {
            sink.plain(level, line);
        }
        else if (sink.records)
        {
            sink.records(record);
        }
    }
}

void emit_report(LogLevel level, std::string_view line, const std::source_location& where)
{
    // The location is handed in, not taken here, so it names the code that called log_warning or
    // log_error.
    const LogReport report{
        where.function_name(), where.file_name(), static_cast<int>(where.line()), line, {}};
    emit(level, line, &report);
}

LogSinkId add_sink(SinkEntry entry)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    // Numbered under the lock, so two threads adding at once get different ids.
    entry.id = s.next_id++;
    s.sinks.push_back(std::move(entry));
    return s.sinks.back().id;
}

}  // namespace

void log_line(LogLevel level, std::string_view line)
{
    emit(level, line, nullptr);
}

void log_info(std::string_view line)
{
    emit(LogLevel::INFO, line, nullptr);
}

void log_warning(std::string_view line, std::source_location where)
{
    emit_report(LogLevel::WARNING, line, where);
}

void log_error(std::string_view line, std::source_location where)
{
    emit_report(LogLevel::ERROR, line, where);
}

LogSinkId add_log_sink(LogSink sink)
{
    return add_sink(SinkEntry{0, std::move(sink), {}});
}

LogSinkId add_log_record_sink(LogRecordSink sink)
{
    return add_sink(SinkEntry{0, {}, std::move(sink)});
}

void remove_log_sink(LogSinkId id)
{
    LogState& s = state();
    // Waits for a running emit to finish, as sinks are called under this lock. An unknown id
    // removes nothing.
    std::lock_guard lock(s.mutex);
    std::erase_if(s.sinks, [id](const SinkEntry& entry) { return entry.id == id; });
}

void set_log_console(bool info_to_stdout, bool warnings_to_stderr)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    s.info_to_stdout = info_to_stdout;
    s.warnings_to_stderr = warnings_to_stderr;
}

void assert_failed(std::string_view condition, std::string_view message, const char* file, int line)
{
    std::string text =
        "VT_ASSERT(" + std::string(condition) + ") failed at " + file + ":" + std::to_string(line);
    if (!message.empty())
    {
        text += ": " + std::string(message);
    }
    // The assertion's own place, not this function's.
    const LogReport report{"VT_ASSERT", file, line, text, {}};
    // Logged before the abort below, so the sinks still receive the message. With NDEBUG defined
    // the function returns, and the caller goes on past the failed condition.
    emit(LogLevel::ERROR, text, &report);
#ifndef NDEBUG
    std::abort();
#endif
}

}  // namespace engine
