// Player body: one pose step of a self-driven body with every step on (body tracker, two-handed grip snap,
// fingers), a frame of three self-driven and sixteen remote bodies, and the start-up of a body that strips
// its hidden head and hands.
#include "engine/core/clock.h"
#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/scene/resource_cache.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/player/player_body.h"
#include "game/player/rig_nodes.h"
#include "game/player/weapon_grip.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// Times player bodies in a simulated XR rig: one self-driven body per frame, a mixed crowd per
// frame, and the creation of a body with hidden parts. Scene sets up everything a self-driven body
// reads, namely head, controllers, body joints and a weapon held in both hands, and leaves it
// still. Bodies under the XR origin are never given a pose by the benchmarks, while the remote
// ones under the root get theirs through update_state before each step.
Transform3D pose(const Vector3& at, double yaw_deg = 0.0, double pitch_deg = 0.0)
{
    return {Basis::from_euler_deg({pitch_deg, yaw_deg, 0.0}), at};
}

// Stands in for a held weapon with fixed answers: the grip state is a constant 2, and the hands
// are whatever Scene stores in the two references. The anchor names must match the child nodes
// that Scene creates under the weapon.
class BenchWeapon : public engine::Node3D, public game::WeaponGrip
{
public:
    [[nodiscard]] int grip_state() const override { return 2; }
    [[nodiscard]] engine::Node3D* grip_trigger_hand() const override { return trigger.get(); }
    [[nodiscard]] std::string grip_trigger_anchor_name() const override { return "GripRear"; }
    [[nodiscard]] engine::Node3D* grip_support_hand() const override { return support.get(); }
    [[nodiscard]] std::string grip_support_anchor_name() const override { return "GripFront"; }
    engine::ObjectRef<engine::Node3D> trigger;
    engine::ObjectRef<engine::Node3D> support;
};

/// A tree with the package, the simulated XR interface with a body tracker and the rig under the root.
struct Scene
{
    Scene()
        : tree(clock)
    {
        tree.set_context(std::make_shared<engine::EngineContext>());
        tree.extension<engine::ResourceCache>().set_package_dir(VT_BENCH_PACKAGE_DIR);
        // The server takes ownership of the interface; sim only borrows it, to feed poses while
        // the server lives.
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(tree).add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        origin = tree.root()->create_child<engine::XROrigin3D>(game::NODE_XR_ORIGIN);
        origin->create_child<engine::XRCamera3D>(game::NODE_HEAD_CAMERA);
        auto* left = origin->create_child<engine::XRController3D>(game::NODE_LEFT_HAND, "left_hand");
        auto* right = origin->create_child<engine::XRController3D>(game::NODE_RIGHT_HAND, "right_hand");
        sim->set_controller_connected("left_hand", true);
        sim->set_controller_connected("right_hand", true);
        sim->set_head_transform(pose({0, 1.7, 0}, 0, -10));
        sim->set_pose("left_hand", "aim", pose({-0.1, 1.35, -0.6}, 0, -10));
        sim->set_pose("right_hand", "aim", pose({0.1, 1.35, -0.3}, 0, -10));
        sim->set_body_tracker_present(true);
        sim->set_body_tracking_data(true);
        using J = engine::XRBodyTracker::Joint;
        // Only the position flags are set, since the joints below come with an identity basis and
        // carry no real orientation.
        const uint32_t tracked =
            engine::XRBodyTracker::POSITION_VALID | engine::XRBodyTracker::POSITION_TRACKED;
        const std::pair<J, Vector3> joints[] = {
            {J::LEFT_SHOULDER, {-0.18, 1.45, 0}},  {J::RIGHT_SHOULDER, {0.18, 1.45, 0}},
            {J::LEFT_UPPER_LEG, {-0.1, 0.95, 0}},  {J::RIGHT_UPPER_LEG, {0.1, 0.95, 0}},
            {J::LEFT_UPPER_ARM, {-0.18, 1.45, 0}}, {J::LEFT_LOWER_ARM, {-0.3, 1.2, -0.1}},
            {J::RIGHT_UPPER_ARM, {0.18, 1.45, 0}}, {J::RIGHT_LOWER_ARM, {0.3, 1.2, -0.1}},
        };
        for (const auto& [joint, at] : joints)
        {
            sim->set_body_joint(joint, {Basis::IDENTITY, at}, tracked);
        }
        auto* weapon = tree.root()->create_child<BenchWeapon>("Weapon");
        // No body is handed the weapon directly; membership of this group is what makes it
        // discoverable.
        weapon->add_to_group(game::WeaponGrip::NODE_GROUP);
        weapon->trigger = engine::ObjectRef<engine::Node3D>(right);
        weapon->support = engine::ObjectRef<engine::Node3D>(left);
        // The weapon stays at the root's origin, so these are world positions too. Each anchor
        // lies close to its hand but not on it: GripRear is 3 cm above and 2 cm behind the right
        // controller's aim pose, about 3.6 cm away, which leaves the snap some distance to cover.
        weapon->create_child<engine::Node3D>("GripRear")->set_position({0.1, 1.38, -0.28});
        weapon->create_child<engine::Node3D>("GripFront")->set_position({-0.1, 1.38, -0.62});
        step(2);
    }

