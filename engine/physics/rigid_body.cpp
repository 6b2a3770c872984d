// RigidBody: forwards settings and motion to the world object, keeping them across tree changes.
#include "engine/physics/rigid_body.h"

#include "engine/core/log.h"
#include "engine/physics/physics_space.h"

#include <cmath>

namespace engine {

namespace {

// Stores each body setting in the node and forwards it when a world object exists, so a setting
// made outside a tree is not lost. Setters first reject NaN and infinity here, then limit the
// range, store the value and call _apply_params(). When the world object is created,
// _object_created() hands over the stored settings, the frozen state and any waiting sleep
// request. Velocities and impulses are not stored: without a world object, setting them has no
// effect and reading a velocity gives zero.
bool finite_value(double v)
{
    if (std::isfinite(v))
    {
        return true;
    }
    log_warning("RigidBody: Ungültiger Wert (nicht endlich) abgewiesen");
    return false;
}

}  // namespace

// Null unless the node has both a space and a physics object; callers use this as their test for
// whether there is anything to forward to.
PhysicsWorld* RigidBody::_world() const
{
    PhysicsSpace* s = space();
    return s != nullptr && physics_id() != NULL_PHYSICS_OBJECT ? &s->world() : nullptr;
}

void RigidBody::_apply_params()
{
    if (PhysicsWorld* w = _world())
    {
        // Works on a copy so that switching gravity off sends a scale of 0 while _gravity_scale
        // survives: with a scale of 2, off sends 0 and on sends 2 again.
        RigidParams p = _params;
        p.gravity_scale = _gravity_enabled ? _gravity_scale : 0.0;
        w->set_rigid_params(physics_id(), p);
    }
}

void RigidBody::_object_created()
{
    // Uses space() without a null check, so the space must exist by the time this runs.
    PhysicsWorld& w = space()->world_unflushed();
    RigidParams p = _params;
    p.gravity_scale = _gravity_enabled ? _gravity_scale : 0.0;
    w.set_rigid_params(physics_id(), p);
    w.set_frozen(physics_id(), _frozen);
    if (_sleeping)
    {
        w.set_sleeping(physics_id(), true);
        // The request is used up here, so entering a tree again later does not put the body to
        // sleep a second time.
        _sleeping = false;
    }
}

void RigidBody::set_mass(double kg)
{
    if (finite_value(kg))
    {
        _params.mass = std::max(0.0, kg);
        _apply_params();
    }
}

void RigidBody::set_linear_damping(double damping)
{
    if (finite_value(damping))
    {
        // The finite check has to come first, because std::clamp would pass NaN through. A damping
        // of 1.5 is stored as 1.
        _params.linear_damping = std::clamp(damping, 0.0, 1.0);
        _apply_params();
    }
}

void RigidBody::set_angular_damping(double damping)
{
    if (finite_value(damping))
    {
        _params.angular_damping = std::clamp(damping, 0.0, 1.0);
        _apply_params();
    }
}

void RigidBody::set_friction(double friction)
{
    if (finite_value(friction))
    {
        _params.friction = std::max(0.0, friction);
        _apply_params();
    }
}

void RigidBody::set_restitution(double restitution)
{
    if (finite_value(restitution))
    {
        _params.restitution = std::clamp(restitution, 0.0, 1.0);
        _apply_params();
    }
}

void RigidBody::set_gravity_scale(double scale)
{
    if (finite_value(scale))
    {
        _gravity_scale = scale;
        _apply_params();
    }
}

void RigidBody::set_gravity_enabled(bool enabled)
{
    _gravity_enabled = enabled;
    _apply_params();
}

void RigidBody::set_continuous_collision(bool enabled)
{
    _params.ccd = enabled;
    _apply_params();
}

Vector3 RigidBody::linear_velocity() const
{
    PhysicsWorld* w = _world();
    return w != nullptr ? w->linear_velocity(physics_id()) : Vector3::ZERO;
}

void RigidBody::set_linear_velocity(const Vector3& v)
{
    if (PhysicsWorld* w = _world())
    {
        w->set_linear_velocity(physics_id(), v);
    }
}

Vector3 RigidBody::angular_velocity() const
{
    PhysicsWorld* w = _world();
    return w != nullptr ? w->angular_velocity(physics_id()) : Vector3::ZERO;
}

void RigidBody::set_angular_velocity(const Vector3& v)
{
    if (PhysicsWorld* w = _world())
    {
        w->set_angular_velocity(physics_id(), v);
    }
}

void RigidBody::apply_central_impulse(const Vector3& impulse)
{
    if (PhysicsWorld* w = _world())
    {
        w->apply_central_impulse(physics_id(), impulse);
    }
}

void RigidBody::apply_impulse(const Vector3& impulse, const Vector3& offset)
{
    if (PhysicsWorld* w = _world())
    {
        w->apply_impulse(physics_id(), impulse, offset);
    }
}

bool RigidBody::is_sleeping() const
{
    PhysicsWorld* w = _world();
    return w != nullptr ? w->is_sleeping(physics_id()) : _sleeping;
}

void RigidBody::set_sleeping(bool sleeping)
{
    if (PhysicsWorld* w = _world())
    {
        w->set_sleeping(physics_id(), sleeping);
        // The world now holds the sleep state, so a request left over from before is dropped.
        _sleeping = false;
        return;
    }
    _sleeping = sleeping;
}

void RigidBody::set_frozen(bool frozen)
{
    _frozen = frozen;
    if (PhysicsWorld* w = _world())
    {
        w->set_frozen(physics_id(), frozen);
    }
}

}  // namespace engine
