// The hub scene `scenes/hub/hub`: every node the hub's start-up and the code around it look up by name.
#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/render/environment.h"
#include "engine/render/mesh.h"
#include "engine/render/primitive_mesh.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "engine/scene/world_environment.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/holsters/hand_visuals.h"
#include "game/holsters/holster.h"
#include "game/holsters/hub_weapon_owner.h"
#include "game/hub/hub.h"
#include "game/hub/hub_parts.h"
#include "game/hub/menu_pointer.h"
#include "game/hub/pistol_placeholder.h"
#include "game/hub/startup_warmup.h"
#include "game/hub/weapon_wall.h"
#include "game/hub/wrist_menu.h"
#include "game/player/hip_belt.h"
#include "game/player/player_rig.h"
#include "game/player/rig_nodes.h"
#include "game/world/terrain_arrays.h"
#include "game/world/vtmap_terrain.h"

#include <memory>

namespace game {

namespace {

// The ground reaches the horizon: the hub's fog has swallowed it long before its edge, so none shows.
constexpr double GROUND_SIZE = 4000.0;
constexpr double FOG_DENSITY = 0.0025;
constexpr engine::Color GROUND_FALLBACK_COLOR{0.42, 0.5, 0.3, 1.0};
constexpr engine::Vector3 RANGE_POSITION{0.0, 0.0, -12.0};
// A wall's board stands 3.2 m ahead of its node, its front toward the node. The main wall runs along the
// platform's left, the open one behind it; the mirror stands on the right and the range lies ahead (−Z).
constexpr engine::Vector3 WALL_POSITION{-1.0, 0.0, -1.0};
constexpr double WALL_YAW_DEG = -90.0;
constexpr engine::Vector3 WALL_OPEN_POSITION{2.0, 0.0, 1.2};
constexpr engine::Vector3 RANGE_BOARD_POSITION{2.2, 2.1, -3.0};
constexpr engine::Vector3 MENU_PLAQUE_POSITION{-0.9, 1.45, -2.2};
constexpr engine::Vector3 RANGE_PLAQUE_POSITION{0.9, 1.45, -2.2};
// The holstered pistol lies on a small stand to the right of the range plaque.
constexpr engine::Vector3 PISTOL_STAND_POSITION{1.7, 0.0, -1.6};
constexpr engine::Vector3 PISTOL_STAND_SIZE{0.3, 1.0, 0.3};

void add_rig(Hub& hub)
{
    auto* origin = hub.create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
    auto* camera = origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
    camera->set_position({0.0, 1.6, 0.0});
    auto* left = origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
    left->add_child(std::make_unique<WristMenu>());
    left->add_child(std::make_unique<HubPistol>("Pistol"));
    // The second owner of each slot only takes a weapon over by hand-over: it shows no placeholder.
    left->create_child<HubRifle>("RifleGrab")->show_placeholder = false;
    auto* right = origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
    right->add_child(std::make_unique<MenuPointer>());
    right->add_child(std::make_unique<HubRifle>("Rifle"));
    right->create_child<HubPistol>("PistolGrab")->show_placeholder = false;
    origin->create_child<PlayerRig>(NODE_LOCOMOTION);
    origin->add_child(std::make_unique<HipBelt>());
    origin->add_child(std::make_unique<HipSlot>("HipSlot", "right"));
    origin->add_child(std::make_unique<HipSlot>("HipSlotL", "left"));
    origin->add_child(std::make_unique<BackSlot>("BackSlot"));
    origin->add_child(std::make_unique<HandVisuals>());
}

/// Three targets down the range, a little apart sideways, at 10, 25 and 50 m from the platform.
void add_targets(engine::Node3D& range)
{
    const struct
    {
        const char* name;
        engine::Vector3 at;
    } targets[] = {
        {"Target10", {-1.5, 0.0, 2.0}}, {"Target25", {0.8, 0.0, -13.0}}, {"Target50", {-0.4, 0.0, -38.0}}};
    for (const auto& t : targets)
    {
        engine::Node* target = range.add_child(make_range_target(t.name));
        static_cast<engine::Node3D*>(target)->set_position(t.at);
    }
}

void add_environment(Hub& hub)
{
    auto* world = hub.create_child<engine::WorldEnvironment>(Hub::NODE_HUB_ENVIRONMENT);
    auto env = std::make_shared<engine::Environment>();
    env->background_mode = engine::Environment::BackgroundMode::SKY;
    env->sky = std::make_shared<engine::Sky>();
    env->sky->sky_material = std::make_shared<engine::ProceduralSkyMaterial>();
    // A light haze over the lobby that hides where the ground ends; its colour and sky share come with the
    // hub sky at start-up.
    env->fog_enabled = true;
    env->fog_density = FOG_DENSITY;
    world->set_environment(std::move(env));
    auto* sun = hub.create_child<engine::DirectionalLight3D>("Sun");
    sun->set_rotation_degrees({-50.0, 30.0, 0.0});
    sun->set_shadow_enabled(true);
}

/// The ground's material: the look of a map's default ground (terrain slot 0, the first albedo layer of the
/// package's terrain arrays) tiled every VtmapTerrain::TILE_SIZE metres as on a map; a plain grass colour
/// when the package has no arrays.
std::shared_ptr<engine::StandardMaterial3D> ground_material()
{
    auto mat = std::make_shared<engine::StandardMaterial3D>();
    mat->roughness = 1.0;
    mat->specular_mode = engine::StandardMaterial3D::SpecularMode::DISABLED;
    const std::shared_ptr<const TerrainArrays> arrays = TerrainArrays::load(TerrainArrays::RESOURCE_PATH);
    if (arrays != nullptr && !arrays->albedo_images.empty() && !arrays->albedo_images.front().is_empty())
    {
        mat->albedo_texture = engine::Texture2D::create_from_image(arrays->albedo_images.front(), true);
    }
    else
    {
        mat->albedo_color = GROUND_FALLBACK_COLOR;
    }
    return mat;
}

/// A square of `size` metres facing up, its texture coordinates in tiles of `tile` metres.
std::shared_ptr<engine::Mesh> ground_mesh(double size, double tile)
{
    engine::SurfaceArrays a;
    const double h = size / 2.0;
    for (const engine::Vector2& c :
         {engine::Vector2{-h, -h}, engine::Vector2{h, -h}, engine::Vector2{-h, h}, engine::Vector2{h, h}})
    {
        a.vertices.push_back({c.x, 0.0, c.y});
        a.normals.push_back(engine::Vector3::UP);
        a.uvs.push_back(c / tile);
    }
    a.indices = {0, 2, 1, 1, 2, 3};
    auto mesh = std::make_shared<engine::Mesh>();
    mesh->add_surface(engine::PrimitiveType::TRIANGLES, std::move(a), ground_material());
    return mesh;
}

void add_ground(Hub& hub)
{
    auto* ground = hub.create_child<engine::MeshInstance3D>("Ground");
    ground->set_mesh(ground_mesh(GROUND_SIZE, VtmapTerrain::TILE_SIZE));
    auto* body = hub.create_child<engine::StaticBody>("GroundBody");
    body->set_collision_layer(1);
    body->set_collision_mask(0);
    body->add_child(std::make_unique<engine::CollisionShape>(
        "Shape", engine::PhysicsShape::box({GROUND_SIZE, 0.2, GROUND_SIZE})));
    body->set_position({0.0, -0.1, 0.0});
}

}  // namespace

void Hub::register_scene(engine::SceneRegistry& registry)
{
    registry.register_scene(SCENE_PATH, [] {
        auto hub = std::make_unique<Hub>();
        add_rig(*hub);
        auto* platform = hub->create_child<engine::Node3D>(NODE_SPAWN_PLATFORM);
        static_cast<engine::Node3D*>(platform->add_child(make_range_board()))
            ->set_position(RANGE_BOARD_POSITION);
        auto* range = hub->create_child<engine::Node3D>("Range");
        range->set_position(RANGE_POSITION);
        range->add_child(make_range_ballistics());
        add_targets(*range);
        auto* wall = static_cast<engine::Node3D*>(hub->add_child(make_weapon_wall("WeaponWall", 1)));
        wall->set_position(WALL_POSITION);
        wall->set_rotation_degrees({0.0, WALL_YAW_DEG, 0.0});
        auto* open = static_cast<WeaponWall*>(hub->add_child(make_weapon_wall("WeaponWallOpen", 2)));
        open->heading = "Ohne Nachladen";
        open->set_position(WALL_OPEN_POSITION);
        add_environment(*hub);
        hub->add_child(std::make_unique<StartupWarmup>());
        auto* decor = hub->create_child<engine::Node3D>("Decor");
        auto* stand = decor->create_child<engine::MeshInstance3D>("PistolStand");
        stand->set_mesh(std::make_shared<engine::BoxMesh>(PISTOL_STAND_SIZE));
        stand->set_position(PISTOL_STAND_POSITION + engine::Vector3{0.0, PISTOL_STAND_SIZE.y / 2.0, 0.0});
        auto* holstered =
            static_cast<PistolPlaceholder*>(decor->add_child(std::make_unique<PistolPlaceholder>()));
        holstered->set_position(PISTOL_STAND_POSITION +
                                engine::Vector3{0.0, PISTOL_STAND_SIZE.y + 0.06, 0.0});
        holstered->add_child(PistolPlaceholder::make_model());
        add_ground(*hub);
        // The hint plaques, at eye height a couple of steps ahead of the platform.
        static_cast<engine::Node3D*>(hub->add_child(make_hint_plaque("menu")))
            ->set_position(MENU_PLAQUE_POSITION);
        static_cast<engine::Node3D*>(hub->add_child(make_hint_plaque("range")))
            ->set_position(RANGE_PLAQUE_POSITION);
        return std::unique_ptr<engine::Node>(std::move(hub));
    });
}

}  // namespace game
