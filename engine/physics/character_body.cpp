// CharacterBody: velocity-based sliding moves on the world's character sweep.
#include "engine/physics/character_body.h"

#include "engine/core/log.h"
#include "engine/physics/physics_space.h"

#include <cmath>

namespace engine {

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
    if (!std::isfinite(delta) || !velocity.is_finite() || !up_direction.is_finite())
    {
        log_warning("CharacterBody: Ungültiger Wert (nicht endlich) abgewiesen");
        return false;
    }
    PhysicsWorld& w = s->world();
    SlideParams p;
    p.up = up_direction;
    p.floor_max_angle_rad = floor_max_angle_rad;
    p.floor_snap_length = floor_snap_length;
    p.was_on_floor = _on_floor;
    p.snap = velocity.dot(up_direction) <= 0.0;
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
        // What was run into takes the part of the velocity that pointed into it.
        const double into = velocity.dot(c.normal);
        if (into < 0.0)
        {
            velocity -= c.normal * into;
        }
    }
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
