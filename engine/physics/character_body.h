// CharacterBody: a body moved by code that slides along what it meets and knows its floor and walls.
#pragma once

#include "engine/core/object.h"
#include "engine/physics/collision_object.h"

#include <vector>

namespace engine {

/// One contact of the last move_and_slide().
struct CharacterCollision
{
    Vector3 position;
    Vector3 normal;  ///< unit, away from the surface
    NodeRef collider;
    BodyKind collider_kind = BodyKind::STATIC;
};

/// A body that moves only by move_and_slide(): by `velocity` over one physics step, sliding along walls and
/// floors, pushing rigid bodies without being pushed. Its first shape (convex; usually a capsule) is swept.
/// A body that starts partly inside something (a walker placed half into the terrain) is first pushed out;
/// one-sided meshes push it to their front. After the move, `is_on_floor` (a surface at most
/// `floor_max_angle` from `up_direction`), `is_on_wall`, `is_on_ceiling` and the contacts describe where it
/// is; the velocity loses its part into what it met. Calling move_and_slide() twice in one step moves twice,
/// the second move starting where the first ended. A body that stood on a floor and does not move up stays on
/// it down slopes and small steps (`floor_snap_length`).
class CharacterBody : public CollisionObject
{
public:
    explicit CharacterBody(std::string_view name = "CharacterBody")
        : CollisionObject(name)
    {
    }

    [[nodiscard]] BodyKind body_kind() const override { return BodyKind::CHARACTER; }

    Vector3 velocity;  ///< metres per second
    Vector3 up_direction = Vector3::UP;
    double floor_max_angle_rad = 0.785398163397448;
    double floor_snap_length = 0.1;
    /// While not moving up, walls (surfaces steeper than the floor angle) are slid along as if upright: the
    /// body neither rides up an edge lower than its rounded bottom or a steep slope nor gains upward speed
    /// from them. Steps are climbed by the caller.
    bool floor_block_on_wall = true;

    /// Moves by velocity over the tree's physics step (1 / physics ticks per second). False when nothing was
    /// met. Outside a tree it does nothing.
    bool move_and_slide();
    /// The same with an explicit step length.
    bool move_and_slide_for(double delta);

    [[nodiscard]] bool is_on_floor() const { return _on_floor; }
    [[nodiscard]] bool is_on_wall() const { return _on_wall; }
    [[nodiscard]] bool is_on_ceiling() const { return _on_ceiling; }
    [[nodiscard]] Vector3 get_floor_normal() const { return _floor_normal; }
    [[nodiscard]] Vector3 get_wall_normal() const { return _wall_normal; }
    [[nodiscard]] int get_slide_collision_count() const { return static_cast<int>(_collisions.size()); }
    /// The i-th contact of the last move (a default record when out of range).
    [[nodiscard]] CharacterCollision get_slide_collision(int index) const;
    /// How far the last move took the body, depenetration included.
    [[nodiscard]] Vector3 get_last_motion() const { return _last_motion; }

private:
    std::vector<CharacterCollision> _collisions;
    Vector3 _floor_normal;
    Vector3 _wall_normal;
    Vector3 _last_motion;
    bool _on_floor = false;
    bool _on_wall = false;
    bool _on_ceiling = false;
};

}  // namespace engine
