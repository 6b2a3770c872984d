// RigidBody: a simulated body node (mass, damping, friction, bounce, gravity, sleep, freeze, impulses).
#pragma once

#include "engine/physics/collision_object.h"

namespace engine {

/// A body moved by the simulation: gravity, contacts and impulses. After each physics step its node takes the
/// simulated pose. Setting the node's transform from code teleports the body (set transform).
///
/// Settings hold outside a tree and are applied when it enters: mass in kg (1 by default), linear and angular
/// damping (0..1, the share of speed lost per second), friction, restitution (bounce, 0..1), a gravity scale
/// (0: no gravity; `set_gravity_enabled(false)` does the same and keeps the scale), continuous collision
/// detection for fast small bodies. A body falls asleep after resting a while and wakes on contact, impulse
/// or velocity. A frozen body is not simulated: it stays where its node is, like a static body.
/// Shapes must be convex. Several shapes, or one shape off the body's origin, make a compound; one convex
/// shape off the origin is simulated with its centre of mass at the shape instead, so continuous collision
/// still works for it (the library sweeps only convex shapes). Velocities are those of the centre of mass.
class RigidBody : public CollisionObject
{
public:
    explicit RigidBody(std::string_view name = "RigidBody")
        : CollisionObject(name)
    {
    }

    [[nodiscard]] BodyKind body_kind() const override { return BodyKind::RIGID; }

    [[nodiscard]] double mass() const { return _params.mass; }
    void set_mass(double kg);
    [[nodiscard]] double linear_damping() const { return _params.linear_damping; }
    void set_linear_damping(double damping);
    [[nodiscard]] double angular_damping() const { return _params.angular_damping; }
    void set_angular_damping(double damping);
    [[nodiscard]] double friction() const { return _params.friction; }
    void set_friction(double friction);
    [[nodiscard]] double restitution() const { return _params.restitution; }
    void set_restitution(double restitution);
    [[nodiscard]] double gravity_scale() const { return _gravity_scale; }
    void set_gravity_scale(double scale);
    [[nodiscard]] bool is_gravity_enabled() const { return _gravity_enabled; }
    void set_gravity_enabled(bool enabled);
    [[nodiscard]] bool is_continuous_collision() const { return _params.ccd; }
    void set_continuous_collision(bool enabled);

    [[nodiscard]] Vector3 linear_velocity() const;
    void set_linear_velocity(const Vector3& v);
    [[nodiscard]] Vector3 angular_velocity() const;
    void set_angular_velocity(const Vector3& w);
    void apply_central_impulse(const Vector3& impulse);
    /// `offset` from the centre of mass, in world axes.
    void apply_impulse(const Vector3& impulse, const Vector3& offset);

    [[nodiscard]] bool is_sleeping() const;
    void set_sleeping(bool sleeping);
    [[nodiscard]] bool is_frozen() const { return _frozen; }
    void set_frozen(bool frozen);

protected:
    void _object_created() override;

private:
    void _apply_params();
    [[nodiscard]] PhysicsWorld* _world() const;

    RigidParams _params;
    double _gravity_scale = 1.0;
    bool _gravity_enabled = true;
    bool _frozen = false;
    bool _sleeping = false;  ///< asked for outside a tree: applied once when the body enters one
};

}  // namespace engine
