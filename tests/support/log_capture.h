// LogCapture: records engine log lines while alive and keeps the console quiet.
#pragma once

#include "engine/core/log.h"

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace engine::test {

/// Captures every log line emitted while it lives. Console echo is off for its lifetime. Creating one forgets
/// the shared WarningLimiter's keys.
class LogCapture
{
public:
    /// `echo` keeps lines on the console as well (handy when a test is debugged).
    explicit LogCapture(bool echo = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    [[nodiscard]] std::vector<std::string> infos() const;
    [[nodiscard]] std::vector<std::string> warnings() const;  ///< warnings and errors
    [[nodiscard]] std::vector<std::string> all() const;
    /// Whether any captured line contains `text`.
    [[nodiscard]] bool contains(std::string_view text) const;
    /// Number of captured lines of any level that contain `text`.
    [[nodiscard]] size_t count(std::string_view text) const;
    void clear();

private:
    struct Line
    {
        LogLevel level;
        std::string text;
    };

    mutable std::mutex _mutex;
    std::vector<Line> _lines;
    LogSinkId _sink = 0;
};

}  // namespace engine::test
