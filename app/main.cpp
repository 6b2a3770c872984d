// The veltrane executable: builds the engine context, the tree and its services, then runs the main loop.
#include "app/desktop_play.h"
#include "app/input_script.h"
#include "app/main_loop.h"
#include "app/services.h"
#include "app/startup.h"
#include "game/catalog/game_package.h"
#include "game/holsters/hand_visuals.h"
#include "game/hub/hub.h"
#include "game/hub/weapon_wall.h"
#include "game/menus/first_run_flow.h"
#include "game/menus/server_browser_ui.h"
#include "game/menus/settings_panel.h"
#include "game/menus/ui_test_harness.h"
#include "game/net/log_shipper.h"
#include "game/player/start_xr.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/pistol_weapon.h"
#include "game/world/testmap_mode.h"
#include "game/world/testmap_scene.h"
#include "game/world/vtmap_terrain.h"

#include "engine/audio/audio_server.h"
#include "engine/audio/sdl_audio_device.h"
#include "engine/core/clock.h"
#include "engine/core/close_request.h"
#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/core/window_title.h"
#include "engine/gles/gles_render_device.h"
#include "engine/gles/gles_xr_binding.h"
#include "engine/gles/render_backend.h"
#include "engine/gles/screenshot.h"
#include "engine/gles/sdl_window.h"
#include "engine/io/project_settings_file.h"
#include "engine/net/multiplayer_root.h"
#include "engine/render/null_render_device.h"
#include "engine/scene/render_sync.h"
#include "engine/scene/viewport.h"
#include "engine/ui/font.h"
#include "engine/ui/input_event.h"
#include "engine/xr/openxr_interface.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_server.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Set by the signal handler to the signal number; read by the main loop between frames.
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int signal_number)
{
    stop_signal = signal_number;
}

void install_stop_handlers()
{
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

std::string executable_dir(const char* argv0)
{
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec && argv0 != nullptr)
    {
        exe = std::filesystem::absolute(argv0, ec);
    }
    return ec ? std::string() : exe.parent_path().string();
}

// Audio and XR backends: an interactive run plays through the sound card; a headless run keeps the silent
// device. Both XR interfaces are registered uninitialised (the simulated one for the desktop window to
// drive); the runtime is tried once the renderer exists (start_xr_runtime).
engine::OpenXRInterface* start_platform_backends(engine::SceneTree& tree, bool headless)
{
    engine::XRServer& xr = engine::XRServer::of(tree);
    auto* openxr =
        static_cast<engine::OpenXRInterface*>(xr.add_interface(std::make_unique<engine::OpenXRInterface>()));
    xr.add_interface(std::make_unique<engine::SimulatedXRInterface>());
    if (!headless)
    {
        engine::AudioServer::of(tree).set_device(std::make_unique<engine::SdlAudioDevice>());
    }
    return openxr;
}

// The picture: a screenshot run renders off-screen, an interactive run in a window; without either (or in
// a headless run) the null device takes the frames. The window's events go to the tree's input state each
// frame before anything else runs; closing the window is announced as a close request, then quits.
struct RenderSetup
{
    std::shared_ptr<engine::GlesRenderDevice> gles;
    engine::SdlWindow* window = nullptr;  ///< owned by the device's context
};

void give_label_font(const RenderSetup& setup, const engine::EngineContext& context)
{
    if (setup.gles == nullptr)
    {
        return;
    }
    if (const std::optional<std::string> path = context.paths.package_path("fonts/DejaVuSans.ttf"))
    {
        setup.gles->set_label_font(engine::Font::load(*path));
    }
}

RenderSetup start_render_device(engine::SceneTree& tree, bool headless, bool screenshot,
                                engine::Vector2i offscreen_size)
{
    RenderSetup setup;
    engine::MainViewport& main = tree.extension<engine::MainViewport>();
    if (screenshot)
    {
        main.set_size(offscreen_size);
        engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create_offscreen();
        setup.gles = r.device;
        engine::use_render_device(tree, std::move(r));
        return setup;
    }
    if (headless)
    {
        tree.extension<engine::RenderSync>().set_device(std::make_shared<engine::NullRenderDevice>());
        return setup;
    }
    engine::SdlWindow::OpenResult window = engine::SdlWindow::open("Veltrane", {1280, 720});
    if (!window.ok)
    {
        engine::GlesRenderDevice::CreateResult none;
        none.message = window.message;
        engine::use_render_device(tree, std::move(none));
        return setup;
    }
    engine::SdlWindow* raw = window.window.get();
    engine::GlesRenderDevice::CreateResult r = engine::GlesRenderDevice::create(std::move(window.window));
    setup.gles = r.device;
    engine::use_render_device(tree, std::move(r));
    if (setup.gles == nullptr)
    {
        return setup;
    }
    setup.window = raw;
    main.set_size(raw->drawable_size());
    engine::SceneTree* t = &tree;
    auto shown_title = std::make_shared<uint64_t>(0);
    tree.add_frame_hook(engine::FrameStage::INPUT, [t, raw, shown_title](double) {
        const bool open =
            raw->poll([t](const engine::InputEvent& event) { engine::deliver_window_input(*t, event); });
        raw->set_mouse_captured(engine::InputState::of(*t).is_mouse_captured());
        // Game code names the window (the test run: "Veltrane — Karte testen: <map>").
        const engine::WindowTitle& title = engine::WindowTitle::of(*t);
        if (title.revision() != *shown_title)
        {
            *shown_title = title.revision();
            raw->set_title(title.title());
        }
        t->extension<engine::MainViewport>().set_size(raw->drawable_size());
        if (!open)
        {
            engine::CloseRequest::of(*t).request_close(0);
        }
    });
    return setup;
}

