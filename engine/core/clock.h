// Time sources: the real clock and an injectable virtual clock for tests and headless runs.
#pragma once

#include <cstdint>

namespace engine {

/// Where the tree and game code read time from.
class Clock
{
public:
    virtual ~Clock() = default;
    /// Milliseconds since this clock started.
    [[nodiscard]] virtual uint64_t ticks_msec() const = 0;
    /// Microseconds since this clock started.
    [[nodiscard]] virtual uint64_t ticks_usec() const = 0;
    /// Seconds since the Unix epoch (UTC), with fractions.
    [[nodiscard]] virtual double unix_time() const = 0;
};

/// The machine's steady and wall clocks.
class SystemClock final : public Clock
{
public:
    SystemClock();
    [[nodiscard]] uint64_t ticks_msec() const override;
    [[nodiscard]] uint64_t ticks_usec() const override;
    [[nodiscard]] double unix_time() const override;

private:
    int64_t _start_ns = 0;
};

/// A clock that moves only when told: tests and fixed-step headless runs. Its Unix time moves with its ticks
/// from a start, or is read from another clock (a headless run's ticks are virtual, its calendar is real).
class VirtualClock final : public Clock
{
public:
    /// Starts at tick 0 and at the given Unix time (default 2026-01-01T00:00:00Z).
    explicit VirtualClock(double unix_start = 1767225600.0)
        : _unix_start(unix_start)
    {
    }
    /// Starts at tick 0; its Unix time is `wall`'s, which must outlive it.
    explicit VirtualClock(const Clock& wall)
        : _wall(&wall)
    {
    }

    [[nodiscard]] uint64_t ticks_msec() const override { return _usec / 1000; }
    [[nodiscard]] uint64_t ticks_usec() const override { return _usec; }
    [[nodiscard]] double unix_time() const override
    {
        return _wall != nullptr ? _wall->unix_time() : _unix_start + static_cast<double>(_usec) / 1e6;
    }

    /// Moves the clock forward; negative steps are ignored.
    void advance(double seconds);
    void advance_msec(uint64_t msec) { _usec += msec * 1000; }
    /// From now on the Unix time moves with the ticks from `unix_now` (a wall clock given before is dropped).
    void set_unix_time(double unix_now)
    {
        _wall = nullptr;
        _unix_start = unix_now - static_cast<double>(_usec) / 1e6;
    }

private:
    uint64_t _usec = 0;
    double _unix_start = 0.0;
    const Clock* _wall = nullptr;
};

}  // namespace engine
