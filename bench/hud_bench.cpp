// Benchmarks of the HUD parts: one wrist-minimap redraw (draw and render of its 256 px viewport with four
// zones, sixteen teammates walking between redraws and the arrow), the minimap picture of a world with 2,000
// static shapes, and filling the scoreboard with sixteen rows; the match HUD in play (five kill lines, the
// HP, map and loadout lines and the conquest strip with four chips): one render after the clock went on, the
// whole canvas drawn again, and 10 s of an active round with kill lines arriving.
#include "bench/thread_cpu.h"
#include "engine/core/clock.h"
#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/ui/theme.h"
#include "engine/ui/ui_viewport.h"
#include "game/avatars/match_avatars.h"
#include "game/hud/match_hud.h"
#include "game/hud/minimap.h"
#include "game/hud/scoreboard_panel.h"
#include "game/hud/wrist_minimap.h"
#include "game/match/match_state.h"
#include "game/match/mode_info.h"
#include "game/world/match_world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using engine::Array;
using engine::Dictionary;

constexpr int SHAPES = 2000;

void BM_WristMinimapRedraw(benchmark::State& state)
{
    engine::VirtualClock clock;
    engine::SceneTree tree(clock);
    auto* match = static_cast<game::MatchState*>(tree.add_service(std::make_unique<game::MatchState>()));
    match->my_team = "A";
    auto* bridge = tree.root()->create_child<engine::Node>("MatchBridge");
    auto* avatars = bridge->create_child<game::MatchRemoteAvatars>("MatchRemoteAvatars");
    std::vector<game::MatchRemoteAvatar*> mates;
    for (int i = 0; i < 16; ++i)
    {
        auto* a = avatars->create_child<game::MatchRemoteAvatar>("Remote_" + std::to_string(i));
        a->set_team("A");
        a->set_position({6.0 + 5.5 * i, 0.0, 20.0 + 3.0 * (i % 5)});
        avatars->avatars[i] = engine::ObjectRef<engine::Node3D>(a);
        mates.push_back(a);
    }
    auto arena = game::MatchWorld::build_from_spawn_data(
        Dictionary{{"map_size", Array{100.0, 100.0}}, {"teams", Array{}}});
    tree.root()->add_child(std::move(arena));
    auto* cam = tree.root()->create_child<engine::Node3D>("Camera");
    cam->set_position({50, 1.7, 50});
    cam->set_basis(engine::Basis::from_axis_angle({0, 1, 0}, 0.7));
    game::ModeInfo::set_mode("conquest");
    game::ModeInfo::zones.clear();
    for (int i = 0; i < 4; ++i)
    {
        game::ModeInfo::zones.push_back(
            game::ZoneRecord{{20.0 + 20.0 * i, 0, 50.0}, 10.0, i % 3 - 1, i == 3, "Z"});
    }
    auto* left = tree.root()->create_child<engine::Node3D>("LeftHand");
    auto* right = tree.root()->create_child<engine::Node3D>("RightHand");
    auto* wrist = new game::WristMinimap();  // the hand takes it over
    wrist->setup(cam, left, right);
    wrist->viewport()->set_default_theme(engine::Theme::create_default_from_package(VT_BENCH_PACKAGE_DIR));
    wrist->minimap->refresh_map();
    int step = 0;
    for (auto _ : state)
    {
        // The teammates walk on between two redraws (0.1 s at jogging speed), so their markers move.
        ++step;
        for (size_t i = 0; i < mates.size(); ++i)
        {
            const double a = 0.05 * step + 0.4 * static_cast<double>(i);
            mates[i]->set_position({6.0 + 5.5 * static_cast<double>(i) + 3.0 * std::cos(a), 0.0,
                                    20.0 + 3.0 * static_cast<double>(i % 5) + 3.0 * std::sin(a)});
        }
        wrist->minimap->queue_redraw();
        wrist->viewport()->render_now();
        benchmark::DoNotOptimize(wrist->viewport()->image().data().data());
    }
    state.counters["renders"] = static_cast<double>(wrist->viewport()->render_count());
    game::ModeInfo::reset();
}

