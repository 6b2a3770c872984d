// Bots and the remote avatar manager: one frame of 64 bots, one of 32 humans with 32 bots, and the manager
// handling a 64-entry voice state list.
#include "engine/core/clock.h"
#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/scene/resource_cache.h"
#include "game/avatars/bot_avatar.h"
#include "game/avatars/match_avatars.h"
#include "game/net/combat_net.h"
#include "game/net/match_net.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// Times crowds of bots and humans fed with relayed poses, and the avatar manager's handling of a
// voice state list. The sign of a peer id ties the code together: negative ids are bots, the
// others humans, both when Scene::add picks the class and when the feed decides who also gets a
// movement state. The frame benchmarks share run_frames and differ only in head counts. The
// manager benchmark adds no avatars itself and times the call alone, without frames.
Transform3D pose(const Vector3& at, double yaw_deg = 0.0)
{
    return {Basis::from_euler_deg({0.0, yaw_deg, 0.0}), at};
}

struct Scene
{
    Scene()
        : tree(clock)
    {
        // The bots' gait lines would bury the table; warnings still show.
        engine::set_log_console(false, true);
        tree.set_context(std::make_shared<engine::EngineContext>());
        tree.extension<engine::ResourceCache>().set_package_dir(VT_BENCH_PACKAGE_DIR);
        net = tree.root()->create_child<game::MatchNet>(game::MatchNet::NODE_NAME);
        tree.root()->create_child<game::CombatNet>(game::CombatNet::NODE_NAME);
    }

    // Builds a BotAvatar for a negative id and a plain remote avatar otherwise, then hands it to
    // the tree, which owns it from then on.
    game::MatchRemoteAvatar* add(int64_t id)
    {
        std::unique_ptr<game::MatchRemoteAvatar> avatar;
        if (id < 0)
        {
            avatar = std::make_unique<game::BotAvatar>("Remote_" + std::to_string(id));
        }
        else
        {
            avatar = std::make_unique<game::MatchRemoteAvatar>("Remote_" + std::to_string(id));
        }
        avatar->peer_id = id;
        // The remainder of a negative odd number is -1 in C++, so the test compares with 0: id -2
        // goes to team A, id -1 to team B.
        avatar->set_team(id % 2 == 0 ? "A" : "B");
        return static_cast<game::MatchRemoteAvatar*>(tree.root()->add_child(std::move(avatar)));
    }

    void frame()
    {
        clock.advance(1.0 / 60.0);
        tree.step(1.0 / 60.0);
    }

    // Declared before the tree because the tree's constructor takes it.
    engine::VirtualClock clock;
    engine::SceneTree tree;
    game::MatchNet* net = nullptr;
};

/// `humans` pose-driven humans and `bots` jogging bots, each with a fresh relayed pose (and state) a frame.
void run_frames(benchmark::State& state, int humans, int bots)
{
    Scene scene;
    std::vector<game::MatchRemoteAvatar*> avatars;
    for (int i = 0; i < humans; ++i)
    {
        avatars.push_back(scene.add(i + 2));
    }
    for (int i = 0; i < bots; ++i)
    {
        // Bot ids count down from -1, so they cannot collide with the human ids, which count up
        // from 2.
        avatars.push_back(scene.add(-(i + 1)));
    }
    int frame = 0;
    const auto feed = [&] {
        const auto now = static_cast<int64_t>(scene.clock.ticks_msec());
        for (size_t i = 0; i < avatars.size(); ++i)
        {
            // The index runs on across humans and bots, so they share one grid with eight to a
            // row: with 32 humans the first bot has i = 32 and starts at x = 0, z = 12. At 2.6 m/s
            // the 20 m wrap comes after about 462 frames.
            const double x = std::fmod(2.6 * frame / 60.0, 20.0) + static_cast<double>(i % 8) * 3.0;
            const double z = static_cast<double>(i / 8) * 3.0;
            game::MatchRemoteAvatar* a = avatars[i];
            a->set_pose(pose({x, 1.7, z}, -90), pose({x + 0.3, 1.1, z - 0.25}, -90),
                        pose({x + 0.3, 1.1, z + 0.25}, -90), now);
            if (a->peer_id < 0)
            {
                // Emitted straight on the node's signal, so no network traffic is involved. The
                // speed of 2.6 matches the rate at which x grows above, so the reported jog agrees
                // with the movement.
                scene.net->pose_received.emit(a->peer_id, pose({x, 1.7, z}, -90), {}, {},
                                              game::BotAvatar::STATE_JOG, 2.6);
            }
        }
        ++frame;
    };
    // Half a simulated second of untimed frames, to keep start-up costs out of the result.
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
    state.counters["humans"] = humans;
    state.counters["bots"] = bots;
}

void BM_FrameSixtyFourBots(benchmark::State& state)
{
    run_frames(state, 0, 64);
}
BENCHMARK(BM_FrameSixtyFourBots)->Unit(benchmark::kMicrosecond);

void BM_FrameThirtyTwoHumansThirtyTwoBots(benchmark::State& state)
{
    run_frames(state, 32, 32);
}
BENCHMARK(BM_FrameThirtyTwoHumansThirtyTwoBots)->Unit(benchmark::kMicrosecond);

/// The manager's handling of one voice state list naming 64 existing peers (moves and visibility only).
void BM_ManagerVoiceStateList64(benchmark::State& state)
{
    Scene scene;
    auto* manager = scene.tree.root()->create_child<game::MatchRemoteAvatars>("MatchRemoteAvatars");
    manager->on_voice_active_changed(true);
    engine::Array peers;
    for (int64_t i = 0; i < 64; ++i)
    {
        // The first half gets the human ids 2 to 33, the second half the bot ids -1 to -32: i = 32
        // gives -1 and i = 63 gives -32.
        const int64_t id = i < 32 ? i + 2 : -(i - 31);
        peers.push_back(engine::Variant(engine::Dictionary{
            {engine::Variant("id"), engine::Variant(id)},
            {engine::Variant("pos"), engine::Variant(Vector3{static_cast<double>(i), 1.6, 0.0})}}));
    }
    // The first list introduces the peers, so it is handled outside the timing together with the
    // frame after it. The timed calls then repeat the same list for peers that are already known.
    manager->on_voice_state(peers);
    scene.frame();
    for (auto _ : state)
    {
        manager->on_voice_state(peers);
    }
    state.counters["entries"] = 64;
}
BENCHMARK(BM_ManagerVoiceStateList64)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
