// Tweens: easing curves, value interpolation, step sequencing and the per-tree runner.
#include "engine/core/tween.h"

#include "engine/core/assert.h"
#include "engine/core/log.h"
#include "engine/core/node.h"
#include "engine/math/math_funcs.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace engine {

namespace {

// Time sums of frame deltas miss exact ends by rounding (0.1 * 3 != 0.3); a step this close counts as ended.
constexpr double TIME_EPSILON_S = 1e-9;

// At t = 1/2.75 the first arc gives 7.5625 / 7.5625 = 1. The second touches 1 again at 2/2.75,
// where 7.5625 * (0.5/2.75)^2 is 0.25 and 0.75 is added. The offsets 0.75, 0.9375 and 0.984375 are
// the low points of the later arcs.
double bounce_out(double t)
{
    // Four parabolic arcs of shrinking height; the constants make the arcs meet at 1.
    constexpr double SCALE = 7.5625;
    constexpr double SPAN = 2.75;
    if (t < 1.0 / SPAN)
    {
        return SCALE * t * t;
    }
    if (t < 2.0 / SPAN)
    {
        t -= 1.5 / SPAN;
        return SCALE * t * t + 0.75;
    }
    if (t < 2.5 / SPAN)
    {
        t -= 2.25 / SPAN;
        return SCALE * t * t + 0.9375;
    }
    t -= 2.625 / SPAN;
    return SCALE * t * t + 0.984375;
}

// The IN form of each curve; the other ease types are built from it.
double ease_in(TransitionType trans, double t)
{
    switch (trans)
    {
    case TransitionType::LINEAR:
        return t;
    case TransitionType::SINE:
        return 1.0 - std::cos(t * PI * 0.5);
    case TransitionType::QUAD:
        return t * t;
    case TransitionType::BOUNCE:
        // The bounce is defined in its OUT form, so IN is its mirror image. ease_out mirrors it
        // back and yields bounce_out(t) again.
        return 1.0 - bounce_out(1.0 - t);
    }
    return t;
}

// Mirrors the IN curve in time and value: QUAD at 0.25 gives 1 - 0.75 * 0.75 = 0.4375.
double ease_out(TransitionType trans, double t)
{
    return 1.0 - ease_in(trans, 1.0 - t);
}

Color lerp_color(const Color& a, const Color& b, double w)
{
    return {lerp(a.r, b.r, w), lerp(a.g, b.g, w), lerp(a.b, b.b, w), lerp(a.a, b.a, w)};
}

}  // namespace

// Clamps t first, so a step that starts a rounding error before zero still gets a valid weight.
double ease_weight(TransitionType trans, EaseType ease, double t)
{
    t = clamp(t, 0.0, 1.0);
    switch (ease)
    {
    case EaseType::IN:
        return ease_in(trans, t);
    case EaseType::OUT:
        return ease_out(trans, t);
    case EaseType::IN_OUT:
        // Each half runs a full curve at double speed and half height, and both meet at 0.5. QUAD
        // gives 0.5 * 0.25 = 0.125 at t = 0.25 and 0.5 + 0.5 * 0.75 = 0.875 at t = 0.75.
        return t < 0.5 ? 0.5 * ease_in(trans, 2.0 * t) : 0.5 + 0.5 * ease_out(trans, 2.0 * t - 1.0);
    case EaseType::OUT_IN:
        return t < 0.5 ? 0.5 * ease_out(trans, 2.0 * t) : 0.5 + 0.5 * ease_in(trans, 2.0 * t - 1.0);
    }
    return t;
}

// INT and FLOAT mix freely; other types must match exactly. Integer vectors, strings and the rest
// are refused, and such values jump at the end instead of blending.
bool can_interpolate(const Variant& from, const Variant& to)
{
    if (from.is_number() && to.is_number())
    {
        return true;
    }
    if (from.type() != to.type())
    {
        return false;
    }
    switch (from.type())
    {
    case Variant::Type::VECTOR2:
    case Variant::Type::VECTOR3:
    case Variant::Type::COLOR:
    case Variant::Type::QUATERNION:
        return true;
    default:
        return false;
    }
}

