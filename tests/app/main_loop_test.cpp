// Tests for the main loop: headless limits and exit codes, quitting from the game, stop signals, switches.
#include "app/main_loop.h"

#include "engine/core/clock.h"
#include "engine/core/command_line.h"
#include "engine/core/node.h"
#include "engine/core/project_settings.h"
#include "engine/core/scene_tree.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace engine {
namespace {

// One command line and how its run must end. The same number of frames is expected from the loop
// and from the tree.
struct LimitCase
{
    const char* name;
    std::vector<std::string> args;
    int expected_code;
    uint64_t expected_frames;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LimitCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const LimitCase& c, std::ostream* os)
{
    *os << c.name;
}

// Time limits turn into frames through the step: 1 s at the default 60 per second is 60 frames,
// 0.5 s at --fixed-fps=10 is 5, and 0.25 s is 15, which comes before --frames=100. Switches after
// "--" are not the loop's, so that row still ends with 0. The names become test names and must be
// unique, made of letters, digits and underscores.
const LimitCase LIMIT_CASES[] = {
    {"frames", {"--headless", "--frames=5"}, 0, 5},
    {"frames_with_exit_code", {"--headless", "--frames", "3", "--exit-code=7"}, 7, 3},
    {"zero_frames", {"--headless", "--frames=0", "--exit-code=2"}, 2, 0},
    {"quit_after_one_second", {"--headless", "--quit-after=1", "--exit-code=3"}, 3, 60},
    {"quit_after_with_fixed_fps", {"--headless", "--quit-after=0.5", "--fixed-fps=10"}, 0, 5},
    {"earlier_limit_wins", {"--headless", "--frames=100", "--quit-after=0.25"}, 0, 15},
    {"game_switches_ignored", {"--headless", "--frames=2", "--", "--exit-code=9"}, 0, 2},
    // The first frame brings the first scene in; the second draws it.
    {"screenshot_draws_the_first_scene", {"--screenshot=bild.png"}, 0, 2},
    {"screenshot_with_frames", {"--screenshot=bild.png", "--frames=1"}, 0, 1},
};

class MainLoopLimitTest : public testing::TestWithParam<LimitCase>
{
};

TEST_P(MainLoopLimitTest, HeadlessRunEndsAtTheLimitWithTheRequestedCode)
{
    const LimitCase& c = GetParam();
    const MainLoopOptions options = MainLoopOptions::from_command_line(CommandLine(c.args));
    // The screenshot rows do not pass --headless, so for them this checks that the switch implies
    // it.
    ASSERT_TRUE(options.headless);
    VirtualClock clock;
    SceneTree tree(clock);
    MainLoop loop(tree, options);
    // The loop has to step the same clock the tree reads; the comparison of ticks and process time
    // at the end depends on it.
    loop.set_virtual_clock(&clock);

    EXPECT_EQ(loop.run(), c.expected_code);
    EXPECT_EQ(loop.frames_run(), c.expected_frames);
    EXPECT_EQ(tree.frame_count(), c.expected_frames);
    // Holds for the row with zero frames too: reaching a limit puts the tree into its quitting
    // state even when no frame ran.
    EXPECT_TRUE(tree.is_quitting());
    // The virtual clock moved by exactly the frames' steps.
    EXPECT_NEAR(static_cast<double>(clock.ticks_usec()) / 1e6, tree.process_time(), 1e-6);
}

// A screenshot alone defaults to two frames. With a script that default must stay unset, or the
// replay would be cut off after frame 2; an explicit --frames still counts.
TEST(MainLoopOptionsTest, ScreenshotOfAReplayedScriptLeavesTheLengthToTheScript)
{
    const MainLoopOptions alone = MainLoopOptions::from_command_line(CommandLine({"--screenshot=bild.png"}));
    EXPECT_EQ(alone.max_frames, std::optional<int64_t>(2));
    const MainLoopOptions replay = MainLoopOptions::from_command_line(
        CommandLine({"--screenshot=bild.png", "--input-script=sitzung.script"}));
    EXPECT_TRUE(replay.headless);
    EXPECT_FALSE(replay.max_frames.has_value()) << "the executable sets the script's last frame";
    EXPECT_FALSE(replay.quit_after_s.has_value());
    EXPECT_EQ(replay.input_script, std::optional<std::string>("sitzung.script"));
    const MainLoopOptions limited = MainLoopOptions::from_command_line(
        CommandLine({"--screenshot=bild.png", "--input-script=sitzung.script", "--frames=7"}));
    EXPECT_EQ(limited.max_frames, std::optional<int64_t>(7));
}

INSTANTIATE_TEST_SUITE_P(Limits, MainLoopLimitTest, testing::ValuesIn(LIMIT_CASES),
                         [](const testing::TestParamInfo<LimitCase>& info) {
                             return std::string(info.param.name);
                         });

/// Asks the tree to quit from a deferred call in a given frame, as game code does.
class Quitter : public Node
{
public:
    // The counter is raised before it is compared, so the first frame is 1 and the default 0 never
    // asks to quit.
    int quit_in_frame = 0;
    int code = 0;
    int frame = 0;
    Quitter() { set_process(true); }

protected:
    void _process(double) override
    {
        // Compared for equality, so the request is made once even if more frames were to follow.
        if (++frame == quit_in_frame)
        {
            SceneTree* tree = get_tree();
            // The exit code is copied when the call is queued, and the tree is captured directly,
            // so the lambda reads nothing from the node when it runs.
            get_tree()->call_deferred(this, [tree, c = code] { tree->quit(c); });
        }
    }
};

// The command line would end the run after 100 frames with code 1. Getting 42 after 4 frames shows
// that the game's own quit decides both.
TEST(MainLoopTest, QuitFromADeferredCallEndsTheLoopWithItsCode)
{
    VirtualClock clock;
    SceneTree tree(clock);
    Quitter* quitter = tree.root()->create_child<Quitter>("Quitter");
    quitter->quit_in_frame = 4;
    quitter->code = 42;
    MainLoop loop(tree, MainLoopOptions::from_command_line(
                            CommandLine({"--headless", "--frames=100", "--exit-code=1"})));
    loop.set_virtual_clock(&clock);

    EXPECT_EQ(loop.run(), 42);
    EXPECT_EQ(loop.frames_run(), 4u) << "the quitting frame completes, no frame follows";
}

// Shells report a process ended by a signal as 128 plus its number: SIGINT is 2 and gives 130,
// SIGTERM is 15 and gives 143.
TEST(MainLoopTest, StopSignalEndsTheLoopWithTheShellCode)
{
    const struct
    {
        int signal_number;
        int expected_code;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.signal_number);
        VirtualClock clock;
        SceneTree tree(clock);
        // volatile sig_atomic_t is the type a signal handler may portably write. Zero means that
        // no signal has come.
        volatile std::sig_atomic_t stop = 0;
        int frames = 0;
        const int signal_number = c.signal_number;
        // No real signal is raised, so the test process is not disturbed. The flag is set during
        // the third frame, which still completes, hence three frames run; --frames=50 ends the
        // loop should the flag go unnoticed.
        tree.add_frame_hook(FrameStage::RENDER, [&](double) {
            if (++frames == 3)
            {
                stop = signal_number;  // what the handler does
            }
        });
        MainLoop loop(tree, MainLoopOptions::from_command_line(CommandLine({"--headless", "--frames=50"})));
        loop.set_stop_flag(&stop);
        EXPECT_EQ(loop.run(), c.expected_code);
        EXPECT_EQ(loop.frames_run(), 3u);
    }
}

