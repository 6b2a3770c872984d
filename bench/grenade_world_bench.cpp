// Grenade mirror: one frame of GrenadeWorld with 64 server bodies gliding toward fresh server positions and 8
// own ghosts in flight.
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/scene/camera_3d.h"
#include "game/catalog/game_package.h"
#include "game/effects/grenade_world.h"

#include <benchmark/benchmark.h>

namespace {

using engine::Vector3;

constexpr double FRAME_S = 1.0 / 72.0;
constexpr int BODIES = 64;
constexpr int GHOSTS = 8;

// All bodies and their ids are made once; the loop only moves them and tops up the ghosts.
void BM_GrenadeWorldFrame(benchmark::State& state)
{
    engine::set_log_console(false, true);
    game::set_game_package_dir(VT_BENCH_PACKAGE_DIR);
    engine::VirtualClock clock;
    engine::SceneTree tree(clock);
    tree.root()->create_child<engine::Camera3D>("Eye")->make_current();
    auto* world =
        static_cast<game::GrenadeWorld*>(tree.root()->add_child(std::make_unique<game::GrenadeWorld>()));
    // Supplies a fixed local id, since no network session runs here. It is set before the first
    // spawn.
    world->my_peer_id = [] {
        return int64_t{1};
    };
    for (int i = 0; i < BODIES; ++i)
    {
        world->_on_spawned(i, 2, "he1", Vector3{i * 0.5, 1.0, -5.0}, Vector3{0.0, 2.0, -6.0}, 3.0);
    }
    tree.step(FRAME_S);
    // Entry i of one array belongs to entry i of the other. Both are sized once and overwritten,
    // so filling them allocates nothing in the timed loop.
    engine::PackedInt32Array gids(BODIES);
    engine::PackedVector3Array positions(BODIES);
    int frame = 0;
    for (auto _ : state)
    {
        // A server update every third frame, as at 24 updates a second; the ghosts renewed before they
        // expire.
        if (frame % 3 == 0)
        {
            for (int i = 0; i < BODIES; ++i)
            {
                gids[i] = i;
                // The offset wraps every 50 frames, which keeps the bodies near their start: frame
                // 48 gives z = -7.4, frame 51 is back at -5.05.
                positions[i] = Vector3{i * 0.5, 1.0 + 0.01 * (frame % 50), -5.0 - 0.05 * (frame % 50)};
            }
            world->_on_sync(gids, positions);
        }
        if (world->ghost_count() < GHOSTS)
        {
            state.PauseTiming();
            // The first iteration makes all eight, later ones only those missing. The loop ends
            // only because each spawn raises ghost_count().
            while (world->ghost_count() < GHOSTS)
            {
                world->spawn_ghost("smoke1", Vector3{0.0, 1.5, -0.5}, Vector3{0.0, 3.0, -10.0});
            }
            state.ResumeTiming();
        }
        clock.advance(FRAME_S);
        tree.step(FRAME_S);
        ++frame;
    }
    // Read after the last frame, these show whether the intended load of 64 and 8 was still
    // present.
    state.counters["bodies"] = world->active_count();
    state.counters["ghosts"] = world->ghost_count();
}
BENCHMARK(BM_GrenadeWorldFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, so a program can link only one source that has this line. It runs the benchmarks
// registered in that program, subject to the command-line filter.
BENCHMARK_MAIN();