// For a pair that cannot be blended, from holds until the weight reaches 1. Two INTs stay an INT,
// while a mixed pair gives a real number.
Variant interpolate_variant(const Variant& from, const Variant& to, double weight)
{
    if (!can_interpolate(from, to))
    {
        return weight >= 1.0 ? to : from;
    }
    if (from.type() == Variant::Type::INT && to.type() == Variant::Type::INT)
    {
        const double v = lerp(static_cast<double>(*from.get_if<int64_t>()),
                              static_cast<double>(*to.get_if<int64_t>()), weight);
        // Rounds to nearest with halves away from zero: halfway from 0 to 5 is 2.5 and becomes 3.
        // Truncation would lag behind the curve.
        return static_cast<int64_t>(std::llround(v));
    }
    if (from.is_number())
    {
        return lerp(from.as_float(), to.as_float(), weight);
    }
    switch (from.type())
    {
    case Variant::Type::VECTOR2:
        return from.get_if<Vector2>()->lerp(*to.get_if<Vector2>(), weight);
    case Variant::Type::VECTOR3:
        return from.get_if<Vector3>()->lerp(*to.get_if<Vector3>(), weight);
    case Variant::Type::COLOR:
        return lerp_color(*from.get_if<Color>(), *to.get_if<Color>(), weight);
    case Variant::Type::QUATERNION:
        return from.get_if<Quaternion>()->slerp(*to.get_if<Quaternion>(), weight);
    default:
        return weight >= 1.0 ? to : from;
    }
}

// --- TweenStep ---

TweenStep& TweenStep::set_delay(double delay_s)
{
    // Also turns NaN into 0, since std::max returns its first argument when the comparison is
    // false. The delay counts from the start of the step's group.
    _delay_s = std::max(0.0, delay_s);
    return *this;
}

TweenStep& TweenStep::set_trans(TransitionType trans)
{
    _trans = trans;
    return *this;
}

TweenStep& TweenStep::set_ease(EaseType ease)
{
    _ease = ease;
    return *this;
}

// Takes the time since the group began, not a frame delta, so the result does not build up
// rounding of its own. Returns true once the step is over, and further calls then do nothing.
// While the delay runs, neither getter nor setter is called.
bool TweenStep::_advance(double group_elapsed)
{
    if (_finished)
    {
        return true;
    }
    const double local = group_elapsed - _delay_s;
    if (local < -TIME_EPSILON_S)
    {
        return false;
    }
    if (!_started)
    {
        _started = true;
        if (_getter)
        {
            // The getter is read once, when the delay is over, so the step starts from whatever
            // value earlier steps left behind. Its type is unknown before that, which is why the
            // check sits here.
            _from = _getter();
            if (!can_interpolate(_from, _to))
            {
                log_warning("Tween: Start- und Zielwert lassen sich nicht interpolieren (" +
                            std::string(Variant::type_name(_from.type())) + " nach " +
                            std::string(Variant::type_name(_to.type())) + "), der Wert springt am Ende");
            }
        }
    }
    const bool at_end = local >= _duration_s - TIME_EPSILON_S;
    switch (_kind)
    {
    case Kind::CALLBACK:
        // Marked finished before the call, so code running inside the callback already finds the
        // step done and cannot trigger it a second time.
        _finished = true;
        _callback();
        return true;
    case Kind::INTERVAL:
        _finished = at_end;
        return _finished;
    case Kind::PROPERTY:
    case Kind::METHOD:
        break;
    }
    // The end value is handed over exactly, not through the curve, so the last call lands on `to`.
    _finished = at_end;
    // A zero duration never reaches the division: local is then already past the end and at_end is
    // true.
    const double weight = at_end ? 1.0 : ease_weight(_trans, _ease, local / _duration_s);
    // Selected by which setter is filled, not by _kind, because tween_variant_method makes METHOD
    // steps that use _setter.
    if (_number_setter)
    {
        _number_setter(at_end ? _number_to : lerp(_number_from, _number_to, weight));
    }
    else
    {
        _setter(at_end ? _to : interpolate_variant(_from, _to, weight));
    }
    return _finished;
}

// --- Tween ---

Tween::Tween(Node& owner)
    : _owner(&owner)
{
}

Tween::~Tween() = default;

// Copies the tween's current defaults into the step, so a later change of them leaves it alone,
// while the returned reference can still override them. The reference stays valid as groups grow,
// since each step has its own heap allocation.
TweenStep& Tween::_add_step(std::unique_ptr<TweenStep> step)
{
    step->_trans = _default_trans;
    step->_ease = _default_ease;
    // Joining needs a group that is not yet behind the running position. Otherwise the step would
    // land in a group that _step has already left and would not run.
    const bool join = (_parallel_next || _parallel_all) && !_groups.empty() && _group_index < _groups.size();
    // Cleared even when no join happened, so parallel() affects exactly one added step.
    _parallel_next = false;
    TweenStep& ref = *step;
    if (join)
    {
        _groups.back().push_back(std::move(step));
    }
    else
    {
        _groups.emplace_back();
        _groups.back().push_back(std::move(step));
    }
    return ref;
}

