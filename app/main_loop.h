// MainLoop: runs a SceneTree frame after frame, paced in real time or in fixed headless steps, until it ends.
#pragma once

#include "engine/core/clock.h"
#include "engine/core/command_line.h"
#include "engine/core/project_settings.h"
#include "engine/core/scene_tree.h"

#include <csignal>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

/// Package path of the first scene; empty or unregistered means the run starts without a scene.
inline constexpr std::string_view SETTING_MAIN_SCENE = "application/run/main_scene";

/// The executable's own switch for replaying a window-event script (see app/input_script.h).
inline constexpr std::string_view SWITCH_INPUT_SCRIPT = "--input-script";

/// How a run is paced and when it ends.
struct MainLoopOptions
{
    static constexpr double DEFAULT_STEP_S = 1.0 / 60.0;

    bool headless = false;  ///< fixed steps on the virtual clock; no sleeping while a limit is set
    std::optional<int64_t> max_frames;   ///< --frames=N: end after N frames
    std::optional<double> quit_after_s;  ///< --quit-after=SECONDS: end once this much tree time has passed
    int limit_exit_code = 0;             ///< --exit-code=N: the code when a limit ends the run
    /// Delta of every frame when headless or with --fixed-fps; otherwise the pacing target of real-time
    /// frames.
    double step_s = DEFAULT_STEP_S;
    bool fixed_step = false;  ///< --fixed-fps given: frames use step_s as delta even when interactive
    /// --input-script=PATH: window events replayed off-screen on fixed steps (headless pacing)
    std::optional<std::string> input_script;
    /// Bad values of engine switches (German, one line each); the executable refuses to start with any.
    std::vector<std::string> errors;

    /// Decodes the switches. Bad values land in `errors`; an --exit-code without a limit and unknown engine
    /// switches are logged and ignored.
    static MainLoopOptions from_command_line(const CommandLine& command_line);
};

/// The clocks of a run. A headless run reads a virtual clock that its loop advances by the fixed steps, so it
/// is reproducible; its Unix time is still the machine's, so what the game stores as a date (the identity's
/// last played servers) is real in every mode. Other runs read the system clock.
class RunClocks
{
public:
    explicit RunClocks(bool headless)
        : _headless(headless)
    {
    }
    RunClocks(const RunClocks&) = delete;
    RunClocks& operator=(const RunClocks&) = delete;

    /// The clock the tree reads.
    [[nodiscard]] Clock& tree_clock()
    {
        return _headless ? static_cast<Clock&>(_virtual) : static_cast<Clock&>(_system);
    }
    /// The machine's clock, also in a headless run (real-time budgets such as the network's).
    [[nodiscard]] Clock& system_clock() { return _system; }
    /// The clock the loop advances (MainLoop::set_virtual_clock); null for a run on the system clock.
    [[nodiscard]] VirtualClock* stepped() { return _headless ? &_virtual : nullptr; }

private:
    bool _headless;
    SystemClock _system;
    VirtualClock _virtual{_system};
};

/// Runs frames of one tree until it ends:
/// - the tree quits (SceneTree::quit, e.g. from a deferred call): its exit code, after the frame completes;
/// - a limit is reached (frames or tree time, checked before each frame): the tree is asked to quit with
///   limit_exit_code, which is returned (unless the game quit first);
/// - the stop flag turns non-zero (SIGINT/SIGTERM): 128 + the signal number, i.e. 130 or 143.
///
/// Headless runs step by step_s and advance the virtual clock by the same amount before each frame; with a
/// limit they never sleep, so CI runs are deterministic and fast. Without a limit, and in interactive runs,
/// frames are paced to step_s of wall time (vsync belongs to the render backend later). Interactive frames
/// without --fixed-fps use the measured wall time as delta, capped at MAX_FRAME_DELTA_S after a stall.
class MainLoop
{
public:
    static constexpr double MAX_FRAME_DELTA_S = 0.25;
    static constexpr int EXIT_CODE_SIGNAL_BASE = 128;
    /// Exit code of a run refused for bad engine switches.
    static constexpr int EXIT_CODE_USAGE = 2;

    MainLoop(SceneTree& tree, MainLoopOptions options);

    /// The clock the tree reads; advanced with every frame's delta (to the microsecond, without drift).
    /// Null for the system clock.
    void set_virtual_clock(VirtualClock* clock)
    {
        _virtual_clock = clock;
        _virtual_time_s = clock != nullptr ? static_cast<double>(clock->ticks_usec()) / 1e6 : 0.0;
    }
    /// A flag set from a signal handler to the signal number; the loop ends before the next frame.
    void set_stop_flag(const volatile std::sig_atomic_t* flag) { _stop_flag = flag; }

    /// Runs until one of the ends above and returns the process exit code.
    int run();
    /// Frames this loop has run.
    [[nodiscard]] uint64_t frames_run() const { return _frames_run; }

private:
    [[nodiscard]] bool _limit_reached() const;
    [[nodiscard]] bool _paced() const;

    SceneTree& _tree;
    MainLoopOptions _options;
    VirtualClock* _virtual_clock = nullptr;
    double _virtual_time_s = 0.0;
    const volatile std::sig_atomic_t* _stop_flag = nullptr;
    uint64_t _frames_run = 0;
};

/// The text `veltrane --help` prints: usage, engine switches, exit codes.
[[nodiscard]] std::string engine_help_text();

/// Queues the change to the scene named by SETTING_MAIN_SCENE when it is registered (it then appears in the
/// first frame's deferred stage). False, with an info line for a named but unregistered scene, otherwise.
bool start_main_scene(SceneTree& tree, const ProjectSettings& settings);

}  // namespace engine
