// Weapon benchmarks: a hub frame with sixty unheld weapons and two held ones, one of them firing
// full-automatic at 72 physics steps a second (frame time, physics-step time, allocations per shot), in the
// match context (no preview line) and in the hub (a preview line per shot); the two zero-angle searches; the
// scope views' eye tests over sixty idle scoped rifles; and whether a scoped rifle on the back holster's
// anchor keeps its scope view on in a standing pose.
#include "bench/allocation_counter.h"
#include "engine/core/clock.h"
#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/physics/physics_space.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/ballistics.h"
#include "game/weapons/casings_pool.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/manual_action.h"
#include "game/weapons/shot_fx.h"
#include "game/weapons/weapon_node.h"
#include "game/weapons/weapon_scope.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;
using Steady = std::chrono::steady_clock;

constexpr int HZ = 72;
constexpr int UNHELD = 60;

/// The hub's hands on the simulated interface, 60 weapons lying about unheld, an automatic rifle in the right
/// hand with its trigger held and a pistol in the left.
struct Scene
{
    Scene(bool local_preview, bool firing)
        : tree(clock)
    {
        game::set_game_package_dir(VT_BENCH_PACKAGE_DIR);
        tree.set_context(std::make_shared<engine::EngineContext>());
        tree.extension<engine::ResourceCache>().set_package_dir(VT_BENCH_PACKAGE_DIR);
        tree.set_physics_ticks_per_second(HZ);
        (void)engine::PhysicsSpace::of(tree);
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(tree).add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        auto* scene = tree.root()->create_child<engine::Node3D>("Main");
        auto* origin = scene->create_child<engine::XROrigin3D>(game::NODE_XR_ORIGIN);
        origin->create_child<engine::XRCamera3D>(game::NODE_HEAD_CAMERA);
        auto* left = origin->create_child<engine::XRController3D>(game::NODE_LEFT_HAND, "left_hand");
        auto* right = origin->create_child<engine::XRController3D>(game::NODE_RIGHT_HAND, "right_hand");
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
        sim->set_pose("right_hand", "aim", Transform3D{Basis::IDENTITY, {0.2, 1.3, -0.3}});
        sim->set_pose("left_hand", "aim", Transform3D{Basis::IDENTITY, {-0.2, 1.3, -0.3}});
        sim->set_button("right_hand", "grip_click", true);
        sim->set_button("left_hand", "grip_click", true);
        step();

        const std::vector<std::string> ids = game::WeaponRegistry::ids();
        const game::WeaponSlot wall("wall", std::string(game::WeaponSlot::KIND_WALL));
        for (int i = 0; i < UNHELD; ++i)
        {
            auto* weapon = static_cast<game::WeaponNode*>(
                scene->add_child(game::WeaponNode::create(ids[static_cast<size_t>(i) % ids.size()])));
            weapon->set_position({0.3 * (i % 20), 1.5, -3.0 - 0.5 * (i / 20)});
            weapon->enter_slot(&wall);
        }
        rifle = static_cast<game::WeaponNode*>(scene->add_child(game::WeaponNode::create("ar1")));
        rifle->local_preview = local_preview;
        rifle->attach(right);
        rifle->fire_requested.connect(rifle, [this](const Vector3&, const Vector3&) { ++shots; });
        auto* pistol = static_cast<game::WeaponNode*>(scene->add_child(game::WeaponNode::create("pistol1")));
        pistol->attach(left);
        game::CasingsPool::warm(&tree);
        game::ShotFX::warm(&tree);
        tree.add_frame_hook(engine::FrameStage::POLL, [this](double) { physics_begin = Steady::now(); });
        tree.add_frame_hook(engine::FrameStage::AFTER_PHYSICS_STEP, [this](double) {
            physics_ns +=
                std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now() - physics_begin).count();
            ++physics_steps;
        });
        sim->set_button("right_hand", "trigger_click", firing);
        // Warm-up second: the pools, lines and caches reach their steady state.
        for (int i = 0; i < HZ; ++i)
        {
            step();
        }
        shots = 0;
        physics_ns = 0;
        physics_steps = 0;
    }

    void step()
    {
        // The rifle is reloaded by hand in play; here its magazine is refilled so it fires the whole run.
        if (game::ManualAction* action = rifle != nullptr ? rifle->manual_action() : nullptr;
            action != nullptr && action->ammo.mag() < 2)
        {
            action->ammo = action->spec.new_ammo();
        }
        clock.advance(1.0 / HZ);
        tree.step(1.0 / HZ);
    }

    engine::VirtualClock clock;
    engine::SceneTree tree;
    engine::SimulatedXRInterface* sim = nullptr;
    game::WeaponNode* rifle = nullptr;
    Steady::time_point physics_begin;
    int64_t physics_ns = 0;
    int64_t physics_steps = 0;
    int64_t shots = 0;
};

