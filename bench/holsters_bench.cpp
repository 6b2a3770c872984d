// Holster benchmarks: a hub frame with three holsters and four owners among 62 weapon nodes (the loadout in
// its holsters, 60 more on hooks), and a physics step with 20 dropped weapons resting and 20 falling.
#include "engine/core/clock.h"
#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_space.h"
#include "engine/scene/resource_cache.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "game/holsters/holster.h"
#include "game/holsters/hub_weapon_owner.h"
#include "game/holsters/loadout_stow.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/dropped_weapon.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/pistol_weapon.h"
#include "game/weapons/weapon_node.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;
using Steady = std::chrono::steady_clock;

// Used both as frame rate and as physics tick rate, so that one frame holds one physics step.
constexpr int HZ = 72;

// A hub cut down to what the holsters need: floor, XR rig, weapon owners, holsters and weapons,
// under a plain node. Both benchmarks start from it; the dropped-weapon one calls drop_forty() on
// top. Its frame hooks capture `this`, so an object must stay where it was built.
struct Hub
{
    Hub()
        : tree(clock)
    {
        game::set_game_package_dir(VT_BENCH_PACKAGE_DIR);
        game::LoadoutStore::set_store_path("");
        tree.set_context(std::make_shared<engine::EngineContext>());
        tree.extension<engine::ResourceCache>().set_package_dir(VT_BENCH_PACKAGE_DIR);
        tree.set_physics_ticks_per_second(HZ);
        game::M40Weapon::register_scene(tree.scene_registry());
        game::PistolWeapon::register_scene(tree.scene_registry());
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(tree).add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
        sim->set_head_transform({Basis::IDENTITY, {0.0, 1.7, 0.0}});
        hub = tree.root()->create_child<engine::Node3D>("Hub");
        auto* ground = hub->create_child<engine::StaticBody>("GroundBody");
        ground->create_child<engine::CollisionShape>("Shape")->set_shape(
            engine::PhysicsShape::box({60, 1, 60}));
        // Lowered by half the box's height of 1, which puts the floor's top at y = 0, the level
        // the drop heights count from.
        ground->set_position({0.0, -0.5, 0.0});
        origin = hub->create_child<engine::XROrigin3D>(game::NODE_XR_ORIGIN);
        origin->create_child<engine::XRCamera3D>(game::NODE_HEAD_CAMERA);
        auto* right = origin->create_child<engine::XRController3D>(game::NODE_RIGHT_HAND, "right_hand");
        auto* left = origin->create_child<engine::XRController3D>(game::NODE_LEFT_HAND, "left_hand");
        // Each hand carries one rifle owner and one pistol owner. They are collected here because
        // their setup has to wait until the rig is complete.
        std::vector<game::HubWeaponOwner*> owners = {
            right->create_child<game::HubRifle>("Rifle"), right->create_child<game::HubPistol>("PistolGrab"),
            left->create_child<game::HubRifle>("RifleGrab"), left->create_child<game::HubPistol>("Pistol")};
        origin->add_child(std::make_unique<game::HipSlot>("HipSlot", "right"));
        origin->add_child(std::make_unique<game::HipSlot>("HipSlotL", "left"));
        origin->create_child<game::BackSlot>("BackSlot");
        sim->set_pose("right_hand", "aim", Transform3D{Basis::IDENTITY, {0.3, 1.2, -0.4}});
        sim->set_pose("left_hand", "aim", Transform3D{Basis::IDENTITY, {-0.3, 1.2, -0.4}});
        // One step between building the rig and setting up the owners lets the simulated head and
        // hand poses reach the nodes first.
        step();
        for (game::HubWeaponOwner* owner : owners)
        {
            owner->setup(hub);
        }
        // Comes after the holsters exist and the owners are set up, as it puts the loadout's
        // weapons into those holsters.
        game::LoadoutStow::stow_loadout(tree);
        const std::vector<std::string> ids = game::WeaponRegistry::ids();
        const game::WeaponSlot wall("wall", std::string(game::WeaponSlot::KIND_WALL));
        for (int i = 0; i < 60; ++i)
        {
            // The ids are reused in turn: with 7 ids, weapon 9 gets ids[2]. The registry must hold
            // at least one id, or the remainder would divide by zero.
            auto* weapon = static_cast<game::WeaponNode*>(
                hub->add_child(game::WeaponNode::create(ids[static_cast<size_t>(i) % ids.size()])));
            // Three rows of 20: weapon 25 hangs at x = 1.5, z = -3.5.
            weapon->set_position({0.3 * (i % 20), 1.5, -3.0 - 0.5 * (i / 20)});
            weapon->enter_slot(&wall);
        }
        // Notes the time at the frame's poll stage; the next hook adds what has passed since then.
        // The start is set once a frame, so a second physics step in the same frame would count
        // the first one's time again. Equal frame and tick rates prevent that.
        tree.add_frame_hook(engine::FrameStage::POLL, [this](double) { physics_begin = Steady::now(); });
        tree.add_frame_hook(engine::FrameStage::AFTER_PHYSICS_STEP, [this](double) {
            physics_ns +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - physics_begin).count();
            ++physics_steps;
        });
        // One untimed second lets the scene settle. The hooks are already counting here, which is
        // why drop_forty() clears the sums.
        for (int i = 0; i < HZ; ++i)
        {
            step();
        }
    }

    /// 20 weapons dropped a second ago (resting) and 20 dropped from 30 m (still falling).
    void drop_forty()
    {
        const std::vector<std::string> ids = game::WeaponRegistry::ids();
        for (int i = 0; i < 40; ++i)
        {
            auto* weapon = static_cast<game::WeaponNode*>(
                hub->add_child(game::WeaponNode::create(ids[static_cast<size_t>(i) % ids.size()])));
            weapon->build_from_def();
            const double height = i < 20 ? 0.3 : 30.0;
            // Four rows of ten, split by height into two low and two high rows. Weapon 23 starts
            // at x = -2.5, z = 6 and height 30. The high rows have their own z values, so nothing
            // falls onto the resting weapons.
            weapon->set_global_transform(
                Transform3D{Basis::IDENTITY, {1.5 * (i % 10) - 7.0, height, 2.0 + 2.0 * (i / 10)}});
            weapon->mark_on_ground();
            if (i == 19)
            {
                // After the twentieth weapon, three seconds (216 steps) pass, so the low ones come
                // to rest before the high ones are made. The high ones are therefore still at
                // their full height when timing begins.
                for (int f = 0; f < 3 * HZ; ++f)
                {
                    step();
                }
            }
        }
        // Drops the time and steps gathered during set-up, so the average covers only the timed
        // loop.
        physics_ns = 0;
        physics_steps = 0;
    }

    // Clock and tree advance by the same 1/72 s.
    void step()
    {
        clock.advance(1.0 / HZ);
        tree.step(1.0 / HZ);
    }

    // Declared ahead of the tree because the tree is constructed with it; it is also destroyed
    // after the tree.
    engine::VirtualClock clock;
    engine::SceneTree tree;
    engine::SimulatedXRInterface* sim = nullptr;
    engine::Node3D* hub = nullptr;
    engine::XROrigin3D* origin = nullptr;
    Steady::time_point physics_begin;
    int64_t physics_ns = 0;
    int64_t physics_steps = 0;
};

