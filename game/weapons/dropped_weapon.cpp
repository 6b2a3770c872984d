// DroppedWeapon: the build of the body around a weapon let go.
#include "game/weapons/dropped_weapon.h"

#include "engine/core/scene_tree.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/physics/physics_space.h"
#include "game/weapons/weapon_node.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace game {

using engine::Transform3D;
using engine::Vector3;

DroppedWeapon::DroppedWeapon(std::string_view name)
    : RigidBody(name)
{
}

DroppedWeapon* DroppedWeapon::build(WeaponNode* weapon, const engine::AABB& extent, engine::Node* parent)
{
    // A weapon without a parent belongs to no tree node that could hand it over.
    if (weapon == nullptr || parent == nullptr || weapon->parent() == nullptr)
    {
        return nullptr;
    }
    const WeaponDef* def = weapon->weapon_def();
    const Transform3D drop_xf = weapon->global_transform();

    auto owned = std::make_unique<DroppedWeapon>(std::string(NAME_PREFIX) + weapon->profile_name());
    DroppedWeapon* body = owned.get();
    body->set_collision_layer(DROPPED_LAYER);
    body->set_collision_mask(GROUND_LAYER | DROPPED_LAYER | WELT_LAYER);
    const double mass =
        def != nullptr ? std::clamp(def->target_length_m * MASS_PER_M, MASS_MIN, MASS_MAX) : MASS_WITHOUT_DEF;
    body->set_mass(mass);
    body->set_continuous_collision(true);
    body->set_linear_damping(LINEAR_DAMPING);
    body->set_angular_damping(ANGULAR_DAMPING);
    body->set_friction(FRICTION);
    body->set_restitution(BOUNCE);
    body->weapon = weapon;
    body->_spawn_xf = drop_xf;

    parent->add_child(std::move(owned));
    body->set_global_transform(drop_xf);
    weapon->reparent(body);
    weapon->set_transform(Transform3D::IDENTITY);
    body->set_linear_velocity({});
    body->set_angular_velocity({});

    const double cap = def != nullptr ? std::max(def->target_length_m * BOX_PAD, BOX_MAX_FLOOR)
                                      : std::numeric_limits<double>::infinity();
    const auto side = [cap](double s) {
        return std::max(std::min(s, cap), BOX_MIN_THICK);
    };
    body->box_size = Vector3{side(extent.size.x), side(extent.size.y), side(extent.size.z)};
    auto* shape = body->create_child<engine::CollisionShape>(NODE_SHAPE);
    shape->set_shape(engine::PhysicsShape::box(body->box_size));
    shape->set_position(extent.get_center());

    body->_lift_out_of_ground();
    body->_grace = GRAB_GRACE;
    body->add_to_group(GROUP);
    return body;
}

void DroppedWeapon::_lift_out_of_ground()
{
    engine::SceneTree* tree = get_tree();
    const auto* shape = find_child<engine::CollisionShape>(NODE_SHAPE);
    if (tree == nullptr || shape == nullptr)
    {
        return;
    }
    const Transform3D xf = global_transform();
    const engine::Basis basis = xf.basis.orthonormalized();
    const double half = std::abs(basis.x.y) * box_size.x / 2.0 + std::abs(basis.y.y) * box_size.y / 2.0 +
                        std::abs(basis.z.y) * box_size.z / 2.0;
    const Vector3 centre = xf.xform(shape->position());
    engine::RayQuery query;
    query.from = centre + Vector3{0.0, RECOVER_RAY_UP, 0.0};
    query.to = centre - Vector3{0.0, RAY_DOWN, 0.0};
    query.mask = WORLD_RAY_MASK;
    const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
    if (!hit.hit)
    {
        return;
    }
    const double gap = centre.y - half - hit.position.y;
    if (gap < LIFT_CLEARANCE)
    {
        Transform3D lifted = xf;
        lifted.origin.y += LIFT_CLEARANCE - gap;
        set_global_transform(lifted);
    }
}

}  // namespace game