// Both values are known here, so a mismatch is reported at once rather than when the step starts.
// The step is added all the same.
TweenStep& Tween::tween_property(std::function<void(const Variant&)> setter, Variant from, Variant to,
                                 double duration_s)
{
    VT_ASSERT(setter, "tween_property needs a setter");
    if (!can_interpolate(from, to))
    {
        log_warning("Tween: Start- und Zielwert lassen sich nicht interpolieren (" +
                    std::string(Variant::type_name(from.type())) + " nach " +
                    std::string(Variant::type_name(to.type())) + "), der Wert springt am Ende");
    }
    auto step = std::make_unique<TweenStep>();
    step->_kind = TweenStep::Kind::PROPERTY;
    // Calling an empty std::function throws, so a do-nothing setter stands in should execution
    // continue past the assert.
    step->_setter = setter ? std::move(setter) : [](const Variant&) {
    };
    step->_from = std::move(from);
    step->_to = std::move(to);
    step->_duration_s = std::max(0.0, duration_s);
    return _add_step(std::move(step));
}

// Leaves _from unset; _advance fills it from the getter when the step starts and checks the types
// then.
TweenStep& Tween::tween_property(std::function<Variant()> getter, std::function<void(const Variant&)> setter,
                                 Variant to, double duration_s)
{
    VT_ASSERT(getter && setter, "tween_property needs a getter and a setter");
    auto step = std::make_unique<TweenStep>();
    step->_kind = TweenStep::Kind::PROPERTY;
    step->_getter = getter ? std::move(getter) : [] {
        return Variant();
    };
    step->_setter = setter ? std::move(setter) : [](const Variant&) {
    };
    step->_to = std::move(to);
    step->_duration_s = std::max(0.0, duration_s);
    return _add_step(std::move(step));
}

TweenStep& Tween::tween_method(std::function<void(double)> fn, double from, double to, double duration_s)
{
    VT_ASSERT(fn, "tween_method needs a function");
    auto step = std::make_unique<TweenStep>();
    step->_kind = TweenStep::Kind::METHOD;
    step->_number_setter = fn ? std::move(fn) : [](double) {
    };
    step->_number_from = from;
    step->_number_to = to;
    step->_duration_s = std::max(0.0, duration_s);
    return _add_step(std::move(step));
}

TweenStep& Tween::tween_variant_method(std::function<void(const Variant&)> fn, Variant from, Variant to,
                                       double duration_s)
{
    TweenStep& step = tween_property(std::move(fn), std::move(from), std::move(to), duration_s);
    // Changed after the step was added, which has no effect on how it runs: _advance handles
    // PROPERTY and METHOD alike.
    step._kind = TweenStep::Kind::METHOD;
    return step;
}

TweenStep& Tween::tween_callback(std::function<void()> fn)
{
    VT_ASSERT(fn, "tween_callback needs a function");
    auto step = std::make_unique<TweenStep>();
    step->_kind = TweenStep::Kind::CALLBACK;
    step->_callback = fn ? std::move(fn) : [] {
    };
    return _add_step(std::move(step));
}

// Touches no value and only keeps its group open. Joined to other steps, it sets a minimum length
// for the group.
TweenStep& Tween::tween_interval(double duration_s)
{
    auto step = std::make_unique<TweenStep>();
    step->_kind = TweenStep::Kind::INTERVAL;
    step->_duration_s = std::max(0.0, duration_s);
    return _add_step(std::move(step));
}

Tween& Tween::parallel()
{
    _parallel_next = true;
    return *this;
}

Tween& Tween::set_parallel(bool parallel)
{
    _parallel_all = parallel;
    return *this;
}

Tween& Tween::set_trans(TransitionType trans)
{
    _default_trans = trans;
    return *this;
}

Tween& Tween::set_ease(EaseType ease)
{
    _default_ease = ease;
    return *this;
}

// Only sets a flag, so a step may call it on its own tween. _step sees the flag, returns true
// without emitting finished, and the runner then destroys the tween.
void Tween::kill()
{
    _killed = true;
}

bool Tween::is_running() const
{
    return !_killed && !_finished && _owner.get() != nullptr;
}