/// A hub frame: three holsters following the head, their glows and draw steps, four owners, 62 weapons.
void BM_HolsterFrame(benchmark::State& state)
{
    Hub hub;
    for (auto _ : state)
    {
        hub.step();
    }
    // Counted from the group and not assumed, so a loadout that was not stowed would show as a
    // figure below 62.
    state.counters["weapons"] =
        static_cast<double>(hub.tree.get_nodes_in_group(game::WeaponNode::GROUP).size());
}
// A fixed 720 frames, ten seconds of hub time, gives each run the same amount of simulated time.
BENCHMARK(BM_HolsterFrame)->Iterations(10 * HZ)->Unit(benchmark::kMicrosecond);

/// One physics step (the bodies' caps and hover checks plus the world step) with 20 bodies resting and 20
/// falling (the first second of their fall).
void BM_DroppedPhysicsStep(benchmark::State& state)
{
    Hub hub;
    hub.drop_forty();
    for (auto _ : state)
    {
        hub.step();
    }
    // The benchmark's own time covers the whole frame; this counter isolates the physics part.
    // 3,600,000 ns over 72 steps give 50 µs per step, and no steps at all give 0.
    state.counters["physics_us/step"] = hub.physics_steps > 0 ? static_cast<double>(hub.physics_ns) / 1000.0 /
                                                                    static_cast<double>(hub.physics_steps)
                                                              : 0.0;
    state.counters["bodies"] =
        static_cast<double>(hub.tree.get_nodes_in_group(game::DroppedWeapon::GROUP).size());
}
// The count must stay small: in one second of free fall a body drops about 4.9 m, so the high
// weapons are still some 25 m up at the end. Many more iterations would measure bodies that have
// landed.
BENCHMARK(BM_DroppedPhysicsStep)->Iterations(HZ)->Unit(benchmark::kMicrosecond);

}  // namespace
