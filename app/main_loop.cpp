// MainLoop: frame pacing, run limits, stop signals, the help text and the choice of the first scene.
#include "app/main_loop.h"

#include "engine/core/log.h"
#include "engine/core/variant.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace engine {

namespace {

// Sums of frame steps miss exact limits by rounding (1/60 summed 60 times is not 1.0).
constexpr double TIME_EPSILON_S = 1e-9;
}  // namespace

MainLoopOptions MainLoopOptions::from_command_line(const CommandLine& command_line)
{
    const EngineOptions& engine = command_line.options();
    MainLoopOptions options;
    options.headless = engine.headless;
    options.max_frames = engine.frames;
    options.quit_after_s = engine.quit_after_s;
    if (engine.screenshot)
    {
        // A screenshot run is a CI job: a fixed step on the virtual clock, ending on its own. The first scene
        // enters in the first frame's deferred stage, after that frame was drawn, so the picture is the
        // second frame's. A replayed script is as long as its last step (the executable sets that limit),
        // and its marks are saved at the picture's full size.
        options.headless = true;
        if (!options.max_frames && !options.quit_after_s && !command_line.has_engine_flag(SWITCH_INPUT_SCRIPT))
        {
            options.max_frames = 2;
        }
    }
    options.errors = engine.errors;
    if (command_line.has_engine_flag(SWITCH_INPUT_SCRIPT))
    {
        options.input_script = command_line.engine_value(SWITCH_INPUT_SCRIPT);
        if (!options.input_script || options.input_script->empty())
        {
            options.input_script.reset();
            options.errors.push_back("Wert fehlt für " + std::string(SWITCH_INPUT_SCRIPT));
            log_warning("CommandLine: " + options.errors.back());
        }
        // A replayed session runs on fixed steps too; the executable ends it after the script's last step.
        options.headless = true;
    }
    if (engine.fixed_fps)
    {
        options.step_s = 1.0 / static_cast<double>(*engine.fixed_fps);
        options.fixed_step = true;
    }
    if (engine.exit_code)
    {
        if (!options.max_frames && !options.quit_after_s)
        {
            log_warning("MainLoop: --exit-code wirkt nur zusammen mit --frames oder --quit-after");
        }
        else
        {
            options.limit_exit_code = *engine.exit_code;
        }
    }
    for (const std::string& unknown : command_line.unknown_engine_switches())
    {
        if (unknown == SWITCH_INPUT_SCRIPT || unknown.starts_with(std::string(SWITCH_INPUT_SCRIPT) + "="))
        {
            continue;
        }
        log_warning("MainLoop: Unbekannter Schalter: " + unknown);
    }
    return options;
}

MainLoop::MainLoop(SceneTree& tree, MainLoopOptions options)
    : _tree(tree)
    , _options(options)
{
    if (!(_options.step_s > 0.0))
    {
        _options.step_s = MainLoopOptions::DEFAULT_STEP_S;
    }
}

bool MainLoop::_limit_reached() const
{
    if (_options.max_frames && static_cast<int64_t>(_frames_run) >= *_options.max_frames)
    {
        return true;
    }
    return _options.quit_after_s && _tree.process_time() + TIME_EPSILON_S >= *_options.quit_after_s;
}

bool MainLoop::_paced() const
{
    // A limited headless run is a test or a CI job: as fast as the machine goes.
    return !_options.headless || (!_options.max_frames && !_options.quit_after_s);
}

