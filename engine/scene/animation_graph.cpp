// AnimationGraph: parameter paths, activation and the per-frame evaluation.
#include "engine/scene/animation_graph.h"

namespace engine {

// Evaluates a tree of animation parts into one pose and hands that pose to the mixer. Each frame
// _process calls advance while the graph is active. advance resets the shared _pose, lets the root
// part fill it and then applies it. Parameter calls split their path into parts and a name, walk
// down with find_part, and leave the last step to the part they reach.
AnimationGraph::AnimationGraph()
    : Node("AnimationGraph")
{
}

AnimationGraph::AnimationGraph(std::string_view name)
    : Node(name)
{
}

StateMachineGraphNode* AnimationGraph::state_machine() const
{
    return dynamic_cast<StateMachineGraphNode*>(_root_part.get());
}

void AnimationGraph::set_root_node(Node* root)
{
    _root = NodeRef(root);
    _has_root = root != nullptr;
}

Node* AnimationGraph::root_node() const
{
    // _has_root records that a root was set, so a set reference that yields null gives null here
    // instead of falling back to the parent.
    return _has_root ? _root.get() : parent();
}

void AnimationGraph::set_active(bool active)
{
    _active = active;
    set_process(active);
}

AnimationGraphNode* AnimationGraph::find_part(std::string_view path) const
{
    AnimationGraphNode* part = _root_part.get();
    while (part != nullptr && !path.empty())
    {
        const size_t slash = path.find('/');
        const std::string_view name = path.substr(0, slash);
        part = part->child(name);
        // Without a slash the rest becomes empty, which ends the loop. An empty path never enters
        // it and gives the root part.
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
    }
    return part;
}

namespace {

/// Splits "parameters/A/B/name" into the part path "A/B" and the parameter "name".
std::pair<std::string_view, std::string_view> split_parameter(std::string_view path)
{
    constexpr std::string_view PREFIX = "parameters/";
    if (path.starts_with(PREFIX))
    {
        path.remove_prefix(PREFIX.size());
    }
    const size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
    {
        // "scale" alone has an empty part path, so it addresses the root part itself.
        return {std::string_view(), path};
    }
    return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

bool AnimationGraph::set_parameter(std::string_view path, double value)
{
    const auto [parts, name] = split_parameter(path);
    AnimationGraphNode* part = find_part(parts);
    return part != nullptr && part->set_parameter(name, value);
}

std::optional<double> AnimationGraph::get_parameter(std::string_view path) const
{
    const auto [parts, name] = split_parameter(path);
    const AnimationGraphNode* part = find_part(parts);
    return part != nullptr ? part->get_parameter(name) : std::nullopt;
}

void AnimationGraph::advance(double delta)
{
    if (_root_part == nullptr)
    {
        return;
    }
    _mixer.prepare(root_node(), _library);
    // Parts write into a pose that is already at its base, so the reset must come before process.
    _mixer.reset_pose(_pose);
    AnimationGraphContext context{_library, _mixer};
    _root_part->process(context, delta, _pose);
    _mixer.apply(_pose);
}

void AnimationGraph::_process(double delta)
{
    if (_active)
    {
        advance(delta);
    }
}

}  // namespace engine
