// The engine log: info, warning and error lines fanned out to sinks from any thread.
#pragma once

#include <cstdint>
#include <functional>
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

/// Handle of an added sink; 0 is never issued.
using LogSinkId = uint64_t;

/// Logs an informational line ("JOIN: connecting"). Goes to stdout and every sink.
void log_info(std::string_view line);
/// Logs a warning ("JoinService: Zeitüberschreitung"). Goes to stderr and every sink.
void log_warning(std::string_view line);
/// Logs an error. Goes to stderr and every sink.
void log_error(std::string_view line);
void log_line(LogLevel level, std::string_view line);

/// Adds a sink that sees every later line; thread-safe.
LogSinkId add_log_sink(LogSink sink);
void remove_log_sink(LogSinkId id);

/// Turns the console echo off or on (tests capture lines and keep the output quiet).
/// Sinks see every line either way.
void set_log_console(bool info_to_stdout, bool warnings_to_stderr);

}  // namespace engine