// Returns true when the runner should drop the tween. One call may pass through several groups,
// each given the time left over from the one before. A tween without steps ends on its first call.
bool Tween::_step(double delta)
{
    double carry = delta;
    int advanced = 0;
    while (_group_index < _groups.size())
    {
        // Re-checked before every group: a step may kill the tween or free the owner outright.
        if (_killed || _owner.get() == nullptr)
        {
            return true;
        }
        _group_elapsed_s += carry;
        bool group_done = true;
        double group_end = 0.0;
        // Index loop: a step may add steps to this tween (to a later group or, with parallel, this one).
        for (size_t i = 0; i < _groups[_group_index].size(); ++i)
        {
            if (_killed || _owner.get() == nullptr)
            {
                return true;
            }
            // A step that keeps appending steps would otherwise run without end inside this frame; the rest
            // waits for the next frame (finished steps are passed over then).
            if (++advanced > MAX_STEPS_PER_FRAME)
            {
                if (!_cap_warned)
                {
                    _cap_warned = true;
                    log_warning("Tween: mehr als " + std::to_string(MAX_STEPS_PER_FRAME) +
                                " Schritte in einem Bild, der Rest folgt im nächsten Bild");
                }
                return false;
            }
            // Refers to the step itself, not to its slot, so it stays valid when the step's own
            // callback adds steps and the vectors reallocate.
            TweenStep& step = *_groups[_group_index][i];
            // _advance must stand left of the &&. The other way round, one unfinished step would
            // keep the steps after it in the group from advancing.
            group_done = step._advance(_group_elapsed_s) && group_done;
            group_end = std::max(group_end, step._end_time());
        }
        if (!group_done)
        {
            // The last step may have killed the tween or freed its owner; checking here drops it
            // in this frame rather than the next.
            return _killed || _owner.get() == nullptr;
        }
        // The time past the group's end belongs to the next group, so sequences do not drift per frame.
        carry = std::max(0.0, _group_elapsed_s - group_end);
        // With a group of 0.25 s and frames of 0.1 s, the third frame reaches 0.3 s, and the next
        // group begins 0.05 s in.
        _group_elapsed_s = 0.0;
        ++_group_index;
    }
    if (_killed || _owner.get() == nullptr)
    {
        return true;
    }
    // Set before the signal, so handlers already see is_running() as false.
    _finished = true;
    finished.emit();
    return true;
}

// --- TweenRunner ---

TweenRunner::TweenRunner(SceneTree& tree)
{
    // The hook lives as long as the tree; the tree destroys its extensions only after its last frame.
    tree.add_frame_hook(FrameStage::TIMERS, [this](double delta) { _step(delta); });
}

TweenRunner::~TweenRunner() = default;

// The runner keeps ownership. The reference survives growth of _tweens, but ends when the runner
// destroys the tween after it is over.
Tween& TweenRunner::create(Node& owner)
{
    _tweens.push_back(std::unique_ptr<Tween>(new Tween(owner)));
    return *_tweens.back();
}

void TweenRunner::_step(double delta)
{
    // Ignores a nested call from inside a step, which would otherwise move entries of _tweens
    // while the outer pass still indexes them.
    if (_stepping)
    {
        return;
    }
    _stepping = true;
    // Only the tweens present when the stage began; ones created by a step start next frame.
    const size_t count = _tweens.size();
    std::vector<bool> over(count, false);
    for (size_t i = 0; i < count; ++i)
    {
        over[i] = _tweens[i]->_step(delta);
    }
    // Destroy after the pass: a step's callback may still hold a reference to a tween that just ended.
    std::vector<std::unique_ptr<Tween>> ended;
    size_t kept = 0;
    for (size_t i = 0; i < _tweens.size(); ++i)
    {
        if (i < count && over[i])
        {
            ended.push_back(std::move(_tweens[i]));
        }
        else
        {
            // Closes the gaps in place and keeps the order. Tweens created during the pass have an
            // index of count or more and are kept. While nothing has been removed, this is a
            // self-move, which leaves a unique_ptr unchanged.
            _tweens[kept++] = std::move(_tweens[i]);
        }
    }
    _tweens.resize(kept);
    // Reset before the ended tweens are destroyed, so destructors of objects captured in their
    // functions meet a complete list and an idle runner.
    _stepping = false;
    ended.clear();
}

// Returns null for an owner outside a tree if execution continues past the assert, so callers must
// check. The tween belongs to the tree's runner and must not be deleted by the caller.
Tween* create_tween(Node& owner)
{
    SceneTree* tree = owner.get_tree();
    VT_ASSERT(tree != nullptr, "create_tween needs an owner inside a tree");
    if (tree == nullptr)
    {
        return nullptr;
    }
    return &tree->extension<TweenRunner>().create(owner);
}

}  // namespace engine
