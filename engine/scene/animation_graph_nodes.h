// The parts of an animation graph: clip, time scale, blend tree, 1D blend space and state machine.
#pragma once

#include "engine/scene/animation_mixer.h"

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// What an evaluation step gives every part: the clips and the mixer to sample them with.
struct AnimationGraphContext
{
    const AnimationLibrary& library;
    PoseMixer& mixer;
};

/// A part of an animation graph. Each part owns its run-time state (clip times, the current state), so a
/// part belongs to one graph at a time. Parts hold their children by std::shared_ptr.
class AnimationGraphNode
{
public:
    static constexpr double NO_END = std::numeric_limits<double>::infinity();

    virtual ~AnimationGraphNode() = default;

    /// Advances by `delta` seconds and writes this part's pose into `pose` (which arrives reset to the base).
    /// Returns the seconds left until the part's end; NO_END for looping content.
    virtual double process(AnimationGraphContext& context, double delta, AnimationPose& pose) = 0;
    /// Starts the part's time from 0 again (called when a state is entered).
    virtual void restart() {}
    /// The child part with this name, for parameter paths; null when there is none.
    [[nodiscard]] virtual AnimationGraphNode* child(std::string_view name) const
    {
        (void)name;
        return nullptr;
    }
    /// Sets a named parameter ("blend_position", "scale"); false when this part has no such parameter.
    virtual bool set_parameter(std::string_view name, double value)
    {
        (void)name;
        (void)value;
        return false;
    }
    [[nodiscard]] virtual std::optional<double> get_parameter(std::string_view name) const
    {
        (void)name;
        return std::nullopt;
    }
};

using AnimationGraphNodeRef = std::shared_ptr<AnimationGraphNode>;

/// Plays one clip of the graph's library by name; loops when the clip loops, otherwise holds its end.
class ClipGraphNode : public AnimationGraphNode
{
public:
    explicit ClipGraphNode(std::string clip)
        : _clip(std::move(clip))
    {
    }

    [[nodiscard]] const std::string& clip() const { return _clip; }
    /// Seconds into the clip.
    [[nodiscard]] double time() const { return _time; }
    double process(AnimationGraphContext& context, double delta, AnimationPose& pose) override;
    void restart() override { _time = 0.0; }

private:
    std::string _clip;
    double _time = 0.0;
};

/// Scales the time of its input by the parameter "scale" (1.0 at first).
class TimeScaleGraphNode : public AnimationGraphNode
{
public:
    void set_input(AnimationGraphNodeRef input) { _input = std::move(input); }
    [[nodiscard]] double scale() const { return _scale; }
    double process(AnimationGraphContext& context, double delta, AnimationPose& pose) override;
    void restart() override;
    bool set_parameter(std::string_view name, double value) override;
    [[nodiscard]] std::optional<double> get_parameter(std::string_view name) const override;

private:
    AnimationGraphNodeRef _input;
    double _scale = 1.0;
};

/// Named parts wired together, with one part feeding the output. Only the time-scale part has an input
/// here, so `connect(to, from)` sets the input of the part `to` (a TimeScaleGraphNode).
class BlendTreeGraphNode : public AnimationGraphNode
{
public:
    /// Adds or replaces a named part.
    void add_node(std::string_view name, AnimationGraphNodeRef node);
    [[nodiscard]] AnimationGraphNode* child(std::string_view name) const override;
    /// Sets `to`'s input to `from`; false when either is missing or `to` takes no input.
    bool connect(std::string_view to, std::string_view from);
    /// The part whose pose is the tree's output; false when it is missing.
    bool connect_output(std::string_view from);
    double process(AnimationGraphContext& context, double delta, AnimationPose& pose) override;
    void restart() override;

private:
    [[nodiscard]] AnimationGraphNodeRef _find(std::string_view name) const;

    std::vector<std::pair<std::string, AnimationGraphNodeRef>> _nodes;
    AnimationGraphNodeRef _output;
};

/// Points on one axis, each a part; the parameter "blend_position" picks the two neighbouring points and
/// blends them linearly (outside the points, the nearest point alone).
///
/// Synchronised (`set_sync(true)`): every point advances its time each step, weighted or not, so a point that
/// gains weight continues in phase instead of starting from a frozen frame. Not synchronised: only points
/// with weight advance.
class BlendSpace1DGraphNode : public AnimationGraphNode
{
public:
    /// Adds a point; points are kept sorted by position (equal positions in order of adding).
    void add_point(std::string_view name, AnimationGraphNodeRef node, double position);
    [[nodiscard]] int point_count() const { return static_cast<int>(_points.size()); }
    [[nodiscard]] std::string point_name(int index) const;
    [[nodiscard]] double point_position(int index) const;
    [[nodiscard]] AnimationGraphNode* child(std::string_view name) const override;

