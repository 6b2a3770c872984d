// RagdollBodies: builds bone bodies and joints and switches their simulation as a group.
#include "engine/physics/ragdoll_bodies.h"

#include "engine/core/log.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/cone_joint.h"
#include "engine/physics/rigid_body.h"

#include <algorithm>

namespace engine {

// Builds a ragdoll from one body per bone plus a joint to its parent, then switches all the bodies
// together. Parents must be added before their children, since add_bone() looks the parent up
// among the bones already known. The name list _order decides what counts as a bone and in which
// order bones() returns them. Bodies added later follow the current _simulating state.
RigidBody* RagdollBodies::add_bone(const RagdollBone& spec)
{
    if (spec.name.empty() || bone(spec.name) != nullptr)
    {
        log_warning("RagdollBodies: Knochenname leer oder schon vergeben");
        return nullptr;
    }
    RigidBody* parent_body = nullptr;
    if (!spec.parent.empty())
    {
        parent_body = bone(spec.parent);
        if (parent_body == nullptr)
        {
            log_warning("RagdollBodies: Elternknochen unbekannt");
            return nullptr;
        }
    }
    auto body = std::make_unique<RigidBody>(spec.name);
    body->set_frozen(!_simulating);
    body->set_mass(spec.mass);
    body->set_linear_damping(spec.linear_damping);
    body->set_angular_damping(spec.angular_damping);
    body->set_collision_layer(spec.layer);
    body->set_collision_mask(spec.mask);
    auto shape = std::make_unique<CollisionShape>("Shape", spec.shape);
    shape->set_transform(spec.shape_offset);
    body->add_child(std::move(shape));
    RigidBody* added = static_cast<RigidBody*>(add_child(std::move(body)));
    added->set_global_transform(spec.pose);
    _order.push_back(added->name());
    if (parent_body != nullptr)
    {
        // The quarter turn about Z sends the joint's X onto the bone's local Y: with an identity
        // pose, (1, 0, 0) becomes (0, 1, 0). Orthonormalizing first keeps any scale in the pose
        // out of the joint.
        auto joint = std::make_unique<ConeJoint>(spec.name + "_Joint");
        ConeJoint* j = static_cast<ConeJoint*>(add_child(std::move(joint)));
        // The twist axis (the joint's X) runs along the bone.
        j->set_global_transform(
            {spec.pose.basis.orthonormalized() * Basis::from_axis_angle({0, 0, 1}, 1.5707963267948966),
             spec.pose.origin});
        j->set_bodies(parent_body, added);
    }
    return added;
}

// Checks _order before the children, so a joint such as "Arm_Joint" is not returned as a bone.
RigidBody* RagdollBodies::bone(std::string_view name) const
{
    if (std::find(_order.begin(), _order.end(), name) == _order.end())
    {
        return nullptr;
    }
    return dynamic_cast<RigidBody*>(find_child(name));
}

std::vector<RigidBody*> RagdollBodies::bones() const
{
    std::vector<RigidBody*> out;
    for (const std::string& n : _order)
    {
        if (RigidBody* b = bone(n))
        {
            out.push_back(b);
        }
    }
    return out;
}

void RagdollBodies::start_simulation()
{
    _simulating = true;
    for (RigidBody* b : bones())
    {
        // Outside a world, the second call also cancels a stored sleep request.
        b->set_frozen(false);
        b->set_sleeping(false);
    }
}

void RagdollBodies::stop_simulation()
{
    _simulating = false;
    for (RigidBody* b : bones())
    {
        b->set_frozen(true);
    }
}

}  // namespace engine