TEST(MainLoopOptionsTest, BadSwitchValuesAreErrorsAndUnknownSwitchesWarnings)
{
    // 255 is accepted and 256 refused, which fixes the upper end of the exit codes. An exit code
    // without a limit is no error: it is dropped with a warning and the code stays 0.
    const struct
    {
        std::vector<std::string> args;
        int expected_code;
        bool expect_error;
        const char* expected_warning;
    } cases[] = {
        {{"--frames=1", "--exit-code=256"}, 0, true, "CommandLine: Ungültiger Wert für --exit-code: 256"},
        {{"--frames=1", "--exit-code=-1"}, 0, true, "CommandLine: Ungültiger Wert für --exit-code: -1"},
        {{"--frames=1", "--exit-code=drei"}, 0, true, "CommandLine: Ungültiger Wert für --exit-code: drei"},
        {{"--frames=zehn"}, 0, true, "CommandLine: Ungültiger Wert für --frames: zehn"},
        {{"--quit-after"}, 0, true, "CommandLine: Wert fehlt für --quit-after"},
        {{"--exit-code=4"},
         0,
         false,
         "MainLoop: --exit-code wirkt nur zusammen mit --frames oder --quit-after"},
        {{"--frames=1", "--exit-code=255", "--bogus=1"},
         255,
         false,
         "MainLoop: Unbekannter Schalter: --bogus=1"},
    };
    for (const auto& c : cases)
    {
        // The switch at fault stands last in each row, so it serves as the label.
        SCOPED_TRACE(c.args.back());
        // Created before the parsing, which is when the warnings are logged, and anew for each
        // row, so that the count below covers that row alone.
        test::LogCapture log;
        const MainLoopOptions options = MainLoopOptions::from_command_line(CommandLine(c.args));
        EXPECT_EQ(options.limit_exit_code, c.expected_code);
        EXPECT_EQ(!options.errors.empty(), c.expect_error);
        // Exactly one warning is expected in the error rows as well: a bad value is logged besides
        // being added to the errors.
        EXPECT_EQ(log.warnings().size(), 1u);
        EXPECT_TRUE(log.contains(c.expected_warning));
    }
}

