// Tweens: timed sequences of value interpolations, calls and pauses owned by a node, stepped by its tree.
#pragma once

#include "engine/core/object.h"
#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"
#include "engine/core/variant.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace engine {

class Node;

/// The shape of an easing curve.
enum class TransitionType
{
    LINEAR = 0,
    SINE = 1,
    QUAD = 2,
    BOUNCE = 3,
};

/// Which end of the curve the shape applies to.
enum class EaseType
{
    IN = 0,      ///< slow start
    OUT = 1,     ///< slow end (BOUNCE + OUT bounces at the end)
    IN_OUT = 2,  ///< slow at both ends
    OUT_IN = 3,  ///< fast at both ends
};

/// The eased weight for progress t (clamped to 0..1); 0 at t = 0 and 1 at t = 1 for every curve.
[[nodiscard]] double ease_weight(TransitionType trans, EaseType ease, double t);

/// Interpolates between two values of the same kind: FLOAT, INT (rounded to the nearest integer), Vector2,
/// Vector3, Color (component-wise) and Quaternion (slerp along the shorter arc). INT mixed with FLOAT gives
/// FLOAT. Other or mismatched types jump: `from` below weight 1, `to` at weight 1.
[[nodiscard]] Variant interpolate_variant(const Variant& from, const Variant& to, double weight);

/// True when interpolate_variant blends the two values instead of jumping.
[[nodiscard]] bool can_interpolate(const Variant& from, const Variant& to);

/// One step of a tween: a property or method interpolation, a callback or an interval.
/// Returned by the Tween's builder methods so the step can be tuned: `.set_trans(...).set_delay(...)`.
class TweenStep
{
public:
    /// Waits this long (seconds) after the step's group starts before the step begins.
    TweenStep& set_delay(double delay_s);
    TweenStep& set_trans(TransitionType trans);
    TweenStep& set_ease(EaseType ease);

private:
    friend class Tween;

    enum class Kind
    {
        PROPERTY,
        METHOD,
        CALLBACK,
        INTERVAL,
    };

    /// Moves the step to `group_elapsed` seconds after its group began; true once it has ended.
    bool _advance(double group_elapsed);
    [[nodiscard]] double _end_time() const { return _delay_s + _duration_s; }

    Kind _kind = Kind::INTERVAL;
    double _delay_s = 0.0;
    double _duration_s = 0.0;
    TransitionType _trans = TransitionType::LINEAR;
    EaseType _ease = EaseType::IN_OUT;
    std::function<void(const Variant&)> _setter;
    std::function<Variant()> _getter;  ///< reads the start value when the step begins (property steps)
    std::function<void(double)> _number_setter;
    std::function<void()> _callback;
    Variant _from;
    Variant _to;
    double _number_from = 0.0;
    double _number_to = 0.0;
    bool _started = false;
    bool _finished = false;
};

/// A sequence of steps run one after the other (steps joined with parallel() run together), stepped in the
/// tree's TIMERS stage after the timers. Created by create_tween(owner); owned by the tree's TweenRunner.
///
/// Lifetime: the tween is destroyed in the TIMERS stage after it finished, was killed, or its owner node was
/// freed. A freed owner stops the tween silently: no step function is called again and `finished` is not
/// emitted. Keep an ObjectRef<Tween> to look at a tween in later frames; the reference returned by the
/// builder methods is only good until then.
class Tween : public Object
{
public:
    /// Steps one tween advances per frame at most; a tween whose steps keep appending steps goes on in the
    /// next frame instead of stalling this one (one warning per tween).
    static constexpr int MAX_STEPS_PER_FRAME = 10'000;

    /// Emitted once, in the TIMERS stage, when the last step has ended (not when killed or when the owner
    /// died).
    Signal<> finished;

    ~Tween() override;

    /// Interpolates from `from` to `to` over duration_s seconds, handing each value to `setter`.
    TweenStep& tween_property(std::function<void(const Variant&)> setter, Variant from, Variant to,
                              double duration_s);
    /// Like the other form, but the start value is read from `getter` when the step begins.
    TweenStep& tween_property(std::function<Variant()> getter, std::function<void(const Variant&)> setter,
                              Variant to, double duration_s);
    /// Calls `fn` with a number going from `from` to `to` over duration_s seconds.
    TweenStep& tween_method(std::function<void(double)> fn, double from, double to, double duration_s);
    /// Calls `fn` with values interpolated like tween_property.
    TweenStep& tween_variant_method(std::function<void(const Variant&)> fn, Variant from, Variant to,
                                    double duration_s);
    /// Calls `fn` once when the step is reached (after its delay).
    TweenStep& tween_callback(std::function<void()> fn);
    /// Waits duration_s seconds.
    TweenStep& tween_interval(double duration_s);

    /// The next step added runs together with the previous one (their group ends when both have ended).
    Tween& parallel();
    /// When on, every step added afterwards runs together with the previous one.
    Tween& set_parallel(bool parallel = true);
    /// Default curve for steps added afterwards (LINEAR and IN_OUT unless set).
    Tween& set_trans(TransitionType trans);
    Tween& set_ease(EaseType ease);

    /// Stops the tween for good: no further step is called, `finished` is not emitted.
    void kill();
    /// True until the tween has finished, was killed or its owner was freed.
    [[nodiscard]] bool is_running() const;
    /// The node the tween belongs to (null once freed).
    [[nodiscard]] Node* owner() const { return _owner.get(); }

private:
    friend class TweenRunner;

    explicit Tween(Node& owner);

    TweenStep& _add_step(std::unique_ptr<TweenStep> step);
    /// Advances by delta seconds; returns true when the tween is over (finished, killed or orphaned).
    bool _step(double delta);

    NodeRef _owner;
    std::vector<std::vector<std::unique_ptr<TweenStep>>> _groups;
    size_t _group_index = 0;
    double _group_elapsed_s = 0.0;
    TransitionType _default_trans = TransitionType::LINEAR;
    EaseType _default_ease = EaseType::IN_OUT;
    bool _parallel_next = false;
    bool _parallel_all = false;
    bool _killed = false;
    bool _cap_warned = false;
    bool _finished = false;
};

/// The per-tree owner of all tweens; a SceneTree extension that hooks itself into the TIMERS stage.
class TweenRunner : public TreeExtension
{
public:
    explicit TweenRunner(SceneTree& tree);
    ~TweenRunner() override;

    /// A new, empty tween for owner (which must be inside this runner's tree). A tween created before the
    /// frame's TIMERS stage gets that stage's delta; one created during it (by a step or `finished`) starts
    /// counting in the next frame.
    Tween& create(Node& owner);
    /// Tweens alive (running, or over but not yet removed).
    [[nodiscard]] size_t tween_count() const { return _tweens.size(); }

private:
    void _step(double delta);

    std::vector<std::unique_ptr<Tween>> _tweens;
    bool _stepping = false;
};

/// Creates a tween owned by `owner`, which must be inside a tree. Returns null (after a failed VT_ASSERT)
/// when it is not.
Tween* create_tween(Node& owner);

}  // namespace engine
