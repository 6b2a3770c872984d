// Plain stand-ins for the hub's range, weapon walls, mirror, hint plaques and grenade rig: nodes of the
// right name and group that keep the hub scene whole until each part has its own class.
#include "game/hub/hub_parts.h"

#include "engine/core/variant.h"
#include "engine/physics/area.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/scene/node_3d.h"
#include "engine/xr/xr_origin_3d.h"

namespace game {

namespace {

/// A hint plaque stand-in: its hit area `HitArea` (collision layer 2, metadata `plaque`) and `dismiss()`,
/// which releases it.
class PlaceholderPlaque : public engine::Node3D
{
public:
    // The id ends up in the node name as well as in `plaque_id`: "menu" gives a node called
    // `HintPlaque_menu`.
    explicit PlaceholderPlaque(std::string_view id)
        : engine::Node3D("HintPlaque_" + std::string(id))
        , plaque_id(id)
    {
        add_to_group("hint_plaques");
        auto* area = create_child<engine::Area>("HitArea");
        area->set_collision_layer(2);
        // With an empty mask the area looks for nothing itself; it is there to be found by queries
        // that scan layer 2.
        area->set_collision_mask(0);
        // Puts the id on the area too, so code that hits the shape can tell which plaque it met
        // without knowing this class.
        area->set_meta("plaque", engine::Variant(plaque_id));
        area->add_child(
            std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box({0.6, 0.4, 0.05})));
    }
    std::string plaque_id;
};

}  // namespace

// The group set here is what `setup_weapon_wall` checks later; `filter` is only stored as
// metadata, not interpreted.
std::unique_ptr<engine::Node3D> make_weapon_wall(std::string_view name, int filter)
{
    auto wall = std::make_unique<engine::Node3D>(name);
    wall->add_to_group("weapon_wall");
    wall->set_meta("filter", engine::Variant(static_cast<int64_t>(filter)));
    return wall;
}

std::unique_ptr<engine::Node3D> make_range_ballistics()
{
    return std::make_unique<engine::Node3D>("Ballistics");
}

std::unique_ptr<engine::Node3D> make_range_board()
{
    return std::make_unique<engine::Node3D>("RangeBoard");
}

std::unique_ptr<engine::Node3D> make_mirror()
{
    return std::make_unique<engine::Node3D>("Mirror");
}

std::unique_ptr<engine::Node3D> make_hint_plaque(std::string_view plaque_id)
{
    return std::make_unique<PlaceholderPlaque>(plaque_id);
}

std::unique_ptr<engine::Node3D> make_grenade_rig()
{
    return std::make_unique<engine::Node3D>("GrenadeRig");
}

// Accepts a wall by its group alone; a null pointer or a node outside `weapon_wall` gives false.
bool setup_weapon_wall(engine::Node* wall, engine::Node3D* hub)
{
    (void)hub;
    return wall != nullptr && wall->is_in_group("weapon_wall");
}

void setup_mirror(engine::Node* mirror, engine::XROrigin3D* origin)
{
    (void)mirror;
    (void)origin;
}

// Reads no state: true means just that the node came from `make_hint_plaque`. A null pointer stays
// null through the cast and gives false.
bool load_plaque_state(engine::Node* plaque)
{
    return dynamic_cast<PlaceholderPlaque*>(plaque) != nullptr;
}

// Returns a copy, so the id outlives the plaque; null or any other kind of node gives an empty
// string.
std::string plaque_id_of(const engine::Node* plaque)
{
    const auto* p = dynamic_cast<const PlaceholderPlaque*>(plaque);
    return p != nullptr ? p->plaque_id : std::string();
}

bool dismiss_plaque(engine::Node* plaque)
{
    auto* p = dynamic_cast<PlaceholderPlaque*>(plaque);
    if (p == nullptr)
    {
        return false;
    }
    // The release is queued, not immediate, so a caller still working with the plaque can finish
    // first.
    p->queue_free();
    return true;
}

bool update_range_stats(engine::Node* board, double distance_m, double drop_m, const std::string& zone,
                        const std::string& target_name)
{
    (void)board;
    (void)distance_m;
    (void)drop_m;
    (void)zone;
    (void)target_name;
    // False whatever the arguments, since no figures are shown on the board.
    return false;
}

}  // namespace game