// The XR session runs on the renderer's EGL context: a run with a GLES picture (a window, or the off-screen
// device of --screenshot) tries the runtime; a headless run with the null device leaves it alone.
void start_xr_runtime(engine::OpenXRInterface& openxr, const RenderSetup& render)
{
    if (render.gles == nullptr)
    {
        return;
    }
    openxr.set_graphics_binding(engine::make_xr_graphics_binding(render.gles));
    (void)openxr.initialize();
}

// Scene factories are registered here under their package paths. The hub is the first scene unless the
// project settings name another.
void register_scenes(engine::SceneRegistry& registry, engine::ProjectSettings& settings)
{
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
    settings.set_default(engine::SETTING_MAIN_SCENE, std::string(game::Hub::SCENE_PATH));
}

// A missing file is the normal case; an unreadable one is kept aside and reported by the loader.
void load_override_settings(engine::EngineContext& context)
{
    if (const std::optional<std::string> path = context.paths.user_path("override.cfg"))
    {
        (void)engine::load_project_settings_overrides(context.settings, *path);
    }
}

// The mouse and keyboard drive the simulated headset in a window (or from a replayed script), never in a
// test run, whose walker reads the keys itself.
void start_desktop_input(engine::SceneTree& tree, const RenderSetup& render, bool scripted)
{
    if ((render.window == nullptr && !scripted) || game::TestmapMode::active(tree.context()))
    {
        return;
    }
    auto* simulated = engine::XRServer::of(tree).find_interface<engine::SimulatedXRInterface>(
        engine::SimulatedXRInterface::DEFAULT_NAME);
    if (simulated != nullptr)
    {
        app::start_desktop_play(tree, *simulated);
    }
}

// The replayed session: its events take the window's path; its marks save the last picture.
/// A picture to keep: the last frame, drawn once more with the device's best anisotropic filtering when the
/// run draws without it (a software rasteriser, where it costs many times a frame), then saved.
engine::ScreenshotResult keep_picture(engine::SceneTree& tree, engine::GlesRenderDevice& gles,
                                      const std::string& path)
{
    const float running = gles.anisotropy();
    if (running < gles.offered_anisotropy())
    {
        gles.set_anisotropy(gles.offered_anisotropy());
        gles.draw_frame(tree.extension<engine::RenderSync>().build_frame());
        gles.set_anisotropy(running);
    }
    return engine::save_last_picture(gles, path);
}

