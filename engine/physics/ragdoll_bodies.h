// RagdollBodies: a set of jointed rigid bodies built at a pose without simulating, run and stopped as a
// group.
#pragma once

#include "engine/physics/physics_shape.h"
#include "engine/scene/node_3d.h"

#include <string>
#include <vector>

namespace engine {

class ConeJoint;
class RigidBody;

/// One bone body of a ragdoll.
struct RagdollBone
{
    std::string name;
    Transform3D pose;    ///< world pose of the body; a joint to the parent sits at its origin
    PhysicsShape shape;  ///< centred at `shape_offset` from the pose
    Transform3D shape_offset;
    std::string parent;  ///< name of an earlier bone to join with a cone-twist joint; "" for none
    uint32_t layer = 1;
    uint32_t mask = 1;
    double mass = 1.0;
    double linear_damping = 0.0;
    double angular_damping = 0.0;
};

/// Holds the bodies of one ragdoll as children: each bone a RigidBody named after it (with a CollisionShape),
/// each joint a ConeJoint named "<bone>_Joint" with the library's default limits, its twist axis along the
/// bone's local Y. The bodies are made frozen at their poses, so nothing moves until start_simulation();
/// stop_simulation() freezes them where they are. Freeing the node frees bodies and joints with it.
class RagdollBodies : public Node3D
{
public:
    explicit RagdollBodies(std::string_view name = "RagdollBodies")
        : Node3D(name)
    {
    }

    /// Adds a bone; null with a warning when the name is taken or empty, or the parent is not a known bone.
    RigidBody* add_bone(const RagdollBone& bone);
    /// The body of a bone, or null.
    [[nodiscard]] RigidBody* bone(std::string_view name) const;
    /// The bone bodies in the order they were added.
    [[nodiscard]] std::vector<RigidBody*> bones() const;

    /// Unfreezes and wakes every body.
    void start_simulation();
    /// Freezes every body where it is.
    void stop_simulation();
    [[nodiscard]] bool is_simulating() const { return _simulating; }

private:
    std::vector<std::string> _order;
    bool _simulating = false;
};

}  // namespace engine
