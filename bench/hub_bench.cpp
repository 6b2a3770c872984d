// The hub scene: the headless start-up from making the scene to the warm-up's final line, and one hub frame
// with the wrist menu open under the pointer, both weapon walls and the mirror, as tree time alone and, where
// EGL exists, drawn off-screen at 1280 × 720 (llvmpipe here).
#include "app/services.h"
#include "bench/render_counters.h"
#include "engine/core/clock.h"
#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/gles/gles_render_device.h"
#include "engine/io/image.h"
#include "engine/math/basis.h"
#include "engine/render/null_render_device.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/openxr_interface.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_server.h"
#include "game/catalog/game_package.h"
#include "game/catalog/weapon_registry.h"
#include "game/holsters/hand_visuals.h"
#include "game/hub/hub.h"
#include "game/hub/hub_mirror.h"
#include "game/hub/loadout_menu.h"
#include "game/hub/menu_pointer.h"
#include "game/hub/startup_warmup.h"
#include "game/hub/weapon_wall.h"
#include "game/hub/wrist_menu.h"
#include "game/menus/first_run_flow.h"
#include "game/menus/server_browser_ui.h"
#include "game/menus/settings_panel.h"
#include "game/menus/ui_test_harness.h"
#include "game/net/log_shipper.h"
#include "game/player/local_store.h"
#include "game/player/start_xr.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/pistol_weapon.h"
#include "game/world/testmap_scene.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

constexpr double FRAME_S = 1.0 / 60.0;  // the headless run's default step
constexpr int MAX_STARTUP_FRAMES = 600;
constexpr std::string_view WARMUP_DONE = "WARMUP: fertig";

/// Keeps the console quiet unless VT_HUB_BENCH_LOG is set (to read what a run logged).
void quiet_console()
{
    const bool echo = std::getenv("VT_HUB_BENCH_LOG") != nullptr;
    engine::set_log_console(echo, echo);
}

/// Counts the warm-up's final lines and the warnings logged while it lives.
class LogWatch
{
public:
    LogWatch()
    {
        _id = engine::add_log_sink([this](engine::LogLevel level, std::string_view line) {
            if (line.starts_with(WARMUP_DONE))
            {
                ++done;
            }
            if (level != engine::LogLevel::INFO)
            {
                ++warnings;
            }
        });
    }
    ~LogWatch() { engine::remove_log_sink(_id); }
    LogWatch(const LogWatch&) = delete;
    LogWatch& operator=(const LogWatch&) = delete;

    std::atomic<int> done{0};
    std::atomic<int> warnings{0};

private:
    engine::LogSinkId _id = 0;
};

enum class Headset
{
    NONE,       ///< as the headless executable: the runtime's interface registered, never initialised
    SIMULATED,  ///< a simulated headset under the runtime's name, initialised, first run done
};

