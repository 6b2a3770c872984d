// LogCapture: a log sink that stores lines for assertions.
#include "tests/support/log_capture.h"

#include "engine/core/warning_limiter.h"

namespace engine::test {

LogCapture::LogCapture(bool echo)
{
    // Each capture starts with the process-wide warning limits forgotten, so a test sees the first warning
    // of a cause even when an earlier test in the same binary raised it.
    WarningLimiter::shared().clear();
    set_log_console(echo, echo);
    _sink = add_log_sink([this](LogLevel level, std::string_view line) {
        std::lock_guard lock(_mutex);
        _lines.push_back({level, std::string(line)});
    });
}

LogCapture::~LogCapture()
{
    remove_log_sink(_sink);
    set_log_console(true, true);
}

std::vector<std::string> LogCapture::infos() const
{
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    for (const Line& l : _lines)
    {
        if (l.level == LogLevel::INFO)
        {
            out.push_back(l.text);
        }
    }
    return out;
}

std::vector<std::string> LogCapture::warnings() const
{
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    for (const Line& l : _lines)
    {
        if (l.level != LogLevel::INFO)
        {
            out.push_back(l.text);
        }
    }
    return out;
}

std::vector<std::string> LogCapture::all() const
{
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    out.reserve(_lines.size());
    for (const Line& l : _lines)
    {
        out.push_back(l.text);
    }
    return out;
}

bool LogCapture::contains(std::string_view text) const
{
    return count(text) > 0;
}

size_t LogCapture::count(std::string_view text) const
{
    std::lock_guard lock(_mutex);
    size_t n = 0;
    for (const Line& l : _lines)
    {
        if (l.text.find(text) != std::string::npos)
        {
            ++n;
        }
    }
    return n;
}

void LogCapture::clear()
{
    std::lock_guard lock(_mutex);
    _lines.clear();
}

}  // namespace engine::test
