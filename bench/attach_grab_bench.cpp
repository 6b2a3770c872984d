// Attachments by hand: the frame while the free hand hovers at a part of a held "ar1" (boxes cached, the
// preview standing), and the wall time of the frame that takes a part off with its live rebuild.
#include "engine/core/clock.h"
#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/physics/physics_space.h"
#include "engine/scene/resource_cache.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/catalog/game_package.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/attach_grab.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/weapon_node.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;
using Steady = std::chrono::steady_clock;

/// The hands on the simulated interface and "ar1" held in the right hand with attachments by hand on.
struct Scene
{
    Scene()
        : tree(clock)
    {
        game::set_game_package_dir(VT_BENCH_PACKAGE_DIR);
        // Every change writes the loadout file, as in the game.
        game::LoadoutStore::set_store_path(
            (std::filesystem::temp_directory_path() / "vt_attach_grab_bench.cfg").string());
        tree.set_context(std::make_shared<engine::EngineContext>());
        tree.extension<engine::ResourceCache>().set_package_dir(VT_BENCH_PACKAGE_DIR);
        (void)engine::PhysicsSpace::of(tree);
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(tree).add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        auto* scene = tree.root()->create_child<engine::Node3D>("Main");
        auto* origin = scene->create_child<engine::XROrigin3D>(game::NODE_XR_ORIGIN);
        origin->create_child<engine::XRCamera3D>(game::NODE_HEAD_CAMERA);
        origin->create_child<engine::XRController3D>(game::NODE_LEFT_HAND, "left_hand");
        auto* right = origin->create_child<engine::XRController3D>(game::NODE_RIGHT_HAND, "right_hand");
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
        sim->set_pose("right_hand", "aim", Transform3D{Basis::IDENTITY, {0.3, 1.2, -0.3}});
        sim->set_pose("left_hand", "aim", Transform3D{Basis::IDENTITY, {-0.4, 1.2, -0.3}});
        sim->set_button("right_hand", "grip_click", true);
        step();
        game::WeaponNode::attach_grab_enabled = true;
        weapon = static_cast<game::WeaponNode*>(right->add_child(game::WeaponNode::create("ar1")));
        game::WeaponNode::attach_grab_enabled = false;
        weapon->attach(right);
        step();
        grab = weapon->find_child<game::AttachGrab>(game::AttachGrab::NODE_NAME);
        part = grab->part_centre("muzzle");
        left(part);
        step();
    }

    void left(const Vector3& at) { sim->set_pose("left_hand", "aim", Transform3D{Basis::IDENTITY, at}); }
    void step()
    {
        clock.advance(1.0 / 72.0);
        tree.step(1.0 / 72.0);
    }

    engine::VirtualClock clock;
    engine::SceneTree tree;
    engine::SimulatedXRInterface* sim = nullptr;
    game::WeaponNode* weapon = nullptr;
    game::AttachGrab* grab = nullptr;
    Vector3 part;
};

void BM_AttachGrabHoverFrame(benchmark::State& state)
{
    Scene s;
    for (auto _ : state)
    {
        s.step();
    }
    state.counters["preview"] = s.grab->preview() != nullptr ? 1.0 : 0.0;
}
BENCHMARK(BM_AttachGrabHoverFrame)->Unit(benchmark::kMicrosecond);

void BM_AttachGrabTakeOffFrame(benchmark::State& state)
{
    Scene s;
    for (auto _ : state)
    {
        // Grip at the part, then the pull frame (timed), then back and let go (mounted again).
        s.sim->set_button("left_hand", "grip_click", true);
        s.step();
        s.left(s.part - Vector3{0.0, 0.14, 0.0});
        const Steady::time_point t0 = Steady::now();
        s.step();
        const double took = std::chrono::duration<double>(Steady::now() - t0).count();
        state.SetIterationTime(took);
        if (s.grab->hold_state() != 2)
        {
            state.SkipWithError("not taken off");
            break;
        }
        s.left(s.part);
        s.step();
        s.sim->set_button("left_hand", "grip_click", false);
        s.step();
        s.step();
    }
}
BENCHMARK(BM_AttachGrabTakeOffFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
