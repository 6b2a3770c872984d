// Tests for coroutine tasks: each awaiter's resumption point, sub-tasks, frame-stage order and cancellation.
#include "engine/core/task.h"

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"
#include "engine/core/tween.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace engine {
namespace {

constexpr double FRAME_S = 1.0 / 60.0;

/// Counts the frames the test has stepped, so resumption points can be stated as "in frame N".
struct Frames
{
    // Held by reference, so the harness must be declared before this object and outlive it.
    test::TreeHarness& h;
    int done = 0;
    void step(double delta = FRAME_S)
    {
        // Counted before the frame is stepped, so code resumed inside the first step reads 1, and
        // code that runs directly inside start_task before any step reads 0.
        ++done;
        h.step_once(delta);
    }
    void step_n(int n, double delta = FRAME_S)
    {
        for (int i = 0; i < n; ++i)
        {
            step(delta);
        }
    }
};

TEST(TaskTest, RunsAtOnceUpToItsFirstSuspensionAndResumesPerFrame)
{
    test::TreeHarness h;
    Frames f{h};
    std::vector<int> resumed_in;
    // The closure is a named local for a reason: a lambda coroutine reaches its captures through
    // the closure object, which must stay alive for as long as the body can run. A temporary
    // lambda would leave the suspended task with dangling captures.
    auto body = [&]() -> Task {
        resumed_in.push_back(f.done);
        co_await next_frame(h.tree());
        resumed_in.push_back(f.done);
        co_await frames(h.tree(), 3);
        resumed_in.push_back(f.done);
    };
    const TaskHandle handle = start_task(*h.root(), body());
    EXPECT_EQ(resumed_in, (std::vector<int>{0}));
    EXPECT_TRUE(handle.is_running());
    // next_frame resumes in frame 1, and three more frames lead to frame 4. The fifth step shows
    // that nothing runs after the end.
    f.step_n(5);
    EXPECT_EQ(resumed_in, (std::vector<int>{0, 1, 4}));
    EXPECT_FALSE(handle.is_running()) << "a finished task is gone";
    EXPECT_EQ(h.tree().extension<TaskRunner>().task_count(), 0u);
}

TEST(TaskTest, PhysicsFrameWaitsForARealPhysicsStep)
{
    test::TreeHarness h;
    Frames f{h};
    std::vector<int> resumed_in;
    auto body = [&]() -> Task {
        co_await physics_frame(h.tree());
        resumed_in.push_back(f.done);
        co_await physics_frames(h.tree(), 2);
        resumed_in.push_back(f.done);
    };
    start_task(*h.root(), body());
    // Frames of a quarter physics step: a physics step runs in every fourth frame only.
    const double quarter = 0.25 / h.tree().physics_ticks_per_second();
    // Three quarters of a physics step have accumulated, so no physics step has run although three
    // frames have passed.
    f.step_n(3, quarter);
    EXPECT_TRUE(resumed_in.empty());
    // The slight excess carries the sum safely past a whole step, to 1.000025, so floating-point
    // rounding cannot delay the physics step by a frame.
    f.step(quarter * 1.0001);
    EXPECT_EQ(resumed_in, (std::vector<int>{4}));
    // Eight more frames contain two physics steps, in frames 8 and 12. Waiting for two therefore
    // ends in frame 12.
    f.step_n(8, quarter * 1.0001);
    EXPECT_EQ(resumed_in, (std::vector<int>{4, 12}));
}

struct SecondsCase
{
    const char* name;
    double wait_s;
    double frame_s;
    int expected_frame;
};

// The wait ends in the first frame whose accumulated time reaches it: with 0.25 per frame, 0.3 is
// passed at 0.5, in frame 2. The tenths case requires tolerance for rounding, since a strict
// comparison would resume only in frame 11. A wait of zero still suspends until the next TASKS
// stage.
const SecondsCase SECONDS_CASES[] = {
    {"exact_quarters", 1.0, 0.25, 4},
    {"tenths_sum_below_one", 1.0, 0.1, 10},  // 0.1 summed ten times is 0.9999999999999999
    {"overshooting_frame", 0.3, 0.25, 2},
    {"zero_waits_one_stage", 0.0, 0.25, 1},
};

void PrintTo(const SecondsCase& c, std::ostream* os)
{
    *os << c.name;
}

class TaskSecondsTest : public testing::TestWithParam<SecondsCase>
{
};

TEST_P(TaskSecondsTest, ResumesInTheFrameThatReachesTheTreeTime)
{
    const SecondsCase& c = GetParam();
    test::TreeHarness h;
    Frames f{h};
    // Starts at -1 so that a task that never resumed is distinguishable from one that went on at
    // once in frame 0.
    int resumed_in = -1;
    auto body = [&]() -> Task {
        co_await seconds(h.tree(), c.wait_s);
        resumed_in = f.done;
    };
    start_task(*h.root(), body());
    // Steps beyond the expected frame so that a late resumption is reported with its actual frame
    // number.
    f.step_n(c.expected_frame + 3, c.frame_s);
    EXPECT_EQ(resumed_in, c.expected_frame);
}

INSTANTIATE_TEST_SUITE_P(Durations, TaskSecondsTest, testing::ValuesIn(SECONDS_CASES),
                         [](const testing::TestParamInfo<SecondsCase>& info) {
                             return std::string(info.param.name);
                         });

/// Emits a signal from its _process, i.e. before the frame's TASKS stage.
class Emitter : public Node
{
public:
    Signal<int, std::string_view> hit;
    int emit_in_frame = -1;
    int frame = 0;
    Emitter() { set_process(true); }

protected:
    void _process(double) override
    {
        ++frame;
        if (frame == emit_in_frame)
        {
            std::string reason = "kopfschuss";  // dies right after the emit
            hit.emit(7, reason);
            // Overwrites the buffer that the emitted view pointed into. A waiter that had stored
            // only the view would no longer read the first text when it resumes.
            reason.assign("ueberschrieben");
            // A second emission in the same frame, before the task has run; it must not replace
            // the arguments captured from the first.
            hit.emit(8, "zweiter");
        }
    }
};

TEST(TaskTest, SignalResumesInTheTasksStageAfterTheEmitWithTheFirstArguments)
{
    test::TreeHarness h;
    Frames f{h};
    Emitter* emitter = h.root()->create_child<Emitter>("Emitter");
    emitter->emit_in_frame = 2;
    std::vector<std::string> events;
    // An ordinary connection without a receiver, which logs each emission as it happens. It is
    // also the one connection still counted at the end, after the task's own has been removed.
    emitter->hit.connect(nullptr, [&](int, std::string_view) { events.push_back("emitted"); });
    auto body = [&]() -> Task {
        auto [damage, reason] = co_await wait_signal(emitter->hit);
        events.push_back("resumed " + std::to_string(damage) + " " + reason + " in " +
                         std::to_string(f.done));
    };
    start_task(*h.root(), body());
    f.step_n(3);
    // Both emissions are logged before the resumption, which proves that the task continues later
    // in frame 2 and not from inside emit.
    EXPECT_EQ(events, (std::vector<std::string>{"emitted", "emitted", "resumed 7 kopfschuss in 2"}));
    EXPECT_EQ(emitter->hit.connection_count(), 1) << "the task's connection is gone";
}

TEST(TaskTest, SignalWithoutOrWithOneArgumentYieldsNothingOrTheValue)
{
    test::TreeHarness h;
    Signal<> ping;
    Signal<double> level;
    std::vector<double> got;
    auto body = [&]() -> Task {
        co_await wait_signal(ping);
        got.push_back(-1.0);
        // Listening starts only when this line is reached. The task is still waiting for its turn
        // after the ping when 0.5 is emitted, so that value is lost and 2.5 is the first it
        // receives.
        const double v = co_await wait_signal(level);
        got.push_back(v);
    };
    start_task(*h.root(), body());
    ping.emit();
    EXPECT_TRUE(got.empty()) << "never resumed inside the emit";
    level.emit(0.5);  // nobody waits for it yet
    h.step_once(FRAME_S);
    EXPECT_EQ(got, (std::vector<double>{-1.0}));
    level.emit(2.5);
    h.step_once(FRAME_S);
    EXPECT_EQ(got, (std::vector<double>{-1.0, 2.5}));
}

TEST(TaskTest, SignalEmittedByAResumedTaskWakesItsWaiterInTheNextFrame)
{
    test::TreeHarness h;
    Frames f{h};
    Signal<> go;
    int woken_in = -1;
    auto waiter = [&]() -> Task {
        co_await wait_signal(go);
        woken_in = f.done;
    };
    auto sender = [&]() -> Task {
        co_await next_frame(h.tree());
        go.emit();
    };
    // The waiter starts first so that it is already connected when the sender emits in the TASKS
    // stage of frame 1. It then resumes in frame 2 and not later in the same stage, so tasks that
    // signal one another advance by at most one exchange per frame.
    start_task(*h.root(), waiter());
    start_task(*h.root(), sender());
    f.step_n(3);
    EXPECT_EQ(woken_in, 2);
}

struct UntilCase
{
    const char* name;
    int true_from_frame;  ///< frame whose _process makes the predicate hold; -1 never, 0 already at start
    // A negative value means there is no deadline.
    double timeout_s;
    // True when the predicate held, false when time ran out first.
    bool expected_result;
    int expected_frame;
};

// At 60 frames per second a limit of 0.1 s ends in frame 6. If the predicate becomes true in that
// same frame, it wins over the deadline. The first case expects frame 0, because the predicate is
// checked before the task suspends at all.
const UntilCase UNTIL_CASES[] = {
    {"already_true_does_not_suspend", 0, 1.0, true, 0},
    {"becomes_true", 3, 1.0, true, 3},
    {"times_out", -1, 0.1, false, 6},
    {"true_in_the_time_out_frame_wins", 6, 0.1, true, 6},
    {"negative_time_out_waits_for_ever", 100, -1.0, true, 100},
};

/// Counts frames in _process, before the TASKS stage.
class FrameCounter : public Node
{
public:
    int frame = 0;
    FrameCounter() { set_process(true); }

protected:
    // Runs before the tasks are polled, so a predicate polled in frame N sees the value N.
    void _process(double) override { ++frame; }
};

void PrintTo(const UntilCase& c, std::ostream* os)
{
    *os << c.name;
}

class TaskUntilTest : public testing::TestWithParam<UntilCase>
{
};

TEST_P(TaskUntilTest, PollsOncePerFrameUntilThePredicateHoldsOrTimeRunsOut)
{
    const UntilCase& c = GetParam();
    test::TreeHarness h;
    Frames f{h};
    FrameCounter* counter = h.root()->create_child<FrameCounter>("Counter");
    // Empty until the wait is over, which keeps a wait that never ended apart from one that ended
    // with false.
    std::optional<bool> result;
    int resumed_in = -1;
    auto pred = [&] {
        // The sign test comes first because the counter is always greater than -1; without it the
        // case that should never hold would be true from the start.
        return c.true_from_frame >= 0 && counter->frame >= c.true_from_frame;
    };
    auto body = [&]() -> Task {
        result = co_await until(h.tree(), pred, c.timeout_s);
        resumed_in = f.done;
    };
    start_task(*h.root(), body());
    // 110 frames cover the longest case, which resumes in frame 100.
    f.step_n(110, 1.0 / 60.0);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected_result);
    EXPECT_EQ(resumed_in, c.expected_frame);
}

