// CharacterBody: velocity-based sliding moves on the world's character sweep.
#include "engine/physics/character_body.h"

#include "engine/core/log.h"
#include "engine/physics/physics_space.h"

#include <cmath>

namespace engine {

// Moves a body through the world's character sweep and turns the result into node state. The
// default step length is the reciprocal of the tick rate, so 60 ticks give 1/60 s. A move hands
// the settings and the previous floor flag to the world, takes back flags and contacts, trims the
// velocity and finally moves the node.
bool CharacterBody::move_and_slide()
{
    if (!is_inside_tree())
    {
        return false;
    }
    return move_and_slide_for(1.0 / get_tree()->physics_ticks_per_second());
}

bool CharacterBody::move_and_slide_for(double delta)
{
    PhysicsSpace* s = space();
    if (s == nullptr || physics_id() == NULL_PHYSICS_OBJECT)
    {
        return false;
    }
    // Rejected before anything is written, so flags, contacts and velocity keep the values of the
    // previous move.
    if (!std::isfinite(delta) || !velocity.is_finite() || !up_direction.is_finite())
    {
        log_warning("CharacterBody: Ungültiger Wert (nicht endlich) abgewiesen");
        return false;
    }
    // world() flushes first, so a pose just set by code is where the sweep starts.
    PhysicsWorld& w = s->world();
    SlideParams p;
    p.up = up_direction;
    p.floor_max_angle_rad = floor_max_angle_rad;
    p.floor_snap_length = floor_snap_length;
    p.was_on_floor = _on_floor;
    // Zero vertical speed still snaps; any upward speed releases the floor, so a jump can leave
    // it.
    p.snap = velocity.dot(up_direction) <= 0.0;
    p.block_on_wall = floor_block_on_wall;
    const bool blocking = floor_block_on_wall && p.snap;
    const double floor_cos = std::cos(floor_max_angle_rad);
    const Vector3 up = up_direction.length_squared() > 0.0 ? up_direction.normalized() : Vector3::UP;
    const SlideResult r = w.move_and_slide(physics_id(), velocity * delta, p);
    _on_floor = r.on_floor;
    _on_wall = r.on_wall;
    _on_ceiling = r.on_ceiling;
    _floor_normal = r.floor_normal;
    _wall_normal = r.wall_normal;
    _last_motion = r.travel;
    _collisions.clear();
    for (const SlideCollision& c : r.collisions)
    {
        _collisions.push_back(
            {c.position, c.normal, NodeRef(PhysicsSpace::collider_node(c.collider_owner)), c.collider_kind});
        // What was run into takes the part of the velocity that pointed into it; a wall met while not moving
        // up counts as upright, so it gives no upward speed.
        Vector3 n = c.normal;
        const double n_up = n.dot(up);
        // With a 45 degree limit floor_cos is about 0.707: n_up 0.5 is a wall and gets flattened,
        // 0.8 stays a floor. The length test avoids normalizing a zero vector.
        if (blocking && n_up < floor_cos - 1e-9 && n_up > -floor_cos &&
            (n - up * n_up).length_squared() > 1e-12)
        {
            n = (n - up * n_up).normalized();
        }
        const double into = velocity.dot(n);
        // Velocity (3, -1, 0) against normal (-1, 0, 0) gives into = -3 and leaves (0, -1, 0).
        if (into < 0.0)
        {
            velocity -= n * into;
        }
    }
    // Comes last because transform hooks may free this body; the return reads only the local
    // result.
    apply_simulated_pose(w.pose(physics_id()));
    return !r.collisions.empty();
}

CharacterCollision CharacterBody::get_slide_collision(int index) const
{
    if (index < 0 || index >= static_cast<int>(_collisions.size()))
    {
        return {};
    }
    return _collisions[index];
}

}  // namespace engine
