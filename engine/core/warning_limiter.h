// WarningLimiter: warnings caused by outside data, at most one per cause and interval.
#pragma once

#include "engine/core/log.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace engine {

class Clock;

/// Rate limit for lines a peer can cause at will (bad rows, bad numbers, unasked answers, a message it
/// repeats). Per key, the first line is logged; later ones within the interval are counted, and the next
/// one logged after it ends with ", <n> weitere unterdrückt". Keys name causes the program chooses, never
/// texts of the peer. The key table is bounded: when MAX_KEYS causes are held, those whose interval ended
/// are forgotten first; while it is still full, every further key shares one overflow slot (one line per
/// interval for all of them), so the limits already held are never reset by a flood of new keys.
/// Warnings by default; `log_with` takes the level. Thread-safe.
class WarningLimiter
{
public:
    static constexpr uint64_t DEFAULT_INTERVAL_MS = 10000;
    static constexpr size_t MAX_KEYS = 256;

    explicit WarningLimiter(uint64_t interval_ms = DEFAULT_INTERVAL_MS);

    /// Logs `line` as a warning unless `key` had one logged less than the interval before `now_ms` (on the
    /// caller's clock). True when the line was logged.
    bool warn(std::string_view key, std::string_view line, uint64_t now_ms);
    /// The same with the line made by `make_line()` only when it is logged.
    template <class MakeLine>
    bool warn_with(std::string_view key, uint64_t now_ms, MakeLine&& make_line)
    {
        return log_with(LogLevel::WARNING, key, now_ms, std::forward<MakeLine>(make_line));
    }
    /// The same at any level (an info line that a peer's message causes, say).
    template <class MakeLine>
    bool log_with(LogLevel level, std::string_view key, uint64_t now_ms, MakeLine&& make_line)
    {
        uint64_t suppressed = 0;
        if (!_admit(key, now_ms, suppressed))
        {
            return false;
        }
        _log(level, make_line(), suppressed);
        return true;
    }
    /// Forgets every key.
    void clear();
    /// Forgets the keys that start with `prefix` (a sender that left, say).
    void forget_prefixed(std::string_view prefix);

    /// The limiter of code that has no tree to read a clock from (static readers of server data). It reads
    /// the system's steady clock unless a test sets another one.
    static WarningLimiter& shared();
    /// Warns through shared() at the time of its clock.
    static bool warn_shared(std::string_view key, std::string_view line);
    template <class MakeLine>
    static bool warn_shared_with(std::string_view key, MakeLine&& make_line)
    {
        return shared().warn_with(key, shared_now_ms(), std::forward<MakeLine>(make_line));
    }
    template <class MakeLine>
    static bool log_shared_with(LogLevel level, std::string_view key, MakeLine&& make_line)
    {
        return shared().log_with(level, key, shared_now_ms(), std::forward<MakeLine>(make_line));
    }
    /// Milliseconds on the clock of shared().
    [[nodiscard]] static uint64_t shared_now_ms();
    /// The clock shared() reads; null restores the system's. The clock must outlive its use.
    static void set_shared_clock(const Clock* clock);

private:
    /// Whether a line for `key` is logged now; `suppressed` is then the count held back before it.
    bool _admit(std::string_view key, uint64_t now_ms, uint64_t& suppressed);
    static void _log(LogLevel level, std::string line, uint64_t suppressed);

    struct State
    {
        uint64_t last_ms = 0;
        uint64_t suppressed = 0;
    };

    std::mutex _mutex;
    uint64_t _interval_ms;
    std::unordered_map<std::string, State> _states;
    /// The slot of every key that found the table full.
    State _overflow;
    bool _overflow_used = false;
};

}  // namespace engine