int MainLoop::run()
{
    using SteadyClock = std::chrono::steady_clock;
    const auto step =
        std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(_options.step_s));
    const bool paced = _paced();
    const bool fixed = _options.headless || _options.fixed_step;
    SteadyClock::time_point last = SteadyClock::now();
    SteadyClock::time_point deadline = last + step;

    while (true)
    {
        if (_tree.is_quitting())
        {
            return _tree.exit_code();
        }
        if (_stop_flag != nullptr && *_stop_flag != 0)
        {
            return EXIT_CODE_SIGNAL_BASE + static_cast<int>(*_stop_flag);
        }
        if (_limit_reached())
        {
            _tree.quit(_options.limit_exit_code);
            return _tree.exit_code();
        }

        double delta = _options.step_s;
        if (!fixed)
        {
            const SteadyClock::time_point now = SteadyClock::now();
            delta = std::clamp(std::chrono::duration<double>(now - last).count(), 0.0, MAX_FRAME_DELTA_S);
            last = now;
        }
        if (_virtual_clock != nullptr)
        {
            // Advance to the rounded sum rather than by rounded steps, so the clock never drifts from tree
            // time.
            _virtual_time_s += delta;
            const auto target_usec = static_cast<uint64_t>(std::llround(_virtual_time_s * 1e6));
            const uint64_t now_usec = _virtual_clock->ticks_usec();
            if (target_usec > now_usec)
            {
                _virtual_clock->advance(static_cast<double>(target_usec - now_usec) / 1e6);
            }
        }
        _tree.step(delta);
        ++_frames_run;

        if (paced)
        {
            const SteadyClock::time_point now = SteadyClock::now();
            if (now < deadline)
            {
                std::this_thread::sleep_until(deadline);
                deadline += step;
            }
            else
            {
                // Behind by more than a frame (a stall or a slow machine): start a fresh cadence instead of
                // racing to catch up.
                deadline = now + step;
            }
        }
    }
}

std::string engine_help_text()
{
    return "Usage: veltrane [engine switches] [-- game switches]\n"
           "\n"
           "Engine switches:\n"
           "  --help                 print this help and exit\n"
           "  --headless             no window: fixed steps on a virtual clock, without sleeping when a\n"
           "                         limit is given\n"
           "  --frames=N             end the run after N frames\n"
           "  --quit-after=SECONDS   end the run after SECONDS of tree time\n"
           "  --exit-code=N          exit code (0..255) when --frames or --quit-after ends the run (default "
           "0)\n"
           "  --fixed-fps=N          step every frame by 1/N seconds (headless default: 60)\n"
           "  --user-data-dir=PATH   user data folder (default $XDG_DATA_HOME/veltrane, else\n"
           "                         ~/.local/share/veltrane); <PATH>/override.cfg overrides settings\n"
           "  --package-dir=PATH     game package folder (default <executable folder>/package)\n"
           "  --verbose              more log output\n"
           "  --screenshot=PATH      render off-screen (GLES 3 on EGL, no window) at 1280x720 and write the\n"
           "                         picture of the last frame as PNG to PATH; without --frames or\n"
           "                         --quit-after the run ends after 2 frames (the first brings the first\n"
           "                         scene in, the second draws it); exit code 1 when no picture\n"
           "                         could be made or written; with a picture (this or a window) the\n"
           "                         OpenXR runtime is tried as well; with --input-script the script's\n"
           "                         length decides and its marked pictures are 1280x720 too\n"
           "  --scene=PATH           start the registered scene PATH (e.g. scenes/start_xr) in place of\n"
           "                         the first scene; exit code 2 when no scene has that path\n"
           "  --input-script=PATH    replay the window events of the script PATH off-screen (640x360, or\n"
           "                         1280x720 with --screenshot) on fixed steps, driving the simulated\n"
           "                         headset as the desktop does, and\n"
           "                         save the pictures it marks in <user data folder>/shots; the run\n"
           "                         ends after its last step (unless --frames or --quit-after says\n"
           "                         otherwise); exit code 2 when it cannot be read\n"
           "A value may also follow its switch as the next argument (--frames 10).\n"
           "\n"
           "Exit code: the game's quit code; --exit-code (or 0) when a limit ended the run;\n"
           "130 after SIGINT, 143 after SIGTERM.\n";
}

bool start_main_scene(SceneTree& tree, const ProjectSettings& settings)
{
    const std::string path = settings.get(SETTING_MAIN_SCENE, "").as_string();
    if (path.empty())
    {
        return false;
    }
    if (!tree.scene_registry().has_scene(path))
    {
        log_info("MainLoop: Hauptszene nicht registriert, Start ohne Szene: " + path);
        return false;
    }
    return tree.change_scene(path);
}

}  // namespace engine
