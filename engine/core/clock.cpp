// The real clock and the virtual clock.
#include "engine/core/clock.h"

#include <chrono>
#include <cmath>

namespace engine {
namespace {

// Takes elapsed time from the steady clock, so a changed system date cannot move the ticks, and
// calendar time from the system clock. The virtual clock adds up steps in whole microseconds.
int64_t steady_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SystemClock::SystemClock()
    : _start_ns(steady_ns())
{
}

uint64_t SystemClock::ticks_msec() const
{
    return static_cast<uint64_t>((steady_ns() - _start_ns) / 1000000);
}

uint64_t SystemClock::ticks_usec() const
{
    return static_cast<uint64_t>((steady_ns() - _start_ns) / 1000);
}

double SystemClock::unix_time() const
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(now).count();
}

void VirtualClock::advance(double seconds)
{
    // Written as a negation so that NaN is turned away too.
    if (!(seconds > 0.0))
    {
        return;
    }
    // Each step is rounded to the nearest microsecond: 1/60 s adds 16667.
    _usec += static_cast<uint64_t>(std::llround(seconds * 1e6));
}

}  // namespace engine
