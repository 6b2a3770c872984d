// Reload benchmark: one frame of sixty idle wall weapons with their manual actions and a held rifle whose
// free hand moves through its grab zones (bolt, magazine, pouch) without gripping, so the zones are
// searched and the glow follows every frame; beside it the same frame with the free hand far away.
#include "bench/allocation_counter.h"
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
#include "game/catalog/weapon_registry.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/manual_action.h"
#include "game/weapons/weapon_node.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// Steps per simulated second. The physics rate, the clock and the tree step share it, so each call
// of step() covers one tick length of 1/72 s. The settling loop runs HZ steps, one second, and the
// benchmark 10 * HZ = 720 frames, ten seconds.
constexpr int HZ = 72;
// Hung in three rows of twenty: weapon 45 gets column 5 and row 2, thus x = 1.5 and z = -4.0.
constexpr int WALL = 60;

// Owns a complete simulated setup. The raw pointers refer to objects handed over to the tree or
// its XR server, so they are usable only as long as this object lives.
struct Scene
{
    explicit Scene(bool in_zones)
        : tree(clock)
        , in_zones(in_zones)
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
        auto* head = origin->create_child<engine::XRCamera3D>(game::NODE_HEAD_CAMERA);
        head->set_position({0.0, 1.7, 0.0});
        origin->create_child<engine::XRController3D>(game::NODE_LEFT_HAND, "left_hand");
        auto* right = origin->create_child<engine::XRController3D>(game::NODE_RIGHT_HAND, "right_hand");
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
        sim->set_pose("head", "default", Transform3D{Basis::IDENTITY, {0.0, 1.7, 0.0}});
        sim->set_pose("right_hand", "aim", Transform3D{Basis::IDENTITY, {0.2, 1.3, -0.3}});
        sim->set_pose("left_hand", "aim", Transform3D{Basis::IDENTITY, {-0.6, 1.0, 0.3}});
        // The right hand grips before the first step and never lets go, as it carries the rifle.
        // No button of the left hand is ever pressed, so it only hovers in the zones.
        sim->set_button("right_hand", "grip_click", true);
        // The rifle pointer is still null here, so this step leaves the left hand at the pose set
        // above.
        step();

        std::vector<std::string> ids;
        for (const std::string& id : game::WeaponRegistry::ids())
        {
            // Keeps only weapons with a reload, since the others would thin out the load that is
            // to be measured.
            if (const auto def = game::WeaponRegistry::get_def(id); def && def->has_reload())
            {
                ids.push_back(id);
            }
        }
        const game::WeaponSlot wall("wall", std::string(game::WeaponSlot::KIND_WALL));
        for (int i = 0; i < WALL; ++i)
        {
            // The ids repeat in turn when there are fewer than sixty: with 8 of them, weapon 8
            // takes ids[0] again.
            auto* weapon = static_cast<game::WeaponNode*>(
                scene->add_child(game::WeaponNode::create(ids[static_cast<size_t>(i) % ids.size()])));
            weapon->set_position({0.3 * (i % 20), 1.5, -3.0 - 0.5 * (i / 20)});
            weapon->enter_slot(&wall);
        }
        rifle = static_cast<game::WeaponNode*>(scene->add_child(game::WeaponNode::create("ar1")));
        rifle->attach(right);
        step();
        action = rifle->manual_action();
        // Zone centres in the rifle's own space, read after it was attached and stepped once.
        // Until this assignment the array holds zero vectors, so the step before it puts a
        // zone-seeking hand on the rifle's origin.
        zones = {action->bolt_rest_box().get_center(), action->mag_seat(), action->spec.bolt_offset};
        // Lets one second pass before anything is measured. The frame counter then stands at 74,
        // so the timed loop starts in zone 0 (74 / 12 = 6, 6 % 3 = 0) and changes to zone 1 at
        // frame 84.
        for (int i = 0; i < HZ; ++i)
        {
            step();
        }
    }

    void step()
    {
        if (rifle != nullptr)
        {
            // A new zone every 12 frames, between them the hand in one; or far away (posed all the same, so
            // both variants pay for the pose).
            const Vector3 at =
                in_zones ? zones[static_cast<size_t>(frame / 12) % zones.size()] : Vector3{-0.8, -0.3, 0.4};
            // The point is turned from rifle space into world space with the transform left by the
            // previous step. The pose must be set before tree.step, or the hand would lag one more
            // frame behind.
            sim->set_pose("left_hand", "aim",
                          Transform3D{Basis::IDENTITY, rifle->global_transform().xform(at)});
        }
        ++frame;
        // Clock and tree advance by the same amount; changing one alone would let time read from
        // the clock drift from the summed deltas.
        clock.advance(1.0 / HZ);
        tree.step(1.0 / HZ);
    }

    // Must stay declared above the tree: members are built in this order, and the tree takes the
    // clock in its constructor.
    engine::VirtualClock clock;
    engine::SceneTree tree;
    bool in_zones;
    engine::SimulatedXRInterface* sim = nullptr;
    game::WeaponNode* rifle = nullptr;
    game::ManualAction* action = nullptr;
    std::array<Vector3, 3> zones{};
    int64_t frame = 0;
};

/// Arg 1: the free hand moves through the held rifle's zones; 0: it stays far away.
void BM_ReloadFrame(benchmark::State& state)
{
    Scene scene(state.range(0) == 1);
    // Read after the scene is built and settled, so loading and first-use allocations stay out of
    // the count.
    const uint64_t allocs_before = engine::bench::allocation_count();
    int64_t glowing = 0;
    for (auto _ : state)
    {
        scene.step();
        // Shows whether the zones were really hit: a low count in the variant with Arg 1 would
        // mean that the search and glow were hardly exercised.
        glowing += scene.action->glowing_node() != nullptr ? 1 : 0;
    }
    const double allocs = static_cast<double>(engine::bench::allocation_count() - allocs_before);
    // kAvgIterations divides the total by the number of iterations, while glow_frames below stays
    // a plain sum out of 720.
    state.counters["allocs/frame"] = benchmark::Counter(allocs, benchmark::Counter::kAvgIterations);
    state.counters["glow_frames"] = static_cast<double>(glowing);
}
// The fixed iteration count gives both variants the same number of frames. A zone cycle lasts 36
// frames, so 720 frames hold exactly 20 cycles and each zone gets an equal share.
BENCHMARK(BM_ReloadFrame)->Arg(0)->Arg(1)->Iterations(10 * HZ)->Unit(benchmark::kMicrosecond);

}  // namespace