TEST(MainLoopTest, MainSceneStartsWhenRegisteredAndOtherwiseTheRunHasNone)
{
    const struct
    {
        const char* setting;
        bool registered;
        bool expect_scene;
    } cases[] = {{"scenes/probe", true, true}, {"scenes/missing", false, false}, {"", false, false}};
    // A name that is not registered and an empty setting are treated alike: start_main_scene
    // returns false without a warning, and the run still ends with 0.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.setting);
        VirtualClock clock;
        SceneTree tree(clock);
        if (c.registered)
        {
            tree.scene_registry().register_scene(c.setting, [] { return std::make_unique<Node>("Probe"); });
        }
        ProjectSettings settings;
        settings.set(SETTING_MAIN_SCENE, c.setting);
        test::LogCapture log;
        EXPECT_EQ(start_main_scene(tree, settings), c.expect_scene);
        EXPECT_TRUE(log.warnings().empty());
        MainLoop loop(tree, MainLoopOptions::from_command_line(CommandLine({"--headless", "--frames=1"})));
        EXPECT_EQ(loop.run(), 0);
        // Looked at only after the run, because the scene enters the tree in the first frame and
        // not when it is requested.
        EXPECT_EQ(tree.current_scene() != nullptr, c.expect_scene);
    }
}

TEST(MainLoopTest, HeadlessRunsTickVirtuallyButDateByTheMachinesCalendar)
{
    // What the game stores as a date (the identity's last played) must be real in a headless run too.
    const SystemClock machine;
    for (const bool headless : {true, false})
    {
        SCOPED_TRACE(headless ? "headless" : "real time");
        RunClocks clocks(headless);
        EXPECT_EQ(clocks.stepped() != nullptr, headless);
        // The real-time round has no stepped clock and gets a null pointer, so it skips this
        // block.
        if (VirtualClock* stepped = clocks.stepped())
        {
            EXPECT_EQ(&clocks.tree_clock(), stepped);
            stepped->advance(3600.0);
            EXPECT_EQ(clocks.tree_clock().ticks_msec(), 3600000U) << "ticks move only by the loop's steps";
        }
        // The headless clock has just been moved on by 3600 s. A date that followed the ticks
        // would be off by that hour, far outside the 60 s allowed here.
        EXPECT_NEAR(clocks.tree_clock().unix_time(), machine.unix_time(), 60.0);
    }
}

}  // namespace
}  // namespace engine
