// Timer: countdown node ticked by the tree's timers stage.
#include "engine/core/timer.h"

#include "engine/core/log.h"

#include <algorithm>

namespace engine {
namespace {

/// Summed frame deltas miss exact multiples by rounding; a timer this close to zero counts as elapsed.
constexpr double TIME_EPSILON_S = 1e-9;

}  // namespace

Timer::Timer()
{
    _timer_tick = true;
    ready.connect(this, [this] {
        if (_autostart && _stopped)
        {
            start();
        }
    });
}

Timer::Timer(double wait_time_s, bool one_shot, bool autostart)
    : Timer()
{
    set_wait_time(wait_time_s);
    _one_shot = one_shot;
    _autostart = autostart;
}

void Timer::set_wait_time(double seconds)
{
    if (!(seconds > 0.0))
    {
        log_warning("Timer: Ungültige Wartezeit " + std::to_string(seconds) + " ignoriert");
        return;
    }
    _wait_time = seconds;
}

void Timer::start(double seconds)
{
    if (seconds > 0.0)
    {
        _wait_time = seconds;
    }
    _time_left = _wait_time;
    _stopped = false;
}

void Timer::stop()
{
    _stopped = true;
    _time_left = 0.0;
}

void Timer::_tick(double delta)
{
    if (_stopped || _paused)
    {
        return;
    }
    _time_left -= delta;
    if (_time_left > TIME_EPSILON_S)
    {
        return;
    }
    if (_one_shot)
    {
        stop();
    }
    else
    {
        // Carry the overshoot; if a frame was longer than a cycle the next frame fires again to catch up, but
        // cycles missed beyond that are dropped, so a wait shorter than a frame cannot pile up debt.
        _time_left = std::max(_time_left + _wait_time, 0.0);
    }
    timeout.emit();
}

}  // namespace engine
