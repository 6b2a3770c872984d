// Warnings caused by outside data, at most one per cause and interval.
#include "engine/core/warning_limiter.h"

#include "engine/core/clock.h"
#include "engine/core/log.h"

#include <atomic>
#include <iterator>
#include <utility>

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

// Only a logged line moves last_ms, so a steady flood still yields one line per interval. With an
// interval of 10000, calls at 0, 4000 and 10000 give logged, counted, and logged with suppressed =
// 1.
bool WarningLimiter::_admit(std::string_view key, uint64_t now_ms, uint64_t& suppressed)
{
    const std::lock_guard<std::mutex> lock(_mutex);
    auto it = _states.find(std::string(key));
    State* state = it != _states.end() ? &it->second : nullptr;
    if (state == nullptr)
    {
        if (_states.size() >= MAX_KEYS)
        {
            for (auto old = _states.begin(); old != _states.end();)
            {
                // A dropped key loses its suppressed count too. The subtraction is unsigned: a
                // now_ms below last_ms wraps to a huge value and counts as an ended interval.
                old = now_ms - old->second.last_ms >= _interval_ms ? _states.erase(old) : std::next(old);
            }
        }
        if (_states.size() < MAX_KEYS)
        {
            // A new key skips the interval test; its last_ms of 0 would otherwise hold back a
            // first line at, say, now_ms 500.
            state = &_states.emplace(std::string(key), State{}).first->second;
        }
        else if (_overflow_used && now_ms - _overflow.last_ms < _interval_ms)
        {
            ++_overflow.suppressed;
            return false;
        }
        else
        {
            // The flag tells an unused slot from one last logged at 0. From here on the slot's
            // count mixes lines of different keys.
            _overflow_used = true;
            state = &_overflow;
        }
    }
    else if (now_ms - state->last_ms < _interval_ms)
    {
        ++state->suppressed;
        return false;
    }
    suppressed = state->suppressed;
    state->last_ms = now_ms;
    state->suppressed = 0;
    return true;
}

void WarningLimiter::_log(LogLevel level, std::string line, uint64_t suppressed)
{
    // Logged outside the lock: a log sink may itself report through a limiter.
    if (suppressed > 0)
    {
        line += ", " + std::to_string(suppressed) + " weitere unterdrückt";
    }
    if (level == LogLevel::INFO)
    {
        log_info(line);
    }
    else if (level == LogLevel::ERROR)
    {
        log_error(line);
    }
    else
    {
        log_warning(line);
    }
}

bool WarningLimiter::warn(std::string_view key, std::string_view line, uint64_t now_ms)
{
    // The lambda holds only a view, which is enough because it runs before this call returns.
    return warn_with(key, now_ms, [line] { return std::string(line); });
}

void WarningLimiter::clear()
{
    const std::lock_guard<std::mutex> lock(_mutex);
    _states.clear();
    _overflow = State{};
    _overflow_used = false;
}

void WarningLimiter::forget_prefixed(std::string_view prefix)
{
    const std::lock_guard<std::mutex> lock(_mutex);
    // An empty prefix matches every key. The overflow slot keeps its time and count, as it doesn't
    // know which keys used it.
    std::erase_if(_states, [prefix](const auto& entry) { return entry.first.starts_with(prefix); });
}

WarningLimiter& WarningLimiter::shared()
{
    static WarningLimiter limiter;
    return limiter;
}

uint64_t WarningLimiter::shared_now_ms()
{
    // Loaded once, so the null test and the dereference see the same pointer even if another
    // thread stores a new one in between.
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
