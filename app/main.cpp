// The veltrane executable: builds the engine context, the tree and its services, then runs the main loop.
#include "app/main_loop.h"
#include "app/startup.h"
#include "game/catalog/game_package.h"
#include "game/hub/hub.h"
#include "game/match/match_state.h"
#include "game/player/settings.h"
#include "game/player/start_xr.h"
#include "game/world/testmap_scene.h"
#include "game/world/weather.h"

#include "engine/audio/audio_server.h"
#include "engine/audio/sdl_audio_device.h"
#include "engine/core/clock.h"
#include "engine/core/command_line.h"
#include "engine/core/engine_context.h"
#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "engine/core/text_format.h"
#include "engine/io/project_settings_file.h"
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

// Global services are added here as fixed-name children of the root, in their fixed order, before the first
// scene. Weather connects to MatchState's signals when it is ready, so MatchState comes first; Settings comes
// before anything that links to its signals.
void register_global_services(engine::SceneTree& tree)
{
    tree.add_service(std::make_unique<game::MatchState>());
    tree.add_service(std::make_unique<game::Weather>());
    tree.add_service(std::make_unique<game::Settings>());
}

// Audio and XR backends: an interactive run plays through the sound card and tries the XR runtime; a
// headless run keeps the silent device and leaves the runtime alone. The simulated interface is registered
// for the desktop window to drive; it starts uninitialised.
void start_platform_backends(engine::SceneTree& tree, bool headless)
{
    engine::XRServer& xr = engine::XRServer::of(tree);
    engine::XRInterface* openxr = xr.add_interface(std::make_unique<engine::OpenXRInterface>());
    xr.add_interface(std::make_unique<engine::SimulatedXRInterface>());
    if (headless)
    {
        return;
    }
    engine::AudioServer::of(tree).set_device(std::make_unique<engine::SdlAudioDevice>());
    openxr->initialize();
}

// Scene factories are registered here under their package paths. The hub is the first scene unless the
// project settings name another.
void register_scenes(engine::SceneRegistry& registry, engine::ProjectSettings& settings)
{
    game::Hub::register_scene(registry);
    game::TestmapScene::register_scene(registry);
    game::StartXr::register_scene(registry);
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
    const engine::MainLoopOptions options = engine::MainLoopOptions::from_command_line(context->command_line);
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

    // Headless runs read a virtual clock that the loop advances by its fixed steps, so they are reproducible.
    engine::VirtualClock virtual_clock;
    engine::SystemClock system_clock;
    engine::Clock& clock = options.headless ? static_cast<engine::Clock&>(virtual_clock) : system_clock;

    int exit_code = 0;
    {
        engine::SceneTree tree(clock);
        tree.set_context(context);
        tree.set_physics_ticks_per_second(engine::physics_ticks_from_settings(context->settings));
        start_platform_backends(tree, options.headless);
        // The weapon registry and catalog are process-wide and have no tree to ask for the package.
        game::set_game_package_dir(context->paths.package_dir());
        register_global_services(tree);
        register_scenes(tree.scene_registry(), context->settings);
        engine::start_main_scene(tree, context->settings);

        engine::MainLoop loop(tree, options);
        loop.set_virtual_clock(options.headless ? &virtual_clock : nullptr);
        install_stop_handlers();
        loop.set_stop_flag(&stop_signal);
        engine::log_info(std::string("MAIN: Start ") +
                         (options.headless ? "ohne Fenster" : "mit Echtzeit-Takt") + ", Benutzerdaten in " +
                         context->paths.user_data_dir());
        exit_code = loop.run();
        engine::log_info(engine::vformat("MAIN: Ende nach %d Bildern (%.1f s Spielzeit), Code %d",
                                         static_cast<int64_t>(loop.frames_run()), tree.process_time(),
                                         exit_code));
    }
    return exit_code;
}
