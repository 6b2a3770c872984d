// Combat effects: one frame of a busy match (32 mines blinking, 4 blasts growing, 3 smoke clouds and a
// running flash-bang), and the one-time builds of the grenade effects pool and the smoke noise picture.
#include "engine/core/clock.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/render/texture.h"
#include "engine/scene/camera_3d.h"
#include "game/catalog/game_package.h"
#include "game/effects/flash_effect.h"
#include "game/effects/grenade_fx.h"
#include "game/effects/mine_world.h"
#include "game/effects/shot_fx_explosion.h"
#include "game/effects/smoke_cloud.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using engine::Vector3;

constexpr double FRAME_S = 1.0 / 72.0;

// Keeps every effect alive for the whole run, so each timed frame carries about the same load:
// mines and smoke are placed once, blasts and flash are renewed inside the loop.
void BM_EffectsBusyFrame(benchmark::State& state)
{
    engine::set_log_console(false, true);
    game::set_game_package_dir(VT_BENCH_PACKAGE_DIR);
    engine::VirtualClock clock;
    engine::SceneTree tree(clock);
    tree.root()->create_child<engine::Camera3D>("Eye")->make_current();
    auto* mines = tree.root()->create_child<game::MineWorld>(game::MineWorld::NODE_NAME);
    for (int i = 0; i < game::MineWorld::MAX_MINES; ++i)
    {
        // Mines stand 1.5 apart in a row, with three different tilts: mine 5 is at x = 7.5 and, as
        // 5 % 3 is 2, its last vector has z = 0.2.
        mines->on_mine_placed(i, 2, 1, Vector3{i * 1.5, 0.0, -10.0}, Vector3{0.0, 1.0, 0.1 * (i % 3)}, 1);
    }
    game::ShotFXExplosion* blasts = game::ShotFXExplosion::warm(&tree);
    engine::Dictionary smoke;
    // A million seconds is 72 million frames at this step, so the clouds outlast the run.
    smoke[engine::Variant("duration_s")] = 1.0e6;
    for (int i = 0; i < 3; ++i)
    {
        tree.root()->add_child(game::SmokeCloud::create(Vector3{i * 8.0, 0.0, -20.0}, smoke, 1.0));
    }
    auto* flash = tree.root()->create_child<game::FlashEffect>(game::FlashEffect::NODE_NAME);
    // One untimed step takes the new nodes' first-frame work out of the measurement.
    tree.step(FRAME_S);
    // Starting at 1.0 sets off the first round in the first iteration, as long as BLAST_TIME is no
    // more than 2 s.
    double since_blasts = 1.0;
    for (auto _ : state)
    {
        // Renewing at half the blast time means that no frame is measured with the blasts already
        // over. The renewal itself is timed.
        if (since_blasts >= game::ShotFXExplosion::BLAST_TIME * 0.5)
        {
            for (int i = 0; i < game::ShotFXExplosion::MAX_BLASTS; ++i)
            {
                blasts->blast(Vector3{i * 3.0, 0.5, -15.0});
            }
            flash->trigger(game::FlashEffect::MAX_TIME_S, 1.0, game::FlashEffect::MAX_TIME_S);
            since_blasts = 0.0;
        }
        // The virtual clock is moved by hand and by the same step as the tree, so clock time and
        // frame delta agree.
        clock.advance(FRAME_S);
        tree.step(FRAME_S);
        since_blasts += FRAME_S;
    }
    // Both counters show the state after the last frame, not an average.
    state.counters["mines"] = mines->mine_count();
    state.counters["blasts"] = blasts->active_count();
}
BENCHMARK(BM_EffectsBusyFrame)->Unit(benchmark::kMicrosecond);

// The two textures are requested before the loop, so any first-call cost of theirs stays out of
// the pool's build time.
void BM_GrenadeFXBuild(benchmark::State& state)
{
    engine::set_log_console(false, true);
    game::set_game_package_dir(VT_BENCH_PACKAGE_DIR);
    engine::VirtualClock clock;
    engine::SceneTree tree(clock);
    (void)game::GrenadeFX::soft_texture();
    (void)game::GrenadeFX::scorch_texture();
    for (auto _ : state)
    {
        game::GrenadeFX* pool = tree.root()->create_child<game::GrenadeFX>("GrenadeFX");
        benchmark::DoNotOptimize(pool);
        state.PauseTiming();
        // Removal is untimed, and it lets every iteration build into a root that holds no earlier
        // pool.
        tree.root()->remove_child(pool);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GrenadeFXBuild)->Unit(benchmark::kMicrosecond);

// Picture generation and texture creation are timed together, with no tree or render device set
// up.
void BM_SmokeNoiseTexture(benchmark::State& state)
{
    for (auto _ : state)
    {
        auto texture = engine::Texture2D::create_from_image(game::SmokeCloud::make_noise_image(), true);
        benchmark::DoNotOptimize(texture);
    }
}
BENCHMARK(BM_SmokeNoiseTexture)->Unit(benchmark::kMicrosecond);

}  // namespace