void BM_BakeImage2000Shapes(benchmark::State& state)
{
    auto arena = game::MatchWorld::build_from_spawn_data(
        Dictionary{{"map_size", Array{400.0, 400.0}}, {"teams", Array{}}});
    for (int i = 0; i < SHAPES; ++i)
    {
        auto* body = arena->create_child<engine::StaticBody>("Obj_" + std::to_string(i));
        body->set_position({10.0 + (i % 50) * 7.6, 1.2, 10.0 + (i / 50) * 9.5});
        body->set_basis(engine::Basis::from_axis_angle({0, 1, 0}, 0.1 * i));
        body->add_child(std::make_unique<engine::CollisionShape>(
            "Shape", i % 4 == 0 ? engine::PhysicsShape::cylinder(1.5, 3.0)
                                : engine::PhysicsShape::box({4, 2.4, 2.4})));
    }
    for (auto _ : state)
    {
        engine::Image image = game::Minimap::bake_image(arena.get());
        benchmark::DoNotOptimize(image.data().data());
    }
    state.counters["shapes"] = SHAPES;
}

Array sixteen_rows()
{
    Array rows;
    for (int i = 0; i < 16; ++i)
    {
        rows.push_back(Dictionary{{"peer_id", i + 1},
                                  {"name", "Spieler_mit_Namen_" + std::to_string(i)},
                                  {"team", i % 2},
                                  {"kills", 20 - i},
                                  {"deaths", i % 5},
                                  {"ping_ms", 30 + i},
                                  {"level", i}});
    }
    return rows;
}

void BM_ScoreboardSetRows16(benchmark::State& state)
{
    engine::VirtualClock clock;
    engine::SceneTree tree(clock);
    auto* vp = tree.root()->create_child<engine::UiViewport>("Page");
    vp->set_size({1024, 512});
    vp->set_default_theme(engine::Theme::create_default_from_package(VT_BENCH_PACKAGE_DIR));
    auto* panel = vp->create_child<game::ScoreboardPanel>("ScoreboardPanel");
    const Array rows = sixteen_rows();
    const bool layout = state.range(0) != 0;
    for (auto _ : state)
    {
        panel->set_rows(rows, 3, "Spieler_mit_Namen_2");
        if (layout)
        {
            vp->layout_now();
        }
    }
    state.SetLabel(layout ? "set_rows + layout" : "set_rows");
}

/// The match HUD in an active conquest round: five kill lines, the HP, map and loadout lines and the
/// conquest strip with four chips.
struct ActiveHud
{
    engine::VirtualClock clock;
    engine::SceneTree tree{clock};
    game::MatchState* match = nullptr;
    game::MatchHUD* hud = nullptr;
    int kills = 0;

    explicit ActiveHud(bool debug_board)
    {
        match = static_cast<game::MatchState*>(tree.add_service(std::make_unique<game::MatchState>()));
        auto hud_node = std::make_unique<game::MatchHUD>();
        hud_node->loadout_text = [] {
            return std::string("Festes Loadout: M40 · keine Sekundärwaffe");
        };
        hud_node->debug_board_override = debug_board ? 1 : 0;
        hud = static_cast<game::MatchHUD*>(tree.root()->add_child(std::move(hud_node)));
        hud->_viewport->set_default_theme(engine::Theme::create_default_from_package(VT_BENCH_PACKAGE_DIR));
        game::ModeInfo::set_mode("conquest");
        match->apply_server_event(Dictionary{
            {"type", "match_started"}, {"map", "maps/example_valley.vtmap"}, {"time_limit", 900.0}});
        match->apply_server_event(Dictionary{{"type", "round_start"}});
        Array cps;
        for (int i = 0; i < 4; ++i)
        {
            cps.push_back(Dictionary{
                {"id", std::string(1, char('A' + i))}, {"owner", i % 3 - 1}, {"progress", 0.3 * i}});
        }
        hud->set_conquest("conquest", cps, 120, 95, 300);
        for (int i = 0; i < 5; ++i)
        {
            kill();
        }
        match->apply_server_event(Dictionary{{"type", "hp"}, {"hp", 64}});
        hud->_viewport->render_now();
    }
    ~ActiveHud() { game::ModeInfo::reset(); }

