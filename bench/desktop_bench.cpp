// Benchmarks of desktop play: a frame of the hub and of the mock arena at 1280 × 720 off-screen (EGL,
// llvmpipe here), reached by replaying the desktop session script, and the hub's tree without drawing.
#include "app/desktop_play.h"
#include "app/input_script.h"
#include "app/services.h"
#include "bench/render_counters.h"
#include "engine/core/engine_context.h"
#include "engine/gles/gles_render_device.h"
#include "engine/gles/render_backend.h"
#include "engine/io/file_access.h"
#include "engine/render/null_render_device.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_server.h"
#include "game/catalog/game_package.h"
#include "game/holsters/hand_visuals.h"
#include "game/hub/hub.h"
#include "game/hub/weapon_wall.h"
#include "game/menus/first_run_flow.h"
#include "game/menus/server_browser_ui.h"
#include "game/menus/settings_panel.h"
#include "game/net/log_shipper.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/pistol_weapon.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tree_harness.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace engine;

/// The client as the executable builds it for a replayed session in mock mode, on the off-screen device
/// (or the null device), with the session script played up to `frames`.
struct Session
{
    // The order matters: context and paths come first, then the package and user folders, the
    // render device and the XR interface, and last the services and scenes. The hub is entered by
    // its scene path, so change_scene has to come after the registrations. All of this, the
    // script's frames included, runs before the first timed frame.
    Session(bool draw, uint64_t frames)
    {
        context->command_line = CommandLine({"--", "--mock"});
        // User files go to the temporary folder, which the loadout store also gets below, so a run
        // neither reads nor changes a player's own files.
        context->paths = UserPaths(dir.path(), VT_BENCH_PACKAGE_DIR);
        SceneTree& tree = harness.tree();
        tree.set_context(context);
        game::set_game_package_dir(VT_BENCH_PACKAGE_DIR);
        game::LoadoutStore::set_user_dir(dir.path());
        tree.extension<MainViewport>().set_size({1280, 720});
        if (draw)
        {
            GlesRenderDevice::CreateResult r = GlesRenderDevice::create_offscreen();
            // The device is copied out before the result is moved away. It stays null if creation
            // failed, and run() checks for that.
            gles = r.device;
            use_render_device(tree, std::move(r));
        }
        else
        {
            tree.extension<RenderSync>().set_device(std::make_shared<NullRenderDevice>());
        }
        // The tree's XR server owns the interface. The plain pointer is only needed until
        // start_desktop_play, and the cast holds because the object added is of this very type.
        auto* sim = static_cast<SimulatedXRInterface*>(
            XRServer::of(tree).add_interface(std::make_unique<SimulatedXRInterface>()));
        app::register_global_services(tree, app::make_log_shipper());
        SceneRegistry& scenes = tree.scene_registry();
        game::Hub::register_scene(scenes);
        game::WeaponWall::register_scene(scenes);
        game::ServerBrowserUI::register_scene(scenes);
        game::M40Weapon::register_scene(scenes);
        game::PistolWeapon::register_scene(scenes);
        game::HandVisuals::register_scenes(scenes);
        app::register_service_scenes(scenes);
        game::FirstRunFlow::register_scene(scenes);
        game::SettingsPanel::register_scene(scenes);
        (void)tree.change_scene(game::Hub::SCENE_PATH);
        app::start_desktop_play(tree, *sim);
        const ReadResult script = read_file(VT_BENCH_SESSION_SCRIPT);
        // The player must exist before the first step, or the script would not play from its
        // start. Its callback refers to the harness's tree.
        player = std::make_unique<app::InputScriptPlayer>(
            tree, app::InputScript::parse(script.data),
            [&tree](const InputEvent& event) { deliver_window_input(tree, event); }, nullptr);
        harness.step_frames(static_cast<int>(frames));
    }

    void frame()
    {
        // The step advances the tree by one frame. With a GLES device, finish() then waits for the
        // drawing, so a frame's cost is counted in that frame and not in a later one.
        harness.step_frames(1);
        if (gles)
        {
            gles->finish();
        }
    }

    // Members are destroyed in reverse order: the player goes before the harness whose tree it
    // uses, and the folder goes last, after everything that may still have files in it.
    test::TempDir dir;
    std::shared_ptr<EngineContext> context = std::make_shared<EngineContext>();
    test::TreeHarness harness;
    std::shared_ptr<GlesRenderDevice> gles;
    std::unique_ptr<app::InputScriptPlayer> player;
};

// Frames of the session script: the XR error page dismissed (the bare hub), and the arena entered.
constexpr uint64_t HUB_FRAMES = 60;
constexpr uint64_t ARENA_FRAMES = 560;

// Each call builds a new session and replays the script, so an arena run first passes through the
// hub's frames too. The library may call a benchmark more than once while it looks for an
// iteration count, and each of those calls pays for this set-up, untimed.
void run(benchmark::State& state, bool draw, uint64_t frames)
{
    Session session(draw, frames);
    // A missing device is an error only when drawing was asked for; in the tree-only runs gles is
    // null by design.
    if (draw && !session.gles)
    {
        state.SkipWithError("kein GLES 3 (EGL) hier");
        return;
    }
    bench::RenderCounters counters;
    for (auto _ : state)
    {
        session.frame();
        // The statistics are read after frame() has finished the drawing. Tree-only runs add
        // nothing to the counters.
        if (session.gles)
        {
            counters.add(session.gles->frame_stats());
        }
    }
    counters.report(state);
}

void BM_HubFrame(benchmark::State& state)
{
    run(state, true, HUB_FRAMES);
}

void BM_MockArenaFrame(benchmark::State& state)
{
    run(state, true, ARENA_FRAMES);
}

void BM_HubTreeWithoutDrawing(benchmark::State& state)
{
    run(state, false, HUB_FRAMES);
}

void BM_MockArenaTreeWithoutDrawing(benchmark::State& state)
{
    run(state, false, ARENA_FRAMES);
}

BENCHMARK(BM_HubFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_MockArenaFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_HubTreeWithoutDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_MockArenaTreeWithoutDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
