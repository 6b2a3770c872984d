// BonePoseModifier3D: the hook for code that rewrites a skeleton's pose after animation (ragdoll bones).
#pragma once

#include "engine/scene/node_3d.h"

namespace engine {

class Skeleton3D;

/// A direct child of a Skeleton3D that changes bone poses once per frame (after the tasks stage), after the
/// physics steps, clip players, animation graphs and game code have posed the skeleton, and before its bone
/// attachments follow. The
/// physics side derives its bone simulator from it: bodies bound to bones either follow the pose (the
/// modifier switched off, writing nothing) or drive it (switched on, writing each body's transform as its
/// bone's global pose here). A modifier that writes poses from its own physics step instead simply stays
/// switched off.
///
/// `_modify_pose` may free the skeleton or the modifier; the skeleton re-checks both afterwards.
class BonePoseModifier3D : public Node3D
{
public:
    BonePoseModifier3D() = default;
    explicit BonePoseModifier3D(std::string_view name)
        : Node3D(name)
    {
    }

    /// Switched on by default.
    void set_active(bool active) { _active = active; }
    [[nodiscard]] bool is_active() const { return _active; }
    /// The parent skeleton, or null.
    [[nodiscard]] Skeleton3D* get_skeleton() const;

protected:
    friend class Skeleton3D;
    /// Called once per frame, after the tasks stage, while switched on and under a skeleton.
    virtual void _modify_pose(Skeleton3D& skeleton) { (void)skeleton; }

private:
    bool _active = true;
};

}  // namespace engine