std::unique_ptr<app::InputScriptPlayer> start_input_script(engine::SceneTree& tree, const RenderSetup& render,
                                                           app::InputScript script,
                                                           const std::string& shots_dir)
{
    app::log_weapon_shots(tree);
    engine::SceneTree* t = &tree;
    std::shared_ptr<engine::GlesRenderDevice> gles = render.gles;
    return std::make_unique<app::InputScriptPlayer>(
        tree, std::move(script),
        [t](const engine::InputEvent& event) { engine::deliver_window_input(*t, event); },
        [t, gles, shots_dir](const std::string& name) {
            if (gles == nullptr)
            {
                engine::log_info("INPUT-SCRIPT: ohne GLES 3 kein Bild '" + name + "' (übersprungen)");
                return;
            }
            std::error_code ec;
            std::filesystem::create_directories(shots_dir, ec);
            const std::string path = shots_dir + "/" + name + ".png";
            const engine::ScreenshotResult shot = keep_picture(*t, *gles, path);
            if (shot.ok)
            {
                engine::log_info(engine::vformat("INPUT-SCRIPT: Bild %s (%d×%d, %d Farben in der Stichprobe)",
                                                 path, shot.image.width(), shot.image.height(),
                                                 app::sampled_colours(shot.image)));
            }
            else
            {
                engine::log_error("INPUT-SCRIPT: kein Bild '" + name + "' (" + shot.message + ")");
            }
        });
}

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const engine::RealEnvironment environment;
    std::shared_ptr<engine::EngineContext> context = engine::make_engine_context(
        std::move(args), environment, executable_dir(argc > 0 ? argv[0] : nullptr));
    if (context->command_line.options().help)
    {
        std::fputs(engine::engine_help_text().c_str(), stdout);
        return 0;
    }
    engine::MainLoopOptions options = engine::MainLoopOptions::from_command_line(context->command_line);
    if (!options.errors.empty())
    {
        // A run with a misspelt limit would never end on its own in CI, so refuse it outright. The command
        // line has already logged each bad value.
        std::fputs("veltrane: --help zeigt die Schalter\n", stderr);
        return engine::MainLoop::EXIT_CODE_USAGE;
    }
    // Settings, identity and maps live there: a run that could not keep them must not start silently.
    const engine::IoResult user_dir = engine::prepare_user_data_dir(context->paths.user_data_dir());
    if (!user_dir.ok)
    {
        engine::log_error("Main: " + user_dir.message);
        return engine::MainLoop::EXIT_CODE_USAGE;
    }
    load_override_settings(*context);
    app::register_project_settings(context->settings);
    std::optional<app::InputScript> input_script;
    if (const std::optional<std::string>& path = options.input_script)
    {
        std::string error;
        input_script = app::InputScript::load(*path, error);
        if (!input_script)
        {
            engine::log_error("Main: Eingabe-Skript nicht lesbar: " + *path + " (" + error + ")");
            return engine::MainLoop::EXIT_CODE_USAGE;
        }
        for (const std::string& error : input_script->errors)
        {
            engine::log_warning("Main: Eingabe-Skript " + *path + ", " + error + " (übersprungen)");
        }
        if (!options.max_frames && !options.quit_after_s)
        {
            options.max_frames = static_cast<int64_t>(input_script->last_frame());
        }
    }

    // Headless runs read a virtual clock that the loop advances by its fixed steps, so they are reproducible;
    // dates the game stores come from the machine's calendar in every mode.
    engine::RunClocks clocks(options.headless);
    engine::Clock& clock = clocks.tree_clock();

    int exit_code = 0;
    {
        // Made first, so the lines of the back-ends' start already reach the master later.
        std::unique_ptr<game::LogShipper> shipper = app::make_log_shipper();
        engine::SceneTree tree(clock);
        tree.set_context(context);
        // The network's frame budget is real time, also when a headless run's virtual clock stands still.
        tree.extension<engine::TreeMultiplayer>().set_budget_clock(&clocks.system_clock());
        tree.set_physics_ticks_per_second(engine::physics_ticks_from_settings(context->settings));
        engine::OpenXRInterface* openxr = start_platform_backends(tree, options.headless);
        const std::optional<std::string>& screenshot = context->command_line.options().screenshot;
        const RenderSetup render = start_render_device(
            tree, options.headless,
            screenshot.has_value() || (input_script.has_value() && !context->command_line.options().headless),
            // A replayed session is a CI job: a smaller picture keeps it quick.
            screenshot ? engine::Vector2i{1280, 720} : engine::Vector2i{640, 360});
        give_label_font(render, *context);
        start_xr_runtime(*openxr, render);
        // The weapon registry and catalog are process-wide and have no tree to ask for the package.
        game::set_game_package_dir(context->paths.package_dir());
        // The loadout store is process-wide as well: it keeps its file in the user data folder.
        game::LoadoutStore::set_user_dir(context->paths.user_data_dir());
        app::register_global_services(tree, std::move(shipper));
        register_scenes(tree.scene_registry(), context->settings);
        if (const std::optional<std::string>& scene = context->command_line.options().scene)
        {
            if (!tree.scene_registry().has_scene(*scene))
            {
                engine::log_error("Main: Szene nicht registriert: " + *scene);
                return engine::MainLoop::EXIT_CODE_USAGE;
            }
            context->settings.set(engine::SETTING_MAIN_SCENE, *scene);
        }
        game::VtmapTerrain::set_lite_variant(engine::terrain_lite_variant(context->platform));
        engine::start_main_scene(tree, context->settings);
        start_desktop_input(tree, render, input_script.has_value());
        std::unique_ptr<app::InputScriptPlayer> script_player;
        if (input_script)
        {
            script_player = start_input_script(tree, render, std::move(*input_script),
                                               context->paths.user_data_dir() + "/shots");
        }

        engine::MainLoop loop(tree, options);
        loop.set_virtual_clock(clocks.stepped());
        install_stop_handlers();
        loop.set_stop_flag(&stop_signal);
        engine::log_info(std::string("MAIN: Start ") +
                         (options.headless ? "ohne Fenster" : "mit Echtzeit-Takt") + ", Benutzerdaten in " +
                         context->paths.user_data_dir());
        exit_code = loop.run();
        if (screenshot)
        {
            const engine::ScreenshotResult shot = render.gles != nullptr
                                                      ? keep_picture(tree, *render.gles, *screenshot)
                                                      : engine::ScreenshotResult{false, "kein GLES 3", {}};
            if (shot.ok)
            {
                engine::log_info("MAIN: Bildschirmfoto " + *screenshot);
            }
            else
            {
                engine::log_error("MAIN: kein Bildschirmfoto (" + shot.message + ")");
                exit_code = 1;
            }
        }
        engine::log_info(engine::vformat("MAIN: Ende nach %d Bildern (%.1f s Spielzeit), Code %d",
                                         static_cast<int64_t>(loop.frames_run()), tree.process_time(),
                                         exit_code));
    }
    return exit_code;
}