    // Runs whole frames, moving the clock and the tree by the same 1/60 s.
    void step(int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            clock.advance(1.0 / 60.0);
            tree.step(1.0 / 60.0);
        }
    }

    // The clock must be declared before the tree, whose constructor takes it.
    engine::VirtualClock clock;
    engine::SceneTree tree;
    engine::SimulatedXRInterface* sim = nullptr;
    engine::XROrigin3D* origin = nullptr;
};

void BM_PoseStepEveryStepOn(benchmark::State& state)
{
    Scene scene;
    auto* body = scene.origin->create_child<game::PlayerBody>("MirrorBody");
    // Half a simulated second, so loading and first-frame work are done before timing starts.
    scene.step(30);
    for (auto _ : state)
    {
        // The rig does not move between iterations, so each one poses the body from the same
        // input. The time covers the whole tree step, not the body alone.
        scene.step(1);
    }
    benchmark::DoNotOptimize(body->bone_global("LeftHand"));
}
BENCHMARK(BM_PoseStepEveryStepOn)->Unit(benchmark::kMicrosecond);

void BM_FrameThreeSelfSixteenRemote(benchmark::State& state)
{
    Scene scene;
    scene.origin->add_child(std::make_unique<game::PlayerBody>("BodyVisuals"));
    scene.origin->add_child(std::make_unique<game::PlayerBody>("EgoBody"));
    scene.origin->add_child(std::make_unique<game::PlayerBody>("MirrorBody"));
    std::vector<game::PlayerBody*> remotes;
    for (int i = 0; i < 16; ++i)
    {
        // All sixteen are created with the same name, so they are kept by pointer instead of being
        // looked up later.
        remotes.push_back(scene.tree.root()->create_child<game::PlayerBody>("Body"));
    }
    auto* visuals = scene.origin->find_child<game::PlayerBody>("BodyVisuals");
    visuals->show_head = false;
    scene.step(2);
    int frame = 0;
    for (auto _ : state)
    {
        for (size_t i = 0; i < remotes.size(); ++i)
        {
            const Vector3 at(static_cast<double>(i) * 2.0, 1.7, 5.0);
            // Each body turns up to 20 degrees either way, one radian of phase apart from its
            // neighbour: in frame 0 body 0 is at 0 degrees and body 1 at about 16.8. The changing
            // yaw gives every remote a new pose each frame.
            const double yaw = 20.0 * std::sin(frame * 0.05 + static_cast<double>(i));
            remotes[i]->update_state(pose(at, yaw), pose(at + Vector3(-0.2, -0.4, -0.4), yaw),
                                     pose(at + Vector3(0.2, -0.4, -0.4), yaw));
        }
        scene.step(1);
        ++frame;
    }
}
BENCHMARK(BM_FrameThreeSelfSixteenRemote)->Unit(benchmark::kMicrosecond);

// Timed are the constructor, the flags and add_child; the removal is paused out. One body exists
// at a time, so the rounds start from the same scene.
void BM_StartUpWithStripping(benchmark::State& state)
{
    Scene scene;
    for (auto _ : state)
    {
        auto body = std::make_unique<game::PlayerBody>("EgoBody");
        // Set before add_child, so that the body already has them when it enters the tree.
        body->show_head = false;
        body->show_hands = false;
        body->ego_view = true;
        auto* added = scene.origin->add_child(std::move(body));
        benchmark::DoNotOptimize(added);
        state.PauseTiming();
        added->queue_free();
        // The deletion asked for by queue_free is deferred, so a step has to run or the bodies
        // would pile up under the origin.
        scene.step(1);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_StartUpWithStripping)->Unit(benchmark::kMicrosecond);

}  // namespace
