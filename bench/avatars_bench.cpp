// Remote players: one frame of 32 and of 64 pose-driven human avatars (body posing and the legs' end-of-frame
// write), and one physics step of 8 falling ragdolls.
#include "engine/core/clock.h"
#include "engine/core/engine_context.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/rigid_body.h"
#include "engine/scene/resource_cache.h"
#include "game/avatars/match_remote_avatar.h"
#include "game/avatars/ragdoll_helper.h"
#include "game/net/combat_net.h"
#include "game/player/player_body.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// Times frames of a scene filled with remote avatars, first walking on relayed poses and then
// replaced in motion by falling ragdolls. Both benchmarks build a Scene, add avatars to it, and
// run some untimed frames before measuring. Time is simulated: poses are stamped from the scene's
// own clock, which moves only in frame(), so a round has to feed its poses first and run the frame
// after.
Transform3D pose(const Vector3& at, double yaw_deg = 0.0)
{
    return {Basis::from_euler_deg({0.0, yaw_deg, 0.0}), at};
}

struct Scene
{
    Scene()
        : tree(clock)
    {
        tree.set_context(std::make_shared<engine::EngineContext>());
        tree.extension<engine::ResourceCache>().set_package_dir(VT_BENCH_PACKAGE_DIR);
        auto* ground = tree.root()->create_child<engine::StaticBody>("Ground");
        ground->set_position({0, -0.5, 0});
        ground->add_child(
            std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box({400, 1, 400})));
        combat = tree.root()->create_child<game::CombatNet>(game::CombatNet::NODE_NAME);
    }

    // The id and team are set before add_child, so they are in place when the avatar enters the
    // tree, which takes ownership; the returned pointer only borrows it. Even ids join team A and
    // odd ids team B, so the first avatar, id 2, is in A.
    game::MatchRemoteAvatar* add(int64_t id)
    {
        auto avatar = std::make_unique<game::MatchRemoteAvatar>("Remote_" + std::to_string(id));
        avatar->peer_id = id;
        avatar->set_team(id % 2 == 0 ? "A" : "B");
        return static_cast<game::MatchRemoteAvatar*>(tree.root()->add_child(std::move(avatar)));
    }

    // Moves the clock by the same 1/60 s that the tree gets as its delta, so time stamps read from
    // the clock keep pace with the simulated frames.
    void frame()
    {
        clock.advance(1.0 / 60.0);
        tree.step(1.0 / 60.0);
    }

    // Members are built in the order of declaration and the tree's constructor takes the clock, so
    // clock has to stay above tree.
    engine::VirtualClock clock;
    engine::SceneTree tree;
    game::CombatNet* combat = nullptr;
};

/// Every avatar walks on its own line at 1.3 m/s and gets a fresh relayed pose each frame.
void BM_FramePoseDrivenAvatars(benchmark::State& state)
{
    Scene scene;
    const int count = static_cast<int>(state.range(0));
    std::vector<game::MatchRemoteAvatar*> avatars;
    for (int i = 0; i < count; ++i)
    {
        avatars.push_back(scene.add(i + 2));
    }
    int frame = 0;
    const auto feed = [&] {
        // Read once per round, so all avatars get the same time stamp.
        const auto now = static_cast<int64_t>(scene.clock.ticks_msec());
        for (int i = 0; i < count; ++i)
        {
            // Columns and rows are 3 m apart, eight avatars to a row: i = 10 stands in column 2 of
            // row 1, so it starts at x = 6, z = 3. The walked distance wraps at 20 m, so after
            // about 923 frames the avatars jump back to their start.
            const double x = std::fmod(1.3 * frame / 60.0, 20.0) + (i % 8) * 3.0;
            const double z = (i / 8) * 3.0;
            avatars[static_cast<size_t>(i)]->set_pose(pose({x, 1.7, z}, -90),
                                                      pose({x + 0.3, 1.1, z - 0.25}, -90),
                                                      pose({x + 0.3, 1.1, z + 0.25}, -90), now);
        }
        ++frame;
    };
    // Half a second of simulated walking, so start-up work stays out of the timed frames.
    for (int i = 0; i < 30; ++i)
    {
        feed();
        scene.frame();
    }
    for (auto _ : state)
    {
        feed();
        scene.frame();
    }
    state.counters["avatars"] = count;
}
BENCHMARK(BM_FramePoseDrivenAvatars)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

/// One frame holding one physics step (the bone-pose writes and the world step) with eight corpses falling at
/// once, their avatars and bodies stopped as in death; each round builds fresh ragdolls outside the timing
/// and measures the 10th step after activation.
void BM_PhysicsStepEightFallingRagdolls(benchmark::State& state)
{
    Scene scene;
    std::vector<game::MatchRemoteAvatar*> avatars;
    for (int i = 0; i < 8; ++i)
    {
        avatars.push_back(scene.add(i + 2));
    }
    for (int f = 0; f < 20; ++f)
    {
        const auto now = static_cast<int64_t>(scene.clock.ticks_msec());
        for (int i = 0; i < 8; ++i)
        {
            avatars[static_cast<size_t>(i)]->set_pose(pose({i * 4.0, 1.7, 0}),
                                                      pose({i * 4.0 - 0.3, 1.0, -0.2}),
                                                      pose({i * 4.0 + 0.3, 1.0, -0.2}), now);
        }
        scene.frame();
    }
    // The poses stop here as well, so from now on the avatars only provide the skeletons for the
    // ragdolls.
    for (game::MatchRemoteAvatar* a : avatars)
    {
        a->set_process(false);
        a->body()->set_process(false);
    }
    std::vector<game::RagdollHelper*> ragdolls;
    game::PickedShot shot;
    shot.valid = true;
    shot.dir = {0, 0, -1};
    for (auto _ : state)
    {
        // The first round finds the list empty and has nothing to tear down.
        state.PauseTiming();
        for (game::RagdollHelper* r : ragdolls)
        {
            r->teardown();
            r->queue_free();
        }
        ragdolls.clear();
        // queue_free defers the deletion, so a frame runs to clear the old ragdolls before new
        // ones with the same name are created.
        scene.frame();
        for (game::MatchRemoteAvatar* a : avatars)
        {
            auto* r = a->create_child<game::RagdollHelper>("HumanRagdoll");
            r->setup(a->skeleton());
            r->activate(shot, "");
            ragdolls.push_back(r);
        }
        // Nine untimed frames after activation, which makes the timed one the tenth.
        for (int s = 0; s < 9; ++s)
        {
            scene.frame();
        }
        state.ResumeTiming();
        scene.frame();
    }
    state.counters["ragdolls"] = 8;
}
BENCHMARK(BM_PhysicsStepEightFallingRagdolls)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