/// A client tree as the executable builds it (its XR interfaces, its global services and its scenes), with
/// a fresh user folder, and the device that takes the frames (none: the tree alone).
struct ClientTree
{
    ClientTree(Headset headset, std::shared_ptr<engine::RenderDevice> device)
    {
        char pattern[] = "/tmp/vt_hub_bench_XXXXXX";
        dir = mkdtemp(pattern);
        auto context = std::make_shared<engine::EngineContext>();
        context->paths = engine::UserPaths(dir, VT_BENCH_PACKAGE_DIR);
        game::LocalStore::reset_class_state();
        game::LoadoutStore::clear_map_loadout();
        game::WeaponRegistry::reset();
        if (headset == Headset::SIMULATED)
        {
            game::LocalStore store(dir, clock);
            store.load_store();
            store.first_run_done = true;
            (void)store.save_store();
        }
        tree.set_context(context);
        engine::XRServer& xr = engine::XRServer::of(tree);
        if (headset == Headset::NONE)
        {
            xr.add_interface(std::make_unique<engine::OpenXRInterface>());
            xr.add_interface(std::make_unique<engine::SimulatedXRInterface>());
        }
        else
        {
            sim = static_cast<engine::SimulatedXRInterface*>(xr.add_interface(
                std::make_unique<engine::SimulatedXRInterface>(std::string(game::Hub::XR_INTERFACE_NAME))));
            sim->set_available_display_refresh_rates({72.0, 90.0});
            sim->initialize();
        }
        if (device != nullptr)
        {
            tree.extension<engine::MainViewport>().set_size({1280, 720});
            tree.extension<engine::RenderSync>().set_device(std::move(device));
        }
        game::set_game_package_dir(VT_BENCH_PACKAGE_DIR);
        game::LoadoutStore::set_user_dir(dir);
        app::register_global_services(tree, nullptr);
        engine::SceneRegistry& registry = tree.scene_registry();
        game::Hub::register_scene(registry);
        game::WeaponWall::register_scene(registry);
        game::TestmapScene::register_scene(registry);
        game::StartXr::register_scene(registry);
        game::ServerBrowserUI::register_scene(registry);
        game::UiTestHarness::register_scene(registry);
        game::M40Weapon::register_scene(registry);
        game::PistolWeapon::register_scene(registry);
        game::HandVisuals::register_scenes(registry);
        app::register_service_scenes(registry);
        game::FirstRunFlow::register_scene(registry);
        game::SettingsPanel::register_scene(registry);
    }
    ~ClientTree()
    {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void frame()
    {
        clock.advance(FRAME_S);
        tree.step(FRAME_S);
    }

    /// Makes the hub scene and runs frames until the warm-up's final line; the frames run, or -1.
    int start(const LogWatch& watch)
    {
        const int before = watch.done.load();
        (void)tree.change_scene(game::Hub::SCENE_PATH);
        for (int frames = 1; frames <= MAX_STARTUP_FRAMES; ++frames)
        {
            frame();
            if (watch.done.load() != before)
            {
                return frames;
            }
        }
        return -1;
    }

    [[nodiscard]] game::Hub* hub() const { return dynamic_cast<game::Hub*>(tree.current_scene()); }

    std::string dir;
    engine::VirtualClock clock;
    engine::SceneTree tree{clock};
    engine::SimulatedXRInterface* sim = nullptr;
};

/// Argument `headset`: 0 as the headless executable (no runtime: the first-run flow shows its XR page),
/// 1 with a simulated headset after a finished first run. Each start-up is a fresh tree with the weapon
/// registry loaded again; the first one also meets the cold process-wide caches.
void BM_HubStartupToWarmupDone(benchmark::State& state)
{
    quiet_console();
    LogWatch watch;
    const Headset headset = state.range(0) != 0 ? Headset::SIMULATED : Headset::NONE;
    int frames = 0;
    double first_ms = -1.0;
    for (auto _ : state)
    {
        auto client = std::make_unique<ClientTree>(headset, std::make_shared<engine::NullRenderDevice>());
        const auto t0 = std::chrono::steady_clock::now();
        frames = client->start(watch);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        if (frames < 0)
        {
            state.SkipWithError("die Aufwärmphase meldet sich nicht fertig");
            break;
        }
        if (first_ms < 0.0)
        {
            first_ms = s * 1000.0;
        }
        client.reset();
    }
    state.counters["frames"] = frames;
    state.counters["first_ms"] = first_ms;
    state.counters["warnings"] = watch.warnings.load();
}
BENCHMARK(BM_HubStartupToWarmupDone)
    ->ArgName("headset")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

int count_nodes(const engine::Node* node)
{
    int n = 1;
    for (const auto& child : node->children())
    {
        n += count_nodes(child.get());
    }
    return n;
}

/// The hub after its start-up with the simulated headset: the head on the platform at standing height (1.7 m)
/// looking at the mirror's front from 2.9 m, the left hand raised with the wrist menu open on its loadout
/// page, and the right hand's pointer 0.4 m in front of the page's centre aiming at it.
struct HubFrame
{
    explicit HubFrame(std::shared_ptr<engine::RenderDevice> device)
        : client(Headset::SIMULATED, std::move(device))
    {
        if (client.start(watch) < 0)
        {
            return;
        }
        game::Hub* hub = client.hub();
        if (hub == nullptr || !hub->open_loadout_menu())
        {
            return;
        }
        const Basis toward_mirror = Basis::from_axis_angle(Vector3::UP, -std::numbers::pi / 2.0);
        client.sim->set_head_transform({toward_mirror, {0.4, 1.7, 0.0}});
        client.sim->set_pose("left_hand", "aim", {toward_mirror, {0.8, 1.6, -0.05}});
        client.sim->set_pose("left_hand", "grip", {toward_mirror, {0.8, 1.6, -0.05}});
        for (int i = 0; i < 2; ++i)
        {
            client.frame();
        }
        menu = hub->wrist_menu_node();
        pointer = dynamic_cast<game::MenuPointer*>(hub->get_node("XROrigin3D/RightHand/MenuPointer"));
        mirror = dynamic_cast<game::HubMirror*>(hub->get_node("SpawnPlatform/Mirror"));
        if (menu == nullptr || menu->panel_mesh() == nullptr || pointer == nullptr)
        {
            return;
        }
        const Transform3D& screen = menu->panel_mesh()->global_transform();
        const Vector3 normal = screen.basis.z.normalized();
        const Vector3 from = screen.origin + normal * 0.4;
        client.sim->set_pose("right_hand", "aim", {Basis::looking_at(-normal), from});
        client.sim->set_pose("right_hand", "grip", {Basis::looking_at(-normal), from});
        // Settle: the pointer's ray, the mirror's first picture, the walls' hung copies.
        for (int i = 0; i < 30; ++i)
        {
            client.frame();
        }
        ready = true;
    }

