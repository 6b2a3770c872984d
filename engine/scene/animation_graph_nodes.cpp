// Animation graph parts: clip sampling, time scaling, blend trees, 1D blend spaces and state machines.
#include "engine/scene/animation_graph_nodes.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <unordered_map>

namespace engine {

// --- ClipGraphNode ---

double ClipGraphNode::process(AnimationGraphContext& context, double delta, AnimationPose& pose)
{
    const AnimationClip* clip = context.library.find(_clip);
    if (clip == nullptr)
    {
        // A missing clip leaves the pose as it arrived and counts as already ended.
        return 0.0;
    }
    // Clamping holds a non-looping clip at its last frame: with length 2.0, time 1.9 and delta
    // 0.25 it stops at 2.0 and reports 0 left. The lower bound matters when a negative scale above
    // runs time backwards.
    _time = clip->loop() ? clip->wrap_time(_time + delta) : std::clamp(_time + delta, 0.0, clip->length());
    context.mixer.sample(*clip, _time, pose);
    return clip->loop() ? NO_END : clip->length() - _time;
}

// --- TimeScaleGraphNode ---

double TimeScaleGraphNode::process(AnimationGraphContext& context, double delta, AnimationPose& pose)
{
    if (_input == nullptr)
    {
        return 0.0;
    }
    // The input sees scaled time and its answer is converted back: at scale 2, 1.5 input seconds
    // left are 0.75 seconds for the caller. An endless input stays endless, since infinity divided
    // by a positive scale is still infinity.
    const double left = _input->process(context, delta * _scale, pose);
    // Time left is in input seconds; at a scale of 0 the end never comes.
    return _scale > 0.0 ? left / _scale : NO_END;
}

void TimeScaleGraphNode::restart()
{
    if (_input != nullptr)
    {
        _input->restart();
    }
}

bool TimeScaleGraphNode::set_parameter(std::string_view name, double value)
{
    // A NaN or infinite scale would pass through delta * _scale into the clip times below, so it
    // is refused and the old scale stays.
    if (name != "scale" || !std::isfinite(value))
    {
        return false;
    }
    _scale = value;
    return true;
}

std::optional<double> TimeScaleGraphNode::get_parameter(std::string_view name) const
{
    return name == "scale" ? std::optional<double>(_scale) : std::nullopt;
}

// --- BlendTreeGraphNode ---

void BlendTreeGraphNode::add_node(std::string_view name, AnimationGraphNodeRef node)
{
    // Replacing in place keeps names unique, which the first-match lookup in _find relies on.
    for (auto& [n, existing] : _nodes)
    {
        if (n == name)
        {
            existing = std::move(node);
            return;
        }
    }
    _nodes.emplace_back(std::string(name), std::move(node));
}

AnimationGraphNodeRef BlendTreeGraphNode::_find(std::string_view name) const
{
    for (const auto& [n, node] : _nodes)
    {
        if (n == name)
        {
            return node;
        }
    }
    return nullptr;
}

AnimationGraphNode* BlendTreeGraphNode::child(std::string_view name) const
{
    return _find(name).get();
}

bool BlendTreeGraphNode::connect(std::string_view to, std::string_view from)
{
    // Wiring copies the pointers found at this moment, so both parts must be added before they are
    // connected. The cast leaves target null for a missing name as well as for a part of another
    // type. A part may not feed itself, because process would then call itself without end.
    auto* target = dynamic_cast<TimeScaleGraphNode*>(_find(to).get());
    AnimationGraphNodeRef source = _find(from);
    if (target == nullptr || source == nullptr || source.get() == target)
    {
        return false;
    }
    target->set_input(std::move(source));
    return true;
}

bool BlendTreeGraphNode::connect_output(std::string_view from)
{
    AnimationGraphNodeRef source = _find(from);
    if (source == nullptr)
    {
        return false;
    }
    _output = std::move(source);
    return true;
}

double BlendTreeGraphNode::process(AnimationGraphContext& context, double delta, AnimationPose& pose)
{
    // Evaluation is pulled from the output: parts it does not reach through inputs neither advance
    // nor write. A tree without an output leaves the pose alone and reports its end.
    return _output != nullptr ? _output->process(context, delta, pose) : 0.0;
}

void BlendTreeGraphNode::restart()
{
    // All named parts go back, wired or not, so one that is connected later does not begin at an
    // old time.
    for (auto& entry : _nodes)
    {
        entry.second->restart();
    }
}

// --- BlendSpace1DGraphNode ---

void BlendSpace1DGraphNode::add_point(std::string_view name, AnimationGraphNodeRef node, double position)
{
    Point point{std::string(name), std::move(node), position};
    // upper_bound finds the first point beyond the position, so equal positions keep the order of
    // adding. weights() needs this sorting for its end checks and its search for neighbours.
    const auto it = std::upper_bound(_points.begin(), _points.end(), position,
                                     [](double p, const Point& other) { return p < other.position; });
    _points.insert(it, std::move(point));
}

std::string BlendSpace1DGraphNode::point_name(int index) const
{
    return index >= 0 && index < point_count() ? _points[static_cast<size_t>(index)].name : std::string();
}

double BlendSpace1DGraphNode::point_position(int index) const
{
    return index >= 0 && index < point_count() ? _points[static_cast<size_t>(index)].position : 0.0;
}

AnimationGraphNode* BlendSpace1DGraphNode::child(std::string_view name) const
{
    for (const Point& p : _points)
    {
        if (p.name == name)
        {
            return p.node.get();
        }
    }
    return nullptr;
}

void BlendSpace1DGraphNode::set_range(double min_space, double max_space)
{
    if (std::isfinite(min_space) && std::isfinite(max_space) && min_space < max_space)
    {
        _min = min_space;
        _max = max_space;
        // The stored position must stay inside the range. Moving from -1..1 to 0..10 with a
        // position of -0.5 lifts it to 0. An invalid range changes nothing.
        _blend = std::clamp(_blend, _min, _max);
    }
}

// Gives one entry per point in the order of _points, at most two of them above zero. For points at
// 0, 2 and 6 and a position of 3, t is (3 - 2) / (6 - 2) = 0.25, giving 0, 0.75 and 0.25. Without
// points the result is empty.
std::vector<double> BlendSpace1DGraphNode::weights() const
{
    std::vector<double> w(_points.size(), 0.0);
    if (_points.empty())
    {
        return w;
    }
    const double x = _blend;
    if (x <= _points.front().position)
    {
        w.front() = 1.0;
        return w;
    }
    if (x >= _points.back().position)
    {
        w.back() = 1.0;
        return w;
    }
    for (size_t i = 0; i + 1 < _points.size(); ++i)
    {
        const double a = _points[i].position;
        const double b = _points[i + 1].position;
        if (x >= a && x <= b)
        {
            // Points may share a position, and the test keeps such a pair from dividing by zero.
            const double t = b > a ? (x - a) / (b - a) : 0.0;
            w[i] = 1.0 - t;
            w[i + 1] = t;
            // A position exactly on an inner point matches the segments on both sides. Stopping at
            // the first one keeps the weights from being written twice.
            break;
        }
    }
    return w;
}

// Mixes the weighted points one after another. The first goes straight into pose, and later ones
// are sampled into _scratch and blended over it. The time left comes from the heaviest point,
// since the points may end at different times.
double BlendSpace1DGraphNode::process(AnimationGraphContext& context, double delta, AnimationPose& pose)
{
    const std::vector<double> w = weights();
    double accumulated = 0.0;
    double left = 0.0;
    double heaviest = -1.0;
    for (size_t i = 0; i < _points.size(); ++i)
    {
        const Point& p = _points[i];
        // A point without a part is skipped before its weight is added to accumulated, so its
        // neighbour takes the full pose instead of being mixed with nothing.
        if (p.node == nullptr || (w[i] <= 0.0 && !_sync))
        {
            continue;
        }
        double point_left = 0.0;
        // accumulated is still zero until a weighted point has been written, so this also holds
        // when synchronised zero-weight points came earlier.
        if (w[i] > 0.0 && accumulated == 0.0)
        {
            point_left = p.node->process(context, delta, pose);
        }
        else
        {
            // Zero-weight points of a synchronised space advance here and are sampled but not mixed in.
            context.mixer.reset_pose(_scratch);
            point_left = p.node->process(context, delta, _scratch);
            if (w[i] > 0.0)
            {
                // The share is relative to what pose already holds: after 0.75, a weight of 0.25
                // blends in by 0.25 / (0.75 + 0.25) = 0.25.
                PoseMixer::blend(pose, _scratch, w[i] / (accumulated + w[i]));
            }
        }
        // The strict comparison keeps the earlier point on a tie. Starting at -1 lets a
        // zero-weight point set a value too, which the first weighted point then replaces.
        if (w[i] > heaviest)
        {
            heaviest = w[i];
            left = point_left;
        }
        accumulated += std::max(w[i], 0.0);
    }
    return left;
}

void BlendSpace1DGraphNode::restart()
{
    for (Point& p : _points)
    {
        if (p.node != nullptr)
        {
            p.node->restart();
        }
    }
}

bool BlendSpace1DGraphNode::set_parameter(std::string_view name, double value)
{
    if (name != "blend_position" || !std::isfinite(value))
    {
        return false;
    }
    // The value is clamped to the range and not to the points. With the initial range of -1..1 a
    // request for 3.5 is stored as 1, so a wider range has to be set first.
    _blend = std::clamp(value, _min, _max);
    return true;
}

std::optional<double> BlendSpace1DGraphNode::get_parameter(std::string_view name) const
{
    return name == "blend_position" ? std::optional<double>(_blend) : std::nullopt;
}

// --- StateMachineGraphNode ---

void StateMachineGraphNode::add_state(std::string_view name, AnimationGraphNodeRef node)
{
    for (State& s : _states)
    {
        if (s.name == name)
        {
            s.node = std::move(node);
            return;
        }
    }
    _states.push_back({std::string(name), std::move(node)});
}

// The pointer leads into _states and is only good until a state is added, because growing the
// vector can move its elements.
const StateMachineGraphNode::State* StateMachineGraphNode::_state(std::string_view name) const
{
    for (const State& s : _states)
    {
        if (s.name == name)
        {
            return &s;
        }
    }
    return nullptr;
}

bool StateMachineGraphNode::has_state(std::string_view name) const
{
    return _state(name) != nullptr;
}

std::vector<std::string> StateMachineGraphNode::state_names() const
{
    std::vector<std::string> out;
    for (const State& s : _states)
    {
        out.push_back(s.name);
    }
    return out;
}

AnimationGraphNode* StateMachineGraphNode::child(std::string_view name) const
{
    const State* s = _state(name);
    return s != nullptr ? s->node.get() : nullptr;
}

bool StateMachineGraphNode::add_transition(std::string_view from, std::string_view to,
                                           StateTransitionRef transition)
{
    // Both states must exist already, so states are added before their transitions.
    if (transition == nullptr || from == to || !has_state(from) || !has_state(to))
    {
        return false;
    }
    for (Edge& e : _edges)
    {
        if (e.from == from && e.to == to)
        {
            // The replaced transition keeps its place in _edges. That order decides which
            // automatic transition wins and which of two equally short paths is used.
            e.transition = std::move(transition);
            return true;
        }
    }
    _edges.push_back({std::string(from), std::string(to), std::move(transition)});
    return true;
}

bool StateMachineGraphNode::remove_transition(std::string_view from, std::string_view to)
{
    const auto it = std::find_if(_edges.begin(), _edges.end(),
                                 [&](const Edge& e) { return e.from == from && e.to == to; });
    if (it == _edges.end())
    {
        return false;
    }
    // A fade already under way goes on, because _begin copied its duration into _fade_s.
    _edges.erase(it);
    return true;
}

bool StateMachineGraphNode::has_transition(std::string_view from, std::string_view to) const
{
    return get_transition(from, to) != nullptr;
}

StateTransitionRef StateMachineGraphNode::get_transition(std::string_view from, std::string_view to) const
{
    for (const Edge& e : _edges)
    {
        if (e.from == from && e.to == to)
        {
            // This is the stored object itself, so a change made through it affects the edge from
            // the next time it is read.
            return e.transition;
        }
    }
    return nullptr;
}

bool StateMachineGraphNode::start(std::string_view state)
{
    const State* s = _state(state);
    if (s == nullptr)
    {
        return false;
    }
    _current = s->name;
    // An empty _from means no fade, so a running fade is cut off here and the new state shows at
    // full weight on the next step.
    _from.clear();
    _path.clear();
    _fade_s = 0.0;
    _fade_elapsed_s = 0.0;
    _current_left_s = NO_END;
    if (s->node != nullptr)
    {
        s->node->restart();
    }
    return true;
}

// Returns the states after `from` up to and including `to`. With A -> B -> C, going from A to C
// gives B, C. The result is empty when there is no way, and also when both names are equal, so
// travel handles that case before calling.
std::vector<std::string> StateMachineGraphNode::_shortest_path(std::string_view from,
                                                               std::string_view to) const
{
    // Breadth-first over the transitions in the order they were added, so equal-length ways keep the
    // first-added one.
    std::unordered_map<std::string, std::string> came_from;
    std::deque<std::string> queue{std::string(from)};
    came_from.emplace(std::string(from), std::string());
    while (!queue.empty())
    {
        const std::string at = queue.front();
        queue.pop_front();
        if (at == to)
        {
            std::vector<std::string> path;
            // came_from leads backwards from the target, so the names are gathered in reverse and
            // turned round afterwards.
            for (std::string s = at; s != from; s = came_from[s])
            {
                path.push_back(s);
            }
            std::reverse(path.begin(), path.end());
            return path;
        }
        for (const Edge& e : _edges)
        {
            // A state is recorded when first reached, which keeps the shortest way to it and ends
            // the search even if transitions form a circle.
            if (e.from == at && !came_from.contains(e.to))
            {
                came_from.emplace(e.to, at);
                queue.push_back(e.to);
            }
        }
    }
    return {};
}

bool StateMachineGraphNode::travel(std::string_view state)
{
    if (!has_state(state))
    {
        _path.clear();
        return false;
    }
    if (_current.empty())
    {
        // With no current state there is nothing to plan from or fade out of, so the first travel
        // is a plain jump.
        return start(state);
    }
    if (_current == state)
    {
        _path.clear();
        return true;
    }
    // During a fade _current already names the state being faded in, so the new way starts there
    // and its first step waits for the fade to end.
    _path = _shortest_path(_current, state);
    return !_path.empty();
}

double StateMachineGraphNode::fade_weight() const
{
    // Testing the duration first avoids dividing by zero, and the upper limit covers a last frame
    // that overshoots the fade.
    return _from.empty() || _fade_s <= 0.0 ? 1.0 : std::min(_fade_elapsed_s / _fade_s, 1.0);
}

void StateMachineGraphNode::_begin(const std::string& to, const StateTransition& transition)
{
    const State* target = _state(to);
    if (target == nullptr)
    {
        return;
    }
    // _from must take the old name before _current is overwritten. Without a positive cross-fade
    // time it stays empty, which makes the switch a hard cut.
    _from = transition.xfade_s > 0.0 ? _current : std::string();
    _current = to;
    _fade_s = transition.xfade_s;
    _fade_elapsed_s = 0.0;
    // The old state's time left must not count for the new one, or an AT_END transition out of it
    // could be due at once. NO_END holds until the new part reports its own value.
    _current_left_s = NO_END;
    if (target->node != nullptr)
    {
        target->node->restart();
    }
}

// Takes at most one transition, then advances the current state and, during a fade, the one it
// came from. A transition begun here already shows in this step's pose.
double StateMachineGraphNode::process(AnimationGraphContext& context, double delta, AnimationPose& pose)
{
    if (_current.empty())
    {
        return 0.0;
    }
    // No transition starts while a fade runs, as _from and the fade times can describe only one. A
    // pending travel also holds back automatic transitions.
    if (_from.empty())
    {
        if (!_path.empty())
        {
            StateTransitionRef step = get_transition(_current, _path.front());
            if (step == nullptr)
            {
                // The planned step was removed meanwhile: plan again toward the same target.
                _path = _shortest_path(_current, _path.back());
                step = _path.empty() ? nullptr : get_transition(_current, _path.front());
            }
            if (step != nullptr)
            {
                // The name is copied because erasing the front element would destroy the string
                // that _begin still needs.
                const std::string next = _path.front();
                _path.erase(_path.begin());
                _begin(next, *step);
            }
        }
        else
        {
            // The first due edge in adding order wins, and the loop stops there because _begin has
            // changed _current.
            for (const Edge& e : _edges)
            {
                if (e.from != _current || e.transition->advance != TransitionAdvance::AUTO)
                {
                    continue;
                }
                // The time left is the value from the previous step. For a 2 s clip and a 0.2 s
                // cross-fade the transition is due from about 1.8 s, so the fade ends close to the
                // clip's end. Looping content reports NO_END and does not come due this way.
                const bool due = e.transition->switch_mode == TransitionSwitch::IMMEDIATE ||
                                 _current_left_s <= std::max(e.transition->xfade_s, 0.0) + TIME_EPSILON_S;
                if (due)
                {
                    const std::string to = e.to;
                    const StateTransition transition = *e.transition;
                    _begin(to, transition);
                    break;
                }
            }
        }
    }

    const State* current = _state(_current);
    if (current == nullptr || current->node == nullptr)
    {
        return 0.0;
    }
    const State* from = _from.empty() ? nullptr : _state(_from);
    if (from != nullptr && from->node != nullptr)
    {
        // Time is added before the weight is read, so the first frame already shows some of the
        // new state. With a 1 s fade and steps of 0.25 s the weights are 0.25, 0.5, 0.75 and 1.0.
        _fade_elapsed_s += delta;
        // The old state fills pose and the new one fills _scratch, since blend moves pose toward
        // its second argument by the fade weight.
        from->node->process(context, delta, pose);
        context.mixer.reset_pose(_scratch);
        _current_left_s = current->node->process(context, delta, _scratch);
        PoseMixer::blend(pose, _scratch, fade_weight());
        if (_fade_elapsed_s >= _fade_s)
        {
            // The fade ends after the blend at full weight, so the next transition can start on
            // the following step at the earliest.
            _from.clear();
        }
    }
    else
    {
        // If the old state has no part to fade from, the fade is dropped and the new state shows
        // at full weight at once.
        _from.clear();
        _current_left_s = current->node->process(context, delta, pose);
    }
    return _current_left_s;
}

}  // namespace engine