    void kill()
    {
        const int i = kills++;
        match->apply_server_event(Dictionary{{"type", "kill"},
                                             {"killer", "Gegner" + std::to_string(i % 7)},
                                             {"killer_team", "A"},
                                             {"victim", "[BOT] Bot" + std::to_string(i % 5)},
                                             {"victim_team", "B"},
                                             {"headshot", i % 2 == 0},
                                             {"weapon", "M40"}});
    }
};

/// One render of the active match HUD as it happens in play: the clock (the debug board shows it) went on
/// by a displayed second, so its label is drawn again.
void BM_MatchHudRenderActive(benchmark::State& state)
{
    ActiveHud s(true);
    int second = 0;
    const uint64_t pixels = s.hud->_viewport->pixels_redrawn();
    for (auto _ : state)
    {
        // 13:20 down to 1:41, then again: every report shows another second.
        s.match->match_time_remaining_changed.emit(800.0 - (second++ % 700));
        s.hud->_viewport->render_now();
    }
    state.counters["px/render"] = benchmark::Counter(
        static_cast<double>(s.hud->_viewport->pixels_redrawn() - pixels), benchmark::Counter::kAvgIterations);
}

/// For comparison: the whole canvas drawn again (what every render cost before pictures were drawn only
/// where they change).
void BM_MatchHudRenderActiveWhole(benchmark::State& state)
{
    ActiveHud s(true);
    for (auto _ : state)
    {
        s.hud->_viewport->queue_redraw();
        s.hud->_viewport->render_now();
    }
}

/// The HUD's cost per frame over 10 s of an active round at 72 frames a second, the clock running, a kill
/// line arriving every 2 s (each fading out after 6 s) with its hit marker (counters: pictures and
/// redrawn pixels per frame).
void BM_MatchHudActiveRound(benchmark::State& state)
{
    constexpr int HZ = 72;
    ActiveHud s(false);
    uint64_t renders = 0;
    uint64_t pixels = 0;
    int64_t frames = 0;
    double cpu_s = 0.0;
    for (auto _ : state)
    {
        const double cpu0 = bench::thread_cpu_seconds();
        const uint64_t r0 = s.hud->_viewport->render_count();
        const uint64_t p0 = s.hud->_viewport->pixels_redrawn();
        for (int frame = 0; frame < 10 * HZ; ++frame)
        {
            if (frame % (2 * HZ) == HZ / 2)
            {
                s.kill();
                s.match->hit_confirmed.emit(false, true);
            }
            s.tree.step(1.0 / HZ);
        }
        cpu_s += bench::thread_cpu_seconds() - cpu0;
        renders += s.hud->_viewport->render_count() - r0;
        pixels += s.hud->_viewport->pixels_redrawn() - p0;
        frames += 10 * HZ;
    }
    const double n = static_cast<double>(std::max<int64_t>(frames, 1));
    state.counters["cpu_ms/frame"] = cpu_s * 1000.0 / n;
    state.counters["renders/frame"] = static_cast<double>(renders) / n;
    state.counters["px/frame"] = static_cast<double>(pixels) / n;
    state.counters["frames"] = static_cast<double>(frames);
}

}  // namespace

BENCHMARK(BM_WristMinimapRedraw)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BakeImage2000Shapes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScoreboardSetRows16)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MatchHudRenderActive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchHudRenderActiveWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MatchHudActiveRound)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