    void set_range(double min_space, double max_space);
    [[nodiscard]] double min_space() const { return _min; }
    [[nodiscard]] double max_space() const { return _max; }
    void set_sync(bool sync) { _sync = sync; }
    [[nodiscard]] bool sync() const { return _sync; }
    [[nodiscard]] double blend_position() const { return _blend; }
    /// The weight of each point at the current blend position (they sum to 1).
    [[nodiscard]] std::vector<double> weights() const;

    double process(AnimationGraphContext& context, double delta, AnimationPose& pose) override;
    void restart() override;
    bool set_parameter(std::string_view name, double value) override;
    [[nodiscard]] std::optional<double> get_parameter(std::string_view name) const override;

private:
    struct Point
    {
        std::string name;
        AnimationGraphNodeRef node;
        double position = 0.0;
    };
    std::vector<Point> _points;
    double _min = -1.0;
    double _max = 1.0;
    double _blend = 0.0;
    bool _sync = false;
    AnimationPose _scratch;
};

/// How a transition of a state machine is taken.
enum class TransitionAdvance
{
    ON_REQUEST = 0,  ///< only when a travel request goes along it
    AUTO = 1,        ///< by itself, once the machine stands in the source state (see TransitionSwitch)
};

enum class TransitionSwitch
{
    IMMEDIATE = 0,  ///< an automatic transition starts as soon as the source is entered and faded in
    AT_END = 1,     ///< it starts when the source's time left reaches the cross-fade time
};

/// One directed transition; shared, so callers can keep one aside and add it again later.
struct StateTransition
{
    double xfade_s = 0.0;
    TransitionAdvance advance = TransitionAdvance::ON_REQUEST;
    TransitionSwitch switch_mode = TransitionSwitch::IMMEDIATE;
};

using StateTransitionRef = std::shared_ptr<StateTransition>;

/// Named states, each a part, joined by directed transitions.
///
/// `start(state)` jumps to a state. `travel(state)` plans the shortest way along transitions (of either kind)
/// and takes it one transition at a time, each after the previous cross-fade ended; `travel_path()` lists the
/// states still ahead. When no travel is pending and no fade runs, the first automatic transition of the
/// current state whose moment has come is taken.
///
/// The current state switches at the start of a transition: from then on `current_state()` names the
/// target, whose part restarts from 0, while the pose fades from the old state (which keeps advancing) to
/// the new one over the cross-fade time.
///
/// Transitions may be added and removed at any time; a travel whose next step was removed re-plans from the
/// current state, and ends when the target became unreachable.
class StateMachineGraphNode : public AnimationGraphNode
{
public:
    /// Adds or replaces a state.
    void add_state(std::string_view name, AnimationGraphNodeRef node);
    [[nodiscard]] bool has_state(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> state_names() const;
    [[nodiscard]] AnimationGraphNode* child(std::string_view name) const override;

    /// Adds the transition `from` -> `to` (replacing one between the same states). False when a state is
    /// missing, `from` equals `to`, or `transition` is null.
    bool add_transition(std::string_view from, std::string_view to, StateTransitionRef transition);
    bool remove_transition(std::string_view from, std::string_view to);
    [[nodiscard]] bool has_transition(std::string_view from, std::string_view to) const;
    [[nodiscard]] StateTransitionRef get_transition(std::string_view from, std::string_view to) const;

    /// Jumps to `state` (no fade) and clears any travel. False for an unknown state.
    bool start(std::string_view state);
    /// Plans a travel to `state`. False (and the travel is dropped) when the state is unknown or no path
    /// leads there; true, with an empty path, when it is the current state.
    bool travel(std::string_view state);
    [[nodiscard]] const std::vector<std::string>& travel_path() const { return _path; }
    [[nodiscard]] const std::string& current_state() const { return _current; }
    /// The state being faded out of, "" when no fade runs.
    [[nodiscard]] const std::string& fading_from() const { return _from; }
    /// 0 to 1: how far the running cross-fade has come (1 when none runs).
    [[nodiscard]] double fade_weight() const;
    [[nodiscard]] bool is_started() const { return !_current.empty(); }

    double process(AnimationGraphContext& context, double delta, AnimationPose& pose) override;

private:
    struct State
    {
        std::string name;
        AnimationGraphNodeRef node;
    };
    struct Edge
    {
        std::string from;
        std::string to;
        StateTransitionRef transition;
    };

    [[nodiscard]] const State* _state(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> _shortest_path(std::string_view from, std::string_view to) const;
    void _begin(const std::string& to, const StateTransition& transition);

    std::vector<State> _states;
    std::vector<Edge> _edges;
    std::string _current;
    std::string _from;
    std::vector<std::string> _path;
    double _fade_s = 0.0;
    double _fade_elapsed_s = 0.0;
    double _current_left_s = NO_END;
    AnimationPose _scratch;
    /// Frame times summed in floating point land a hair off the clip's end.
    static constexpr double TIME_EPSILON_S = 1e-9;
};

}  // namespace engine
