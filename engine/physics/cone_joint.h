// ConeJoint: a cone-twist joint node between two rigid bodies, with the library's default limits.
#pragma once

#include "engine/core/object.h"
#include "engine/physics/physics_world.h"
#include "engine/scene/node_3d.h"

namespace engine {

class RigidBody;

/// Joins two rigid bodies at this node's global transform (its X axis is the twist axis) while the joint and
/// both bodies are in the same tree; the joined bodies do not collide with each other. No limits are set, so
/// the physics library's defaults for this joint kind apply. The joint goes when this node leaves the tree or
/// either body does.
class ConeJoint : public Node3D
{
public:
    explicit ConeJoint(std::string_view name = "ConeJoint")
        : Node3D(name)
    {
    }

    /// Joins `a` and `b` (replacing earlier bodies). The joint is made at once when everything is in the
    /// tree, else when this node enters it.
    void set_bodies(RigidBody* a, RigidBody* b);
    [[nodiscard]] RigidBody* body_a() const { return _a.get(); }
    [[nodiscard]] RigidBody* body_b() const { return _b.get(); }
    /// Whether the joint exists in the world now.
    [[nodiscard]] bool is_active() const;

protected:
    void _enter_tree() override;
    void _exit_tree() override;

private:
    void _build();
    void _drop();

    ObjectRef<RigidBody> _a;
    ObjectRef<RigidBody> _b;
    PhysicsJointId _joint = 0;
};

}  // namespace engine