    void count(benchmark::State& state) const
    {
        state.counters["hover"] = pointer != nullptr && pointer->hovers_screen() ? 1 : 0;
        state.counters["menu_open"] = menu != nullptr && menu->is_open() ? 1 : 0;
        state.counters["mirror_on"] = mirror != nullptr && mirror->active() ? 1 : 0;
        int hooks = 0;
        int walls = 0;
        for (std::string_view name : {"WeaponWall", "WeaponWallOpen"})
        {
            if (auto* wall = dynamic_cast<game::WeaponWall*>(client.hub()->find_child(name)))
            {
                ++walls;
                hooks += wall->entry_count();
            }
        }
        state.counters["walls"] = walls;
        state.counters["wall_hooks"] = hooks;
        state.counters["nodes"] = count_nodes(client.tree.root());
    }

    LogWatch watch;
    ClientTree client;
    game::WristMenu* menu = nullptr;
    game::MenuPointer* pointer = nullptr;
    game::HubMirror* mirror = nullptr;
    bool ready = false;
};

/// The tree's own time of a hub frame: no device, so nothing is built for a picture.
void BM_HubFrameTree(benchmark::State& state)
{
    quiet_console();
    HubFrame hub(nullptr);
    if (!hub.ready)
    {
        state.SkipWithError("der Hub kommt nicht hoch");
        return;
    }
    for (auto _ : state)
    {
        hub.client.frame();
    }
    hub.count(state);
}
BENCHMARK(BM_HubFrameTree)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

/// The off-screen views under a node (scope views and the mirror's view).
void collect_views(engine::Node* node, std::vector<engine::SubViewport*>& out)
{
    if (auto* view = dynamic_cast<engine::SubViewport*>(node))
    {
        out.push_back(view);
    }
    for (const auto& child : node->children())
    {
        collect_views(child.get(), out);
    }
}

/// A whole hub frame drawn off-screen at 1280 × 720: the tree, the picture's build and draw, and the wait
/// for the GPU (counters averaged per frame: draw calls in all and per view, triangles; see
/// bench/render_counters.h). Argument `back_scope`: 1 as the hub runs; 0 holds the scope view of the rifle
/// stowed on the back off (its eye lies within the scope's eye zone of a head at this height). Since only a
/// weapon in a hand renders its view, both are the same; the pair stays so the figures compare with earlier
/// ones.
void BM_HubFrameDrawn(benchmark::State& state)
{
    quiet_console();
    engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
    if (!r.ok)
    {
        state.SkipWithError("kein GLES 3 ohne Fenster");
        return;
    }
    std::shared_ptr<engine::GlesRenderDevice> device = r.device;
    HubFrame hub(device);
    if (!hub.ready)
    {
        state.SkipWithError("der Hub kommt nicht hoch");
        return;
    }
    if (state.range(0) == 0)
    {
        std::vector<engine::SubViewport*> views;
        if (engine::Node* back = hub.client.hub()->get_node("XROrigin3D/BackSlot"))
        {
            collect_views(back, views);
        }
        for (engine::SubViewport* view : views)
        {
            view->set_update_mode(engine::SubViewport::UpdateMode::DISABLED);
        }
        hub.client.frame();
    }
    device->finish();
    if (const char* png = std::getenv("VT_HUB_BENCH_PNG"); png != nullptr)
    {
        (void)engine::save_png(device->read_main(), png);  // to look at what was measured
    }
    const int renders_before = hub.mirror != nullptr ? hub.mirror->renders() : 0;
    bench::RenderCounters counters;
    for (auto _ : state)
    {
        hub.client.frame();
        device->finish();
        counters.add(device->frame_stats());
    }
    hub.count(state);
    counters.report(state);
    if (hub.mirror != nullptr && state.iterations() > 0)
    {
        state.counters["mirror_renders_per_frame"] =
            static_cast<double>(hub.mirror->renders() - renders_before) /
            static_cast<double>(state.iterations());
    }
    int offscreen = 0;
    for (const engine::RenderView& view : hub.client.tree.extension<engine::RenderSync>().build_frame().views)
    {
        offscreen += view.main ? 0 : 1;
    }
    state.counters["offscreen_views"] = offscreen;
}
BENCHMARK(BM_HubFrameDrawn)
    ->ArgName("back_scope")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
