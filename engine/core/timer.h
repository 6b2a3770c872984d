// Timer: a node that counts down in the tree's timers stage and emits `timeout`.
#pragma once

#include "engine/core/node.h"
#include "engine/core/signal.h"

#include <string_view>

namespace engine {

/// Counts process time down from `wait_time` and emits `timeout` when it reaches zero. A repeating timer
/// (one_shot false) restarts right away, carrying the overshoot so its cadence does not drift; it fires at
/// most once per frame. Counts only while inside a tree; `autostart` starts it when it becomes ready.
class Timer : public Node
{
public:
    static constexpr double DEFAULT_WAIT_TIME_S = 1.0;

    Timer();
    explicit Timer(double wait_time_s, bool one_shot = false, bool autostart = false);

    Signal<> timeout;

    [[nodiscard]] double wait_time() const { return _wait_time; }
    /// Seconds per cycle; must be positive (others are ignored with a warning). Does not restart a running
    /// timer.
    void set_wait_time(double seconds);
    [[nodiscard]] bool one_shot() const { return _one_shot; }
    void set_one_shot(bool one_shot) { _one_shot = one_shot; }
    [[nodiscard]] bool autostart() const { return _autostart; }
    void set_autostart(bool autostart) { _autostart = autostart; }

    /// (Re)starts the countdown from `seconds` (which also becomes the wait time) or, when not positive, from
    /// the wait time.
    void start(double seconds = -1.0);
    void stop();
    [[nodiscard]] bool is_stopped() const { return _stopped; }
    /// Seconds until the next timeout; 0 when stopped.
    [[nodiscard]] double time_left() const { return _stopped ? 0.0 : _time_left; }

    [[nodiscard]] bool is_paused() const { return _paused; }
    /// A paused timer keeps its time left and does not count.
    void set_paused(bool paused) { _paused = paused; }

private:
    friend class SceneTree;
    /// Called by the tree's timers stage.
    void _tick(double delta);

    double _wait_time = DEFAULT_WAIT_TIME_S;
    double _time_left = 0.0;
    bool _one_shot = false;
    bool _autostart = false;
    bool _stopped = true;
    bool _paused = false;
};

}  // namespace engine