/// Arg 0: match context (no preview line); 1: hub (a preview line per shot); 2: the same frame with the
/// trigger released, the baseline of what the frame itself allocates.
void BM_HubFrameFullAuto(benchmark::State& state)
{
    Scene scene(state.range(0) == 1, state.range(0) != 2);
    const uint64_t allocs_before = engine::bench::allocation_count();
    for (auto _ : state)
    {
        scene.step();
    }
    const double allocs = static_cast<double>(engine::bench::allocation_count() - allocs_before);
    state.counters["shots"] = static_cast<double>(scene.shots);
    state.counters["allocs/shot"] = scene.shots > 0 ? allocs / static_cast<double>(scene.shots) : 0.0;
    state.counters["allocs/frame"] = benchmark::Counter(allocs, benchmark::Counter::kAvgIterations);
    state.counters["physics_us/step"] =
        scene.physics_steps > 0
            ? static_cast<double>(scene.physics_ns) / 1000.0 / static_cast<double>(scene.physics_steps)
            : 0.0;
}
// Ten seconds of frames at 72 per second.
BENCHMARK(BM_HubFrameFullAuto)->Arg(0)->Arg(1)->Arg(2)->Iterations(10 * HZ)->Unit(benchmark::kMicrosecond);

void BM_ZeroAngleRifle(benchmark::State& state)
{
    for (auto _ : state)
    {
        const game::BallisticsProfile& profile = game::M40Ballistics::profile();
        const game::BallisticsProfile fresh{profile.muzzle_velocity, profile.drag_k,
                                            profile.zero_distance,   profile.gravity,
                                            profile.max_range,       profile.zero_upper_bound};
        benchmark::DoNotOptimize(fresh.zero_elevation_angle());
    }
}
BENCHMARK(BM_ZeroAngleRifle)->Unit(benchmark::kMicrosecond);

void BM_ZeroAnglePistol(benchmark::State& state)
{
    for (auto _ : state)
    {
        const game::BallisticsProfile& profile = game::PistolBallistics::profile();
        const game::BallisticsProfile fresh{profile.muzzle_velocity, profile.drag_k,
                                            profile.zero_distance,   profile.gravity,
                                            profile.max_range,       profile.zero_upper_bound};
        benchmark::DoNotOptimize(fresh.zero_elevation_angle());
    }
}
BENCHMARK(BM_ZeroAnglePistol)->Unit(benchmark::kMicrosecond);

/// The scoped rifles of the line-up, in the order the scope benchmarks cycle them.
const std::vector<std::string> SCOPED = {"m40", "sr1", "sr2", "sr3", "sr4", "sr5", "sr6"};

/// A tree with a head camera at standing height and nothing else.
struct ScopeScene
{
    ScopeScene()
        : tree(clock)
    {
        game::set_game_package_dir(VT_BENCH_PACKAGE_DIR);
        tree.set_context(std::make_shared<engine::EngineContext>());
        tree.extension<engine::ResourceCache>().set_package_dir(VT_BENCH_PACKAGE_DIR);
        scene = tree.root()->create_child<engine::Node3D>("Main");
        head = scene->create_child<engine::Camera3D>("Head");
        head->set_position({0.0, 1.7, 0.0});
        head->make_current();
    }
    void step()
    {
        clock.advance(1.0 / HZ);
        tree.step(1.0 / HZ);
    }

    engine::VirtualClock clock;
    engine::SceneTree tree;
    engine::Node3D* scene = nullptr;
    engine::Camera3D* head = nullptr;
};

