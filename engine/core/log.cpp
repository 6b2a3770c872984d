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

struct LogState
{
    std::mutex mutex;
    std::vector<std::pair<LogSinkId, LogSink>> sinks;
    LogSinkId next_id = 1;
    bool info_to_stdout = true;
    bool warnings_to_stderr = true;
};

LogState& state()
{
    static LogState s;
    return s;
}

}  // namespace

void log_line(LogLevel level, std::string_view text)
{
    // Lines carry outside text (map names, ids, paths): a control character in it must not forge or split
    // a line of the log.
    const std::string escaped = escape_controls(text);
    const std::string_view line = escaped;
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    if (level == LogLevel::INFO)
    {
        if (s.info_to_stdout)
        {
            std::fprintf(stdout, "%.*s\n", static_cast<int>(line.size()), line.data());
            std::fflush(stdout);
        }
    }
    else if (s.warnings_to_stderr)
    {
        const char* prefix = level == LogLevel::WARNING ? "WARNING: " : "ERROR: ";
        std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(line.size()), line.data());
    }
    for (const auto& [id, sink] : s.sinks)
    {
        sink(level, line);
    }
}

void log_info(std::string_view line)
{
    log_line(LogLevel::INFO, line);
}

void log_warning(std::string_view line)
{
    log_line(LogLevel::WARNING, line);
}

void log_error(std::string_view line)
{
    log_line(LogLevel::ERROR, line);
}

LogSinkId add_log_sink(LogSink sink)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    const LogSinkId id = s.next_id++;
    s.sinks.emplace_back(id, std::move(sink));
    return id;
}

void remove_log_sink(LogSinkId id)
{
    LogState& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.sinks, [id](const auto& entry) { return entry.first == id; });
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
    log_error(text);
#ifndef NDEBUG
    std::abort();
#endif
}

}  // namespace engine
