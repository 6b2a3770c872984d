// The engine log: info, warning and error lines fanned out to sinks from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace engine {

enum class LogLevel
{
    INFO = 0,
    WARNING = 1,
    ERROR = 2,
};

/// A receiver of log lines. Called on the thread that logged, under the log's lock, so it must not log
/// itself.
using LogSink = std::function<void(LogLevel level, std::string_view line)>;

/// The place and content of a warning or error report: where it was raised (the call site of log_warning or
/// log_error), a code text and an explanation. Views into the logging call's own data, valid during the sink
/// call only.
struct LogReport
{
    std::string_view function;  ///< the calling function's signature as the compiler names it
    std::string_view file;      ///< the source file as compiled (with its folders)
    int line = 0;
    std::string_view code;       ///< the logged text
    std::string_view rationale;  ///< a further explanation; empty for log_warning and log_error
};

/// One line as a record sink receives it: a message (`report` null; `error` tells a line logged as an error
/// level without a call site) or an error report (`report` set).
struct LogRecord
{
    LogLevel level = LogLevel::INFO;
    std::string_view line;  ///< the text as printed
    bool error = false;     ///< level is WARNING or ERROR
    const LogReport* report = nullptr;
};

/// A receiver of log records; same rules as LogSink (any thread, under the log's lock, never logs itself).
using LogRecordSink = std::function<void(const LogRecord& record)>;

/// Handle of an added sink; 0 is never issued.
using LogSinkId = uint64_t;

/// Logs an informational line ("JOIN: connecting"). Goes to stdout and every sink as a message.
void log_info(std::string_view line);
/// Logs a warning ("JoinService: Zeitüberschreitung"). Goes to stderr and every sink; record sinks get it as
/// an error report with the caller's place.
void log_warning(std::string_view line, std::source_location where = std::source_location::current());
/// Logs an error; like log_warning.
void log_error(std::string_view line, std::source_location where = std::source_location::current());
/// Logs a line of any level without a call site: record sinks get a message (with the error flag for
/// WARNING and ERROR).
void log_line(LogLevel level, std::string_view line);

/// Adds a sink that sees every later line; thread-safe.
LogSinkId add_log_sink(LogSink sink);
/// Adds a record sink that sees every later line with its kind (message or report); thread-safe.
LogSinkId add_log_record_sink(LogRecordSink sink);
/// Removes a sink of either kind; thread-safe. Once it returns, the sink is not running on any thread and is
/// never called again.
void remove_log_sink(LogSinkId id);

/// Turns the console echo off or on (tests capture lines and keep the output quiet).
/// Sinks see every line either way.
void set_log_console(bool info_to_stdout, bool warnings_to_stderr);

}  // namespace engine
