// ConeJoint: builds and drops the world joint with the node and its bodies.
#include "engine/physics/cone_joint.h"

#include "engine/physics/physics_space.h"
#include "engine/physics/rigid_body.h"

namespace engine {

void ConeJoint::set_bodies(RigidBody* a, RigidBody* b)
{
    _drop();
    _a = a;
    _b = b;
    _build();
}

bool ConeJoint::is_active() const
{
    // A body leaving the tree removes its joints from the world; the handle then names nothing.
    return _joint != 0 && is_inside_tree() &&
           PhysicsSpace::of(*get_tree()).world_unflushed().joint_exists(_joint);
}

void ConeJoint::_enter_tree()
{
    _build();
}

void ConeJoint::_exit_tree()
{
    _drop();
}

void ConeJoint::_build()
{
    RigidBody* a = _a.get();
    RigidBody* b = _b.get();
    if (!is_inside_tree() || a == nullptr || b == nullptr || a->get_tree() != get_tree() ||
        b->get_tree() != get_tree() || a->physics_id() == NULL_PHYSICS_OBJECT ||
        b->physics_id() == NULL_PHYSICS_OBJECT)
    {
        return;
    }
    PhysicsWorld& w = PhysicsSpace::of(*get_tree()).world();
    _joint = w.create_cone_twist_joint(a->physics_id(), b->physics_id(), global_transform());
}

void ConeJoint::_drop()
{
    if (_joint != 0 && is_inside_tree())
    {
        PhysicsSpace::of(*get_tree()).world_unflushed().destroy_joint(_joint);
    }
    _joint = 0;
}

}  // namespace engine
