// The hub's range, weapon walls, mirror, hint plaques and grenade rig as the hub scene and the start-up make
// them: each part's own class, dressed with what the scene gives it (targets, board text, plaque texts).
#include "game/hub/hub_parts.h"

#include "engine/physics/area.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/viewport.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/effects/grenade_rig.h"
#include "game/hub/hint_plaque.h"
#include "game/hub/hub_mirror.h"
#include "game/hub/range_ballistics.h"
#include "game/hub/range_target.h"
#include "game/hub/weapon_wall.h"

namespace game {

namespace {

constexpr engine::Color TARGET_BODY_COLOR{0.78, 0.74, 0.66, 1.0};
constexpr engine::Color TARGET_HEAD_COLOR{0.86, 0.32, 0.2, 1.0};
constexpr engine::Color TARGET_POST_COLOR{0.3, 0.3, 0.32, 1.0};
constexpr engine::Color PLAQUE_COLOR{0.16, 0.18, 0.2, 1.0};
constexpr engine::Color PLAQUE_BUTTON_COLOR{0.25, 0.55, 0.3, 1.0};
// Pointer-visible layer of the plaques' buttons (the menu pointer's ray sees 2 and 16).
constexpr uint32_t PLAQUE_BUTTON_LAYER = 2;

// Makes a new material on each call, so changing the colour of one part leaves the others alone.
std::shared_ptr<engine::StandardMaterial3D> plain_material(const engine::Color& color, double roughness = 0.8)
{
    auto material = std::make_shared<engine::StandardMaterial3D>();
    material->albedo_color = color;
    material->roughness = roughness;
    return material;
}

// `at` is the box's centre in the parent's space, not its foot. The parent owns the node; the
// returned pointer is only for further dressing.
engine::MeshInstance3D* add_box(engine::Node3D& parent, std::string_view name, const engine::Vector3& size,
                                const engine::Vector3& at, const engine::Color& color)
{
    auto* mesh = parent.create_child<engine::MeshInstance3D>(name);
    auto box = std::make_shared<engine::BoxMesh>(size);
    box->surface_set_material(0, plain_material(color));
    mesh->set_mesh(box);
    mesh->set_position(at);
    return mesh;
}

// An area that can be found on `layer` but, with mask 0, looks for nothing itself. The shape sits
// at the area's origin, so `at` is the zone's centre, as in `add_box`.
void add_zone(engine::Node3D& parent, std::string_view name, uint32_t layer, const engine::Vector3& size,
              const engine::Vector3& at)
{
    auto* area = parent.create_child<engine::Area>(name);
    area->set_collision_layer(layer);
    area->set_collision_mask(0);
    area->set_position(at);
    area->add_child(std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box(size)));
}

/// The text of a hint plaque of the hub scene.
std::string_view plaque_text_for(std::string_view plaque_id)
{
    // The returned views point at string literals, so they stay valid after the call. The line
    // breaks are set by hand to fit the board.
    if (plaque_id == "menu")
    {
        return "Linke Hand: X öffnet das Menü am Handgelenk.\nLoadout, Server und Einstellungen.";
    }
    if (plaque_id == "range")
    {
        return "Schießstand: Waffe von der Wand nehmen\n(Griff) und auf die Ziele feuern.";
    }
    // An id without a text of its own still gets a readable plaque.
    return "Hinweis";
}

}  // namespace

std::unique_ptr<engine::Node3D> make_weapon_wall(std::string_view name, int filter)
{
    // The number is cast without a range check, so the caller must pass a value that
    // `WeaponWall::Filter` has.
    auto wall = std::make_unique<WeaponWall>(name, static_cast<WeaponWall::Filter>(filter));
    return wall;
}

std::unique_ptr<engine::Node3D> make_range_ballistics()
{
    return std::make_unique<RangeBallistics>();
}

// The origin is the foot and all parts are children, so they turn with the target. Upwards, the
// post reaches from 0 to 0.85, the torso from 0.85 to 1.55 and the head from 1.57 to 1.83.
std::unique_ptr<engine::Node3D> make_range_target(std::string_view name)
{
    auto target = std::make_unique<RangeTarget>(name);
    // Tips about its foot: the plate stands on a post, the torso plate over the head plate's neck.
    add_box(*target, "Post", {0.06, 0.85, 0.06}, {0.0, 0.425, 0.0}, TARGET_POST_COLOR);
    add_box(*target, "Torso", {0.5, 0.7, 0.04}, {0.0, 1.2, 0.0}, TARGET_BODY_COLOR);
    add_box(*target, "Head", {0.24, 0.26, 0.04}, {0.0, 1.7, 0.0}, TARGET_HEAD_COLOR);
    // Each zone has the centre, width and height of its plate but is 0.06 deep instead of 0.04.
    // Plate and zone are separate nodes with separate numbers: whoever moves or resizes one must
    // change the other as well.
    add_zone(*target, "TorsoZone", RangeBallistics::TARGET_LAYER, {0.5, 0.7, 0.06}, {0.0, 1.2, 0.0});
    add_zone(*target, "HeadZone", RangeBallistics::TARGET_LAYER, {0.24, 0.26, 0.06}, {0.0, 1.7, 0.0});
    return target;
}

