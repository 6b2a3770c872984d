// AnimationGraph: a node that evaluates a graph of clips, blends and states every frame and poses its
// targets.
#pragma once

#include "engine/core/node.h"
#include "engine/scene/animation_graph_nodes.h"

#include <optional>
#include <string_view>

namespace engine {

/// Owns a clip library and a root part (usually a StateMachineGraphNode) and, while active, advances the
/// graph in its per-frame update and writes the pose to the nodes and bones below its root node (by default
/// its parent). An inactive graph writes nothing and keeps its parts' times.
///
/// Parameters are addressed by path from the root part: the names of the parts on the way, then the
/// parameter's name, e.g. "Motion/Speed/blend_position" or "Motion/Speed/Walk/WalkTs/scale" (a leading
/// "parameters/" is accepted). Unknown paths give false / nullopt.
class AnimationGraph : public Node
{
public:
    AnimationGraph();
    explicit AnimationGraph(std::string_view name);

    [[nodiscard]] AnimationLibrary& library() { return _library; }
    [[nodiscard]] const AnimationLibrary& library() const { return _library; }

    void set_root_part(AnimationGraphNodeRef root) { _root_part = std::move(root); }
    [[nodiscard]] AnimationGraphNode* root_part() const { return _root_part.get(); }
    /// The root part as a state machine (its playback control), or null.
    [[nodiscard]] StateMachineGraphNode* state_machine() const;

    /// The node track paths start from; null means the parent.
    void set_root_node(Node* root);
    [[nodiscard]] Node* root_node() const;

    /// Turns the per-frame evaluation on or off.
    void set_active(bool active);
    [[nodiscard]] bool is_active() const { return _active; }

    bool set_parameter(std::string_view path, double value);
    [[nodiscard]] std::optional<double> get_parameter(std::string_view path) const;
    /// The part at a path of part names ("Motion/Speed"), or null.
    [[nodiscard]] AnimationGraphNode* find_part(std::string_view path) const;

    /// Advances the graph by `delta` and writes the pose now (what the per-frame update does).
    void advance(double delta);

protected:
    void _process(double delta) override;

private:
    AnimationLibrary _library;
    PoseMixer _mixer{"AnimationGraph"};
    AnimationPose _pose;
    AnimationGraphNodeRef _root_part;
    NodeRef _root;
    bool _has_root = false;
    bool _active = false;
};

}  // namespace engine