INSTANTIATE_TEST_SUITE_P(Deadlines, TaskUntilTest, testing::ValuesIn(UNTIL_CASES),
                         [](const testing::TestParamInfo<UntilCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(TaskTest, AwaitedSubTaskRunsInlineAndHandsBackWhenDone)
{
    test::TreeHarness h;
    Frames f{h};
    std::vector<std::string> events;
    auto child = [&](int n) -> Task {
        events.push_back("child start " + std::to_string(f.done));
        co_await frames(h.tree(), n);
        events.push_back("child end " + std::to_string(f.done));
    };
    auto quick = [&]() -> Task {
        events.push_back("quick");
        co_return;
    };
    auto parent = [&]() -> Task {
        // This sub-task finishes without suspending, so the parent carries on within start_task
        // and no frame passes.
        co_await quick();
        co_await child(2);
        events.push_back("parent after " + std::to_string(f.done));
        // Creating a Task does not run its body; that starts when it is awaited. Created in frame
        // 2 and awaited in frame 3, it logs its start in frame 3 and its end in frame 4.
        Task later = child(1);
        co_await next_frame(h.tree());
        co_await later;
        events.push_back("parent end " + std::to_string(f.done));
    };
    start_task(*h.root(), parent());
    f.step_n(6);
    EXPECT_EQ(events, (std::vector<std::string>{"quick", "child start 0", "child end 2", "parent after 2",
                                                "child start 3", "child end 4", "parent end 4"}));
}

TEST(TaskTest, ResumesAfterTimersAndTweensAndBeforeDeferredCalls)
{
    test::TreeHarness h;
    std::vector<std::string> order;
    auto body = [&]() -> Task {
        co_await next_frame(h.tree());
        order.push_back("task");
        // Queued from inside the task, yet still run in the same frame, because deferred calls
        // come after the TASKS stage.
        h.tree().call_deferred(nullptr, [&] { order.push_back("deferred"); });
    };
    start_task(*h.root(), body());
    // The timer and the tween are set up after the task but run before it, so the order comes from
    // the frame stages and not from the order of registration.
    h.tree().create_timer(0.0, nullptr, [&] { order.push_back("timer"); });
    create_tween(*h.root())->tween_callback([&] { order.push_back("tween"); });
    h.step_once(FRAME_S);
    EXPECT_EQ(order, (std::vector<std::string>{"timer", "tween", "task", "deferred"}));
}

// --- Cancellation ---

/// A local whose destructor reports whether the owner was still alive when the frame went.
struct Sentinel
{
    // A reference that reads as null once the node is gone, so the destructor can test for the
    // owner without touching freed memory.
    NodeRef owner;
    // The counters belong to the test and are reached by pointer, because they are read after the
    // coroutine frame holding this object has been destroyed.
    int* destroyed = nullptr;
    int* destroyed_with_owner = nullptr;
    ~Sentinel()
    {
        ++*destroyed;
        if (owner.get() != nullptr)
        {
            ++*destroyed_with_owner;
        }
    }
};

// One value per kind of wait, so that every cancellation test runs against each awaiter's own way
// of being registered and released.
enum class AwaitKind
{
    FRAMES,
    PHYSICS,
    SECONDS,
    SIGNAL,
    UNTIL,
    SUB_TASK,
};

struct CancelCase
{
    const char* name;
    AwaitKind kind;
};

const CancelCase CANCEL_CASES[] = {
    {"frames", AwaitKind::FRAMES}, {"physics", AwaitKind::PHYSICS}, {"seconds", AwaitKind::SECONDS},
    {"signal", AwaitKind::SIGNAL}, {"until", AwaitKind::UNTIL},     {"sub_task", AwaitKind::SUB_TASK},
};

/// Emits its signal every frame once armed, before the TASKS stage.
class Pinger : public Node
{
public:
    Signal<int> ping;
    // Off at first so that a task waiting on the signal stays suspended. The tests switch it on
    // only after cancelling, to show that the signal no longer reaches the task.
    bool armed = false;
    Pinger() { set_process(true); }

protected:
    void _process(double) override
    {
        if (armed)
        {
            ping.emit(1);
        }
    }
};

void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class TaskCancelTest : public testing::TestWithParam<CancelCase>
{
protected:
    Task suspend(AwaitKind kind, SceneTree& tree, Pinger& pinger)
    {
        switch (kind)
        {
        // Each wait is short enough to be over in the later frames, had the task not been cancelled.
        case AwaitKind::FRAMES:
            co_await frames(tree, 5);
            break;
        case AwaitKind::PHYSICS:
            co_await physics_frames(tree, 5);
            break;
        case AwaitKind::SECONDS:
            co_await seconds(tree, 0.5);
            break;
        case AwaitKind::SIGNAL:
            co_await wait_signal(pinger.ping);
            break;
        case AwaitKind::UNTIL:
            co_await until(
                tree, [] { return false; }, 0.5);
            break;
        case AwaitKind::SUB_TASK:
            // Adds a nested coroutine that waits on frames, so cancelling the outer task must also
            // destroy the inner one it is suspended on.
            co_await suspend(AwaitKind::FRAMES, tree, pinger);
            break;
        }
    }

    Task body(Node& owner, SceneTree& tree, Pinger& pinger)
    {
        // Created before the first suspension so that it lives in the coroutine frame. Its
        // destructor then marks the exact moment at which the frame is destroyed.
        Sentinel sentinel{NodeRef(&owner), &destroyed, &destroyed_with_owner};
        co_await suspend(GetParam().kind, tree, pinger);
        // Reached only if the wait completes, so a cancelled task must leave this count at zero.
        ++resumed;
    }

    // The counters are fixture members and outlive the harness that each test body creates, so the
    // sentinel may still write to them during tree teardown.
    int destroyed = 0;
    int destroyed_with_owner = 0;
    int resumed = 0;
};

TEST_P(TaskCancelTest, FreedOwnerDestroysTheFrameWhileStillAliveAndNothingResumes)
{
    test::TreeHarness h;
    Node* owner = h.root()->create_child<Node>("Owner");
    Pinger* pinger = h.root()->create_child<Pinger>("Pinger");
    const TaskHandle handle = start_task(*owner, body(*owner, h.tree(), *pinger));
    // One ordinary frame first, to prove that the task is suspended and not already finished. None
    // of the waits is over after a single frame.
    h.step_once(FRAME_S);
    ASSERT_TRUE(handle.is_running());
    ASSERT_EQ(destroyed, 0);

    // Only marks the node; the deletion, and with it the cancellation, happens inside the next
    // step.
    owner->queue_free();
    h.step_once(FRAME_S);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(destroyed_with_owner, 1) << "cancelled in the frees, before the owner is deleted";
    EXPECT_FALSE(handle.is_running());
    // Signals keep firing at the dead task (for the signal case) and time keeps running out for the others.
    pinger->armed = true;
    // Ten frames of one second exceed every wait in the fixture, so a task left registered by
    // mistake would resume here.
    for (int i = 0; i < 10; ++i)
    {
        h.step_once(1.0);
    }
    pinger->ping.emit(2);
    EXPECT_EQ(resumed, 0);
    // Still one, so later frames and emissions did not destroy the coroutine frame a second time.
    EXPECT_EQ(destroyed, 1);
}

TEST_P(TaskCancelTest, FreedAncestorOfTheOwnerCancelsToo)
{
    test::TreeHarness h;
    Node* parent = h.root()->create_child<Node>("Parent");
    Node* owner = parent->create_child<Node>("Owner");
    Pinger* pinger = h.root()->create_child<Pinger>("Pinger");
    start_task(*owner, body(*owner, h.tree(), *pinger));
    // The free is requested on the parent alone, so the task has to end because its owner goes
    // down with the whole branch.
    parent->queue_free();
    h.step_once(FRAME_S);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(destroyed_with_owner, 1);
    pinger->armed = true;
    for (int i = 0; i < 10; ++i)
    {
        h.step_once(1.0);
    }
    EXPECT_EQ(resumed, 0);
}

TEST_P(TaskCancelTest, HandleCancelDestroysTheFrameAtOnce)
{
    test::TreeHarness h;
    Node* owner = h.root()->create_child<Node>("Owner");
    Pinger* pinger = h.root()->create_child<Pinger>("Pinger");
    TaskHandle handle = start_task(*owner, body(*owner, h.tree(), *pinger));
    // The frame is destroyed before cancel returns: the count is checked without stepping the
    // tree.
    handle.cancel();
    EXPECT_EQ(destroyed, 1);
    EXPECT_FALSE(handle.is_running());
    for (int i = 0; i < 10; ++i)
    {
        h.step_once(1.0);
    }
    EXPECT_EQ(resumed, 0);
    handle.cancel();  // stale: nothing
}

TEST_P(TaskCancelTest, TreeTeardownCancelsWhileOwnersAreAlive)
{
    // Held by unique_ptr so that the test can tear the tree down while the handle and the counters
    // remain.
    auto h = std::make_unique<test::TreeHarness>();
    Node* owner = h->root()->create_child<Node>("Owner");
    Pinger* pinger = h->root()->create_child<Pinger>("Pinger");
    const TaskHandle handle = start_task(*owner, body(*owner, h->tree(), *pinger));
    h->step_once(FRAME_S);
    // The tree has to cancel its tasks before deleting its nodes. In the reverse order the
    // sentinel would find its owner already gone and destroyed_with_owner would stay at 0.
    h.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(destroyed_with_owner, 1);
    EXPECT_FALSE(handle.is_running()) << "the handle survives its tree";
}

INSTANTIATE_TEST_SUITE_P(Awaiters, TaskCancelTest, testing::ValuesIn(CANCEL_CASES),
                         [](const testing::TestParamInfo<CancelCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(TaskTest, OwnerDroppedOutsideTheFreesIsNoticedAtTheNextTasksStage)
{
    test::TreeHarness h;
    Node* owner = h.root()->create_child<Node>("Owner");
    int destroyed = 0;
    int destroyed_with_owner = 0;
    int resumed = 0;
    auto body = [&](Node& o) -> Task {
        Sentinel sentinel{NodeRef(&o), &destroyed, &destroyed_with_owner};
        co_await next_frame(h.tree());
        ++resumed;
    };
    const TaskHandle handle = start_task(*owner, body(*owner));
    h.root()->remove_child(owner).reset();  // removed without freeing, then dropped by its new owner
    // The task has not noticed yet: its frame outlives the owner until the next TASKS stage checks
    // on it and destroys it without resuming.
    EXPECT_EQ(destroyed, 0);
    h.step_once(FRAME_S);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(resumed, 0);
    EXPECT_FALSE(handle.is_running());
}

TEST(TaskTest, CancellingItselfEndsTheTaskAtItsNextSuspension)
{
    test::TreeHarness h;
    int after_cancel = 0;
    int after_suspend = 0;
    // Filled in only when start_task returns, after the first part of the body has already run.
    // The body therefore suspends once before it uses the handle.
    TaskHandle self;
    auto body = [&]() -> Task {
        co_await next_frame(h.tree());
        self.cancel();
        ++after_cancel;  // the frame is still running; it goes when it suspends
        // The frame cannot be destroyed while it is executing, so the pending cancellation takes
        // effect at this suspension, and the line after it is never reached.
        co_await next_frame(h.tree());
        ++after_suspend;
    };
    self = start_task(*h.root(), body());
    h.step_once(FRAME_S);
    h.step_once(FRAME_S);
    EXPECT_EQ(after_cancel, 1);
    EXPECT_EQ(after_suspend, 0);
    EXPECT_FALSE(self.is_running());
}

TEST(TaskTest, UntilPredicateMayCancelItsOwnTask)
{
    test::TreeHarness h;
    TaskHandle self;
    int polls = 0;
    int resumed = 0;
    auto body = [&]() -> Task {
        co_await until(
            h.tree(),
            [&] {
                // Polled by the runner from the second time on: the awaiter must outlive this call.
                if (++polls == 2)
                {
                    self.cancel();
                }
                // The same call that cancels also reports success, so the runner gets both at
                // once. Cancellation has to win: the body is not resumed and the predicate is not
                // polled a third time.
                return polls >= 2;
            },
            -1.0);
        ++resumed;
    };
    // The first poll happens inside this call, before self has been assigned, which is why the
    // predicate waits for the second poll before it cancels.
    self = start_task(*h.root(), body());
    h.step_frames(3);
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(resumed, 0);
    EXPECT_FALSE(self.is_running());
}

TEST(TaskTest, MovingTheOwnerKeepsTheTask)
{
    // Also out from under a parent that is about to be freed: only the owner's own free cancels.
    enum class Way
    {
        REPARENT,
        RESCUE_FROM_FREED_PARENT,
        REMOVE_FROM_FREED_PARENT,
    };
    for (const Way way : {Way::REPARENT, Way::RESCUE_FROM_FREED_PARENT, Way::REMOVE_FROM_FREED_PARENT})
    {
        SCOPED_TRACE(static_cast<int>(way));
        test::TreeHarness h;
        Node* a = h.root()->create_child<Node>("A");
        Node* b = h.root()->create_child<Node>("B");
        Node* owner = a->create_child<Node>("Owner");
        int resumed = 0;
        auto body = [&]() -> Task {
            co_await next_frame(h.tree());
            ++resumed;
        };
        const TaskHandle handle = start_task(*owner, body());
        // Owns the removed node in the last variant. If the pointer returned by remove_child were
        // dropped, the owner would be deleted and its task would end with it.
        std::unique_ptr<Node> kept;
        if (way != Way::REPARENT)
        {
            // Freeing is deferred to the next step, which leaves time to move the owner out from
            // under the parent first.
            a->queue_free();
        }
        if (way == Way::REMOVE_FROM_FREED_PARENT)
        {
            kept = a->remove_child(owner);
            ASSERT_NE(kept, nullptr);
        }
        else
        {
            ASSERT_TRUE(owner->reparent(b));
        }
        EXPECT_TRUE(handle.is_running());
        h.step_once(FRAME_S);
        // The task resumes in all three variants, even where the owner no longer belongs to any
        // tree.
        EXPECT_EQ(resumed, 1);
    }
}

TEST(TaskTest, HandleUsedWhileTheTreeIsTornDownIsHarmless)
{
    // A tween created before the first task outlives the task runner at teardown; its callback's captures
    // die with it and may still use a task handle then.
    struct CancelsOnDestruction
    {
        TaskHandle handle;
        ~CancelsOnDestruction()
        {
            // By the time the callback is destroyed the task must no longer count as running, and
            // the cancel that follows must do nothing.
            EXPECT_FALSE(handle.is_running());
            handle.cancel();
        }
    };
    auto h = std::make_unique<test::TreeHarness>();
    Node* owner = h->root()->create_child<Node>("Owner");
    // Must be created before start_task is first called, since that order decides what is still
    // alive when the callback is destroyed.
    Tween* tween = create_tween(*owner);
    auto body = [&]() -> Task {
        co_await next_frame(h->tree());
    };
    // Shared ownership lets the callback be copied without running the destructor for each copy;
    // it runs once, when the last reference goes.
    auto guard = std::make_shared<CancelsOnDestruction>();
    guard->handle = start_task(*owner, body());
    tween->tween_callback([guard] {});
    // Gives up the test's own reference, so the callback holds the remaining one and the
    // destructor runs during the teardown triggered on the next line.
    guard.reset();
    h.reset();
}

}  // namespace
}  // namespace engine
