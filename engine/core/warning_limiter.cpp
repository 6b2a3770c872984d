// Warnings caused by outside data, at most one per cause and interval.
#include "engine/core/warning_limiter.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"

#include <atomic>
#include <iterator>

namespace engine {
namespace {

std::atomic<const Clock*> g_shared_clock{nullptr};

const Clock& system_clock()
{
    static const SystemClock clock;
    return clock;
}

}  // namespace

WarningLimiter::WarningLimiter(uint64_t interval_ms)
    : _interval_ms(interval_ms)
{
}

bool WarningLimiter::_admit(std::string_view key, uint64_t now_ms, uint64_t& suppressed)
{
    const std::lock_guard<std::mutex> lock(_mutex);
    auto it = _states.find(std::string(key));
    if (it != _states.end() && now_ms - it->second.last_ms < _interval_ms)
    {
        ++it->second.suppressed;
        return false;
    }
    if (it == _states.end())
    {
        if (_states.size() >= MAX_KEYS)
        {
            for (auto old = _states.begin(); old != _states.end();)
            {
                old = now_ms - old->second.last_ms >= _interval_ms ? _states.erase(old) : std::next(old);
            }
            if (_states.size() >= MAX_KEYS)
            {
                _states.clear();
            }
        }
        it = _states.emplace(std::string(key), State{}).first;
    }
    suppressed = it->second.suppressed;
    it->second.last_ms = now_ms;
    it->second.suppressed = 0;
    return true;
}

void WarningLimiter::_log(std::string line, uint64_t suppressed)
{
    // Logged outside the lock: a log sink may itself report through a limiter.
    if (suppressed > 0)
    {
        line += ", " + std::to_string(suppressed) + " weitere unterdrückt";
    }
    log_warning(line);
}

bool WarningLimiter::warn(std::string_view key, std::string_view line, uint64_t now_ms)
{
    return warn_with(key, now_ms, [line] { return std::string(line); });
}

void WarningLimiter::clear()
{
    const std::lock_guard<std::mutex> lock(_mutex);
    _states.clear();
}

void WarningLimiter::forget_prefixed(std::string_view prefix)
{
    const std::lock_guard<std::mutex> lock(_mutex);
    std::erase_if(_states, [prefix](const auto& entry) { return entry.first.starts_with(prefix); });
}

WarningLimiter& WarningLimiter::shared()
{
    static WarningLimiter limiter;
    return limiter;
}

uint64_t WarningLimiter::shared_now_ms()
{
    const Clock* clock = g_shared_clock.load();
    return (clock != nullptr ? *clock : system_clock()).ticks_msec();
}

bool WarningLimiter::warn_shared(std::string_view key, std::string_view line)
{
    return shared().warn(key, line, shared_now_ms());
}

void WarningLimiter::set_shared_clock(const Clock* clock)
{
    g_shared_clock.store(clock);
}

}  // namespace engine
