// Tests for the Timer node: repeating and one-shot countdowns, autostart, stop, pause.
#include "engine/core/timer.h"

#include "engine/core/scene_tree.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace engine {
namespace {

// Timer nodes are put into a test tree, simulated time is stepped forward, and the recorded
// timeouts are compared with the number the wait time predicts. Recorders are connected before the
// first step, since a timeout emitted earlier would go uncounted. Further tests cover autostart,
// pausing, a handler that frees its own timer, and a disabled subtree whose nodes and timers must
// stand still and later resume.
struct TimerCase
{
    const char* name;
    double wait_s;
    bool one_shot;
    double run_s;
    size_t expected_timeouts;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of TimerCase.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const TimerCase& c, std::ostream* os)
{
    *os << c.name;
}

class TimerCadenceTest : public ::testing::TestWithParam<TimerCase>
{
};

TEST_P(TimerCadenceTest, FiresAtItsCadence)
{
    const TimerCase& c = GetParam();
    test::TreeHarness harness;
    auto* timer = harness.root()->create_child<Timer>("Timer", c.wait_s, c.one_shot);
    test::SignalRecorder<> timeouts(timer->timeout);
    timer->start();

    harness.step(c.run_s);

    EXPECT_EQ(timeouts.count(), c.expected_timeouts);
    // A one-shot timer stops itself when it fires. One that is not yet due, with a wait of 0.5 s
    // after 0.45 s, must still be running.
    EXPECT_EQ(timer->is_stopped(), c.one_shot && c.expected_timeouts > 0);
    // Missed cycles are never owed for longer than one frame.
    EXPECT_GE(timer->time_left(), 0.0);
}

// Expected counts are whole waits in the run: 1.24 / 0.25 = 4.96 gives 4. The exception is the
// 0.001 s wait, which fires once per frame, so one second gives 60 timeouts and not 1000.
const TimerCase TIMER_CASES[] = {
    {"RepeatsEveryQuarterSecond", 0.25, false, 1.0, 4},
    {"RepeatJustBeforeTheNextCycle", 0.25, false, 1.24, 4},
    {"OffGridCadenceDoesNotDrift", 0.1, false, 3.0, 30},
    {"OneShotFiresOnce", 0.25, true, 1.0, 1},
    {"OneShotNotYetDue", 0.5, true, 0.45, 0},
    {"WaitShorterThanAFrameFiresOncePerFrame", 0.001, false, 1.0, 60},
};

INSTANTIATE_TEST_SUITE_P(Cadence, TimerCadenceTest, ::testing::ValuesIn(TIMER_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TimerTest, AutostartBeginsWhenReadyAndStopHalts)
{
    test::TreeHarness harness;
    auto* timer = harness.root()->create_child<Timer>("Timer", 0.5, false, true);
    test::SignalRecorder<> timeouts(timer->timeout);
    // Nobody called start(): the fourth constructor argument switches autostart on, and the timer
    // already runs when create_child returns.
    EXPECT_FALSE(timer->is_stopped());
    EXPECT_DOUBLE_EQ(timer->time_left(), 0.5);

    harness.step(0.25);
    // The remaining time is reduced frame by frame and gathers rounding errors, hence the
    // tolerance.
    EXPECT_NEAR(timer->time_left(), 0.25, 1e-9);
    harness.step(0.25);
    EXPECT_EQ(timeouts.count(), 1u);

    timer->stop();
    EXPECT_TRUE(timer->is_stopped());
    EXPECT_EQ(timer->time_left(), 0.0);
    // Four more waits long, so a timer that was still running would be noticed.
    harness.step(2.0);
    EXPECT_EQ(timeouts.count(), 1u);
}

TEST(TimerTest, StartWithSecondsSetsTheWaitAndPauseHolds)
{
    test::TreeHarness harness;
    auto* timer = harness.root()->create_child<Timer>("Timer");
    test::SignalRecorder<> timeouts(timer->timeout);
    harness.step(2.0);
    EXPECT_EQ(timeouts.count(), 0u);  // never started

    // The argument does not apply to this run alone but replaces the stored wait time.
    timer->start(0.5);
    EXPECT_DOUBLE_EQ(timer->wait_time(), 0.5);
    harness.step(0.25);
    timer->set_paused(true);
    // Twice the full wait, yet the 0.25 s left at the pause must still be left afterwards.
    harness.step(1.0);
    EXPECT_EQ(timeouts.count(), 0u);
    EXPECT_NEAR(timer->time_left(), 0.25, 1e-9);
    timer->set_paused(false);
    harness.step(0.25);
    EXPECT_EQ(timeouts.count(), 1u);

    test::LogCapture log;
    // A negative wait is refused with a warning, and the previous 0.5 s stays in force.
    timer->set_wait_time(-1.0);
    EXPECT_DOUBLE_EQ(timer->wait_time(), 0.5);
    EXPECT_TRUE(log.contains("Timer: "));
}

TEST(TimerTest, HandlerMayFreeTheTimer)
{
    test::TreeHarness harness;
    auto* timer = harness.root()->create_child<Timer>("Timer", 0.1);
    // The raw pointer dangles once the timer is freed, so its end is checked through this
    // reference, which then reads null.
    NodeRef ref(timer);
    int fired = 0;
    timer->timeout.connect(timer, [&] {
        ++fired;
        // Deletion is deferred, so the handler and the signal emission around it still finish on a
        // live timer.
        timer->queue_free();
    });
    timer->start();

    harness.step(1.0);

    EXPECT_EQ(fired, 1);
    EXPECT_EQ(ref.get(), nullptr);
}

/// A node that counts its frames and physics steps.
class Counter : public Node
{
public:
    Counter()
    {
        // Switched on at construction, so a new counter runs without further setup. A test turns
        // one off again to get a node that idles by its own choice.
        set_process(true);
        set_physics_process(true);
    }
    int frames = 0;
    int steps = 0;

protected:
    void _process(double) override { ++frames; }
    void _physics_process(double) override { ++steps; }
};

TEST(ProcessModeTest, DisabledSubtreeIdlesAndResumesWithItsOwnSwitches)
{
    test::TreeHarness harness;
    Node* lobby = harness.root()->create_child<Node>("Lobby");
    Node* inner = lobby->create_child<Node>("Inner");
    auto* counter = inner->create_child<Counter>("Counter");
    auto* idle = inner->create_child<Counter>("Idle");
    idle->set_process(false);
    auto* timer = inner->create_child<Timer>("Timer", 0.5, false);
    timer->start();
    test::SignalRecorder<> timeouts(timer->timeout);

    harness.step(1.0);
    const int frames = counter->frames;
    const int steps = counter->steps;
    EXPECT_GT(frames, 0);
    EXPECT_GT(steps, 0);
    EXPECT_EQ(timeouts.count(), 2u);

    lobby->set_process_mode(Node::ProcessMode::DISABLED);
    EXPECT_FALSE(counter->can_process());
    // Two separate states: can_process() includes the ancestors' mode, while is_processing()
    // reports the node's own switch. Keeping them apart lets the subtree resume as it was.
    EXPECT_TRUE(counter->is_processing());  // the own switch is kept
    const double left = timer->time_left();
    harness.step(2.0);
    EXPECT_EQ(counter->frames, frames);
    EXPECT_EQ(counter->steps, steps);
    EXPECT_EQ(timeouts.count(), 2u);
    EXPECT_DOUBLE_EQ(timer->time_left(), left);

    // A node moved under the disabled subtree idles too.
    auto* late = harness.root()->create_child<Counter>("Late");
    // Gives the node a frame outside the disabled subtree, so that it is known to start from a
    // running state.
    harness.step_frames(1);
    const int late_frames = late->frames;
    late->reparent(inner);
    harness.step_frames(3);
    EXPECT_EQ(late->frames, late_frames);

    lobby->set_process_mode(Node::ProcessMode::INHERIT);
    harness.step(1.0);
    EXPECT_GT(counter->frames, frames);
    EXPECT_GT(counter->steps, steps);
    EXPECT_GT(late->frames, late_frames);
    EXPECT_EQ(idle->frames, 0);  // its own switch stayed off
    // Two timeouts from before plus 1.0 / 0.5 = 2 new ones. The two disabled seconds are not made
    // up for, or there would be four more.
    EXPECT_EQ(timeouts.count(), 4u);
}

}  // namespace
}  // namespace engine
