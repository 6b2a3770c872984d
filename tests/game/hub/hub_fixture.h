// A hub-like scene for the match entry tests: the lobby nodes with bodies and a processing node, the XR
// origin with head camera, hands, wrist menu, rig and the two weapon owners, and the match entry; the
// global services MatchState, Weather, MatchBridge and Voice before it.
#pragma once

#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/bridge/match_bridge.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "game/holsters/hub_weapon_owner.h"
#include "game/hub/match_entry.h"
#include "game/hub/wrist_menu.h"
#include "game/match/match_state.h"
#include "game/player/player_rig.h"
#include "game/player/rig_nodes.h"
#include "game/player/wrist_menu_control.h"
#include "game/voice/voice.h"
#include "game/weapons/loadout_store.h"
#include "game/world/weather.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"

#include <memory>

namespace game::test {

/// Counts its frames (the lobby's processing).
class FrameCounter : public engine::Node
{
public:
    // Processing is switched on here, so the count starts once the node is in a running tree. A
    // count that stands still shows that the lobby has been paused.
    FrameCounter() { set_process(true); }
    int frames = 0;

protected:
    void _process(double) override { ++frames; }
};

// The hub is also the wrist menu's host, so code that holds the hub can reach the menu through the
// interface without knowing its place under the left hand.
class FixtureHub : public engine::Node3D, public WristMenuHost
{
public:
    static constexpr const char* SCENE = "scenes/test/hub";
    // Null until make_fixture_hub() has filled in the reference.
    [[nodiscard]] WristMenuControl* wrist_menu() const override { return menu.get(); }
    engine::ObjectRef<WristMenu> menu;
};

// Adds a static body with one box shape under the parent, which owns it. Layer and mask are bit
// masks and are taken over unchanged.
inline engine::StaticBody* add_body(engine::Node* parent, const char* name, uint32_t layer, uint32_t mask)
{
    auto* body = parent->create_child<engine::StaticBody>(name);
    body->set_collision_layer(layer);
    body->set_collision_mask(mask);
    body->create_child<engine::CollisionShape>("Shape")->set_shape(engine::PhysicsShape::box({4, 0.2, 4}));
    return body;
}

// Builds the whole scene outside the tree and hands it to the caller. The node names matter,
// because HubScene finds its nodes by them afterwards.
inline std::unique_ptr<engine::Node> make_fixture_hub()
{
    auto hub = std::make_unique<FixtureHub>();
    hub->set_name("Hub");
    hub->create_child<engine::Node3D>("Decor");
    // The three bodies carry different layer and mask pairs, 1/1 here, then 1/0 and 4/2, so a test
    // that turns collision off and on again can notice values restored to the wrong body.
    add_body(hub->create_child<engine::Node3D>("SpawnPlatform"), "Body", 1, 1);
    hub->create_child<engine::Node3D>("Ground");
    add_body(hub.get(), "GroundBody", 1, 0);
    auto* wall = hub->create_child<engine::Node3D>("WeaponWall");
    add_body(wall, "Rack", 4, 2);
    wall->create_child<FrameCounter>("Counter");
    auto* origin = hub->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
    origin->set_position({0.0, 0.12, 0.0});
    origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
    auto* left = origin->create_child<engine::XRController3D>(NODE_LEFT_HAND, "left_hand");
    origin->create_child<engine::XRController3D>(NODE_RIGHT_HAND, "right_hand");
    // The menu hangs under the left hand, while the hub keeps only a reference to it.
    hub->menu = engine::ObjectRef<WristMenu>(left->create_child<WristMenu>(WristMenuControl::NODE_NAME));
    origin->create_child<PlayerRig>(PlayerRig::NODE_NAME);
    origin->create_child<HubRifle>("Rifle");
    origin->create_child<HubPistol>("Pistol");
    hub->create_child<MatchEntry>(MatchEntry::NODE_NAME);
    return hub;
}

/// The client tree with the services and the hub as its current scene.
struct HubScene
{
    // The order matters: the registry and context are prepared first, then the services are added,
    // and only then is the hub loaded, so its nodes find the services when they enter the tree.
    HubScene()
    {
        // The map loadout is static and outlives a scene, so one left by an earlier test has to
        // go.
        LoadoutStore::clear_map_loadout();
        // The map loadout accepts only weapons the registry knows.
        set_game_package_dir(engine::test::test_package_dir());
        // Reset after the directory is set, so that the weapons are read from the test package and
        // not kept from an earlier one.
        WeaponRegistry::reset();
        harness.tree().set_context(context);
        auto* sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(harness.tree())
                .add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
        weather = static_cast<Weather*>(harness.tree().add_service(std::make_unique<Weather>()));
        bridge = static_cast<MatchBridge*>(harness.tree().add_service(std::make_unique<MatchBridge>()));
        voice = static_cast<Voice*>(harness.tree().add_service(std::make_unique<Voice>()));
        // The scene is registered as a factory, so every change to it builds a fresh hub.
        harness.tree().scene_registry().register_scene(FixtureHub::SCENE, [] { return make_fixture_hub(); });
        harness.tree().change_scene(FixtureHub::SCENE);
        // The new scene has to be current before the lookups below can find its nodes.
        harness.step_frames(2);
        hub = dynamic_cast<FixtureHub*>(harness.tree().current_scene());
        origin = hub->find_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        rig = origin->find_child<PlayerRig>(PlayerRig::NODE_NAME);
        rig->setup(hub);
        menu = hub->menu.get();
        entry = hub->find_child<MatchEntry>(MatchEntry::NODE_NAME);
        rifle = origin->find_child<HubRifle>("Rifle");
        pistol = origin->find_child<HubPistol>("Pistol");
        counter = dynamic_cast<FrameCounter*>(hub->get_node("WeaponWall/Counter"));
    }

    // Declared before the harness, so it is created first and outlives the harness on destruction.
    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
    // The tree owns the services and the nodes. These pointers only borrow them and must not be
    // used once the tree has freed the object, for instance after the hub scene is replaced.
    MatchState* state = nullptr;
    Weather* weather = nullptr;
    MatchBridge* bridge = nullptr;
    Voice* voice = nullptr;
    FixtureHub* hub = nullptr;
    engine::XROrigin3D* origin = nullptr;
    PlayerRig* rig = nullptr;
    WristMenu* menu = nullptr;
    MatchEntry* entry = nullptr;
    HubRifle* rifle = nullptr;
    HubPistol* pistol = nullptr;
    FrameCounter* counter = nullptr;
};

}  // namespace game::test