/// The frame step of sixty scope views of idle rifles hanging 3 m and more from the head: the reticle and
/// eye tests, nothing switching (time per frame for all sixty; items: views).
void BM_ScopeEyeTestsSixtyIdle(benchmark::State& state)
{
    ScopeScene s;
    std::vector<game::WeaponScope*> scopes;
    const game::WeaponSlot wall("wall", std::string(game::WeaponSlot::KIND_WALL));
    for (int i = 0; i < UNHELD; ++i)
    {
        auto* weapon = static_cast<game::WeaponNode*>(
            s.scene->add_child(game::WeaponNode::create(SCOPED[static_cast<size_t>(i) % SCOPED.size()])));
        weapon->set_position({0.3 * (i % 20), 1.5, -3.0 - 0.5 * (i / 20)});
        weapon->enter_slot(&wall);
        if (weapon->scope_view() != nullptr && weapon->scope_view()->is_built())
        {
            scopes.push_back(weapon->scope_view());
        }
    }
    s.step();
    if (scopes.size() != static_cast<size_t>(UNHELD))
    {
        state.SkipWithError("nicht jedes Gewehr hat einen Scope-View");
        return;
    }
    for (auto _ : state)
    {
        for (game::WeaponScope* scope : scopes)
        {
            scope->update(1.0 / HZ);
        }
    }
    state.counters["views"] = static_cast<double>(scopes.size());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(scopes.size()));
}
BENCHMARK(BM_ScopeEyeTestsSixtyIdle)->Unit(benchmark::kMicrosecond);

/// A whole tree frame with the same sixty idle scoped rifles, for comparison with the eye tests alone.
void BM_FrameSixtyIdleScopedRifles(benchmark::State& state)
{
    ScopeScene s;
    const game::WeaponSlot wall("wall", std::string(game::WeaponSlot::KIND_WALL));
    for (int i = 0; i < UNHELD; ++i)
    {
        auto* weapon = static_cast<game::WeaponNode*>(
            s.scene->add_child(game::WeaponNode::create(SCOPED[static_cast<size_t>(i) % SCOPED.size()])));
        weapon->set_position({0.3 * (i % 20), 1.5, -3.0 - 0.5 * (i / 20)});
        weapon->enter_slot(&wall);
    }
    for (int i = 0; i < HZ; ++i)
    {
        s.step();
    }
    for (auto _ : state)
    {
        s.step();
    }
}
BENCHMARK(BM_FrameSixtyIdleScopedRifles)->Unit(benchmark::kMicrosecond);

/// Each scoped rifle on the back holster's anchor of a player standing with the head at `range(0)` cm,
/// looking straight ahead: the anchor lies 0.16 m right of and 0.14 m behind the head at 0.88 × head height,
/// the rifle's GripRear on it, rolled 45° flat against the back (the holster's stow orientation). Counters:
/// the distance from the head to each rifle's ScopeEye in millimetres, and how many of the rifles have their
/// scope view (the second render pass) on after three frames (none: only a weapon in a hand renders it).
void BM_BackHolsterScopeStanding(benchmark::State& state)
{
    const double head_h = static_cast<double>(state.range(0)) / 100.0;
    ScopeScene s;
    s.head->set_position({0.0, head_h, 0.0});
    const double anchor_h = std::clamp(head_h * 0.88, 0.55, 1.72);
    const Vector3 anchor{0.16, anchor_h, 0.14};
    const double r = 45.0 * 3.14159265358979323846 / 180.0;
    const Vector3 x{0.0, 0.0, 1.0};
    const Vector3 z{std::sin(r), std::cos(r), 0.0};
    const Basis stow{x, z.cross(x), z};
    int active = 0;
    for (const std::string& id : SCOPED)
    {
        std::unique_ptr<game::WeaponNode> made =
            id == "m40" ? std::unique_ptr<game::WeaponNode>(game::M40Weapon::instantiate_scene())
                        : game::WeaponNode::create(id);
        auto* weapon = static_cast<game::WeaponNode*>(s.scene->add_child(std::move(made)));
        const auto* grip = weapon->find_child<engine::Node3D>(game::WeaponNode::MARKER_GRIP_REAR);
        weapon->set_global_transform(Transform3D{stow, anchor} * grip->transform().affine_inverse());
        for (int i = 0; i < 3; ++i)
        {
            s.step();
        }
        const auto* eye = weapon->find_child<engine::Node3D>(game::WeaponNode::MARKER_SCOPE_EYE);
        state.counters[id + "_eye_mm"] =
            (eye->global_position() - s.head->global_position()).length() * 1000.0;
        active += weapon->_scope_active ? 1 : 0;
        weapon->queue_free();
        s.step();
    }
    state.counters["scopes_on"] = active;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(active);
    }
}
BENCHMARK(BM_BackHolsterScopeStanding)->ArgName("head_cm")->Arg(150)->Arg(170)->Arg(190)->Iterations(1);

}  // namespace