std::unique_ptr<engine::Node3D> make_range_board()
{
    auto board = std::make_unique<RangeBoard>();
    // Shown until the statistics are first updated; it starts at zero hits.
    board->set_text("SCHIESSSTAND\n\nTreffer: 0");
    board->set_font_size(48);
    board->set_pixel_size(0.0025);
    board->set_outline_size(8);
    return board;
}

std::unique_ptr<engine::Node3D> make_mirror()
{
    // Comes with its default name and without an origin. `setup_mirror` hands that over later, and
    // the mirror builds its view and screen itself when it is ready.
    return std::make_unique<HubMirror>();
}

// The origin is the middle of the plaque, and the parts are layered towards +Z so that none hides
// the next: board front at −0.005, text at 0, button front at 0.01, "OK" at 0.012.
std::unique_ptr<engine::Node3D> make_hint_plaque(std::string_view plaque_id)
{
    // The id becomes part of the node name: "menu" gives "HintPlaque_menu".
    auto plaque = std::make_unique<HintPlaque>("HintPlaque_" + std::string(plaque_id));
    plaque->plaque_id = std::string(plaque_id);
    // The text goes into the plaque's field; the label made below gets only its look and place
    // here.
    plaque->plaque_text = std::string(plaque_text_for(plaque_id));
    add_box(*plaque, "Board", {1.0, 0.42, 0.03}, {0.0, 0.0, -0.02}, PLAQUE_COLOR);
    auto* text = plaque->create_child<engine::Label3D>(HintPlaque::NODE_TEXT);
    text->set_font_size(40);
    text->set_pixel_size(0.001);
    text->set_outline_size(4);
    text->set_position({0.0, 0.06, 0.0});
    // Reaches from −0.18 to −0.10 in height, inside the board, which ends at −0.21.
    add_box(*plaque, "OkButton", {0.2, 0.08, 0.02}, {0.0, -0.14, 0.0}, PLAQUE_BUTTON_COLOR);
    auto* ok = plaque->create_child<engine::Label3D>("OkText");
    ok->set_text("OK");
    ok->set_font_size(32);
    ok->set_pixel_size(0.001);
    ok->set_position({0.0, -0.14, 0.012});
    // The area covers the whole 1.0 × 0.42 board, not just the drawn button, so the pointer finds
    // it anywhere on the plaque. It must stay on a layer the pointer's ray sees.
    add_zone(*plaque, HintPlaque::NODE_OK_AREA, PLAQUE_BUTTON_LAYER, {1.0, 0.42, 0.05}, {0.0, 0.0, 0.0});
    return plaque;
}

std::unique_ptr<engine::Node3D> make_grenade_rig()
{
    return std::make_unique<GrenadeRig>();
}

// Like the functions below, it takes a plain node and finds the class by a cast, so callers need
// not know the part's type. A null node fails the cast too and gives false.
bool setup_weapon_wall(engine::Node* wall, engine::Node3D* hub)
{
    auto* weapon_wall = dynamic_cast<WeaponWall*>(wall);
    if (weapon_wall == nullptr)
    {
        return false;
    }
    weapon_wall->setup(hub);
    return true;
}

void setup_mirror(engine::Node* mirror, engine::XROrigin3D* origin)
{
    // Any other node is passed over silently, as there is no return value. A null origin is handed
    // on; the mirror then works without an avatar.
    if (auto* hub_mirror = dynamic_cast<HubMirror*>(mirror))
    {
        hub_mirror->setup(origin);
    }
}

bool load_plaque_state(engine::Node* plaque)
{
    auto* hint = dynamic_cast<HintPlaque*>(plaque);
    if (hint == nullptr)
    {
        return false;
    }
    // True means that the call was made; it says nothing about what state was loaded.
    hint->load_state();
    return true;
}

std::string plaque_id_of(const engine::Node* plaque)
{
    const auto* hint = dynamic_cast<const HintPlaque*>(plaque);
    // Returns a copy. An empty result can also come from a plaque whose id is empty.
    return hint != nullptr ? hint->plaque_id : std::string();
}

bool dismiss_plaque(engine::Node* plaque)
{
    auto* hint = dynamic_cast<HintPlaque*>(plaque);
    if (hint == nullptr)
    {
        return false;
    }
    // As with loading, true only tells that the node was a plaque and got the call.
    hint->dismiss();
    return true;
}

bool update_range_stats(engine::Node* board, double distance_m, double drop_m, const std::string& zone,
                        const std::string& target_name)
{
    auto* range_board = dynamic_cast<RangeBoard*>(board);
    if (range_board == nullptr)
    {
        return false;
    }
    // The values are passed on unchanged, with no check of range or of empty names. Without a
    // board the hit is dropped and the caller gets false.
    range_board->update_stats(distance_m, drop_m, zone, target_name);
    return true;
}

}  // namespace game
