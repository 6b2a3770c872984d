// Tests for SceneTree: frame order, physics, deferred calls, timers, hooks, scenes, services, quit.
#include "engine/core/close_request.h"
#include "engine/core/scene_tree.h"

#include "engine/core/timer.h"
#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace engine {
namespace {

using Trace = std::vector<std::string>;

/// Processes and physics-processes into a trace; can free a node from its notifications.
class StageNode : public Node
{
public:
    // Nodes do not process unless asked to, so both callbacks are switched on here. Tests that
    // want only one kind of entry switch the other off again.
    explicit StageNode(Trace* trace)
        : _trace(trace)
    {
        set_process(true);
        set_physics_process(true);
    }

protected:
    void _process(double) override { _trace->push_back(name() + ":process"); }
    void _physics_process(double) override { _trace->push_back(name() + ":physics"); }
    void _notification(int what) override
    {
        // Puts the deletion itself into the trace, so a test can see between which stages a node
        // was freed.
        if (what == NOTIFICATION_PREDELETE)
        {
            _trace->push_back(name() + ":free");
        }
    }

private:
    Trace* _trace;
};

TEST(SceneTreeTest, FrameRunsItsStagesInOrder)
{
    test::TreeHarness harness;
    SceneTree& tree = harness.tree();
    Trace trace;
    auto* a = tree.root()->create_child<StageNode>("A", &trace);
    a->create_child<StageNode>("A1", &trace);
    auto* doomed = tree.root()->create_child<StageNode>("Doomed", &trace);
    // With both callbacks off, this node can appear in the trace only through its ":free" entry.
    doomed->set_process(false);
    doomed->set_physics_process(false);
    // The wait equals the one frame stepped below, so the timer fires within that frame.
    auto* timer = tree.root()->create_child<Timer>("Timer", 1.0 / 30.0, true);
    timer->timeout.connect(timer, [&] { trace.push_back("timer_node"); });
    timer->start();
    // Even a delay of zero waits for the timer stage, after the nodes have processed.
    tree.create_timer(0.0, nullptr, [&] { trace.push_back("tree_timer"); });
    // Registered in an order unlike the one they run in, so the trace can only come from the
    // stages and not from the order of registration.
    const FrameStage stages[] = {FrameStage::RENDER, FrameStage::TASKS, FrameStage::TIMERS,
                                 FrameStage::AFTER_PHYSICS_STEP, FrameStage::POLL};
    const char* stage_names[] = {"render", "tasks", "timers_hook", "after_physics", "poll"};
    for (int i = 0; i < 5; ++i)
    {
        // The name is copied into the hook, as the loop variable i is gone when the hook runs; the
        // trace is shared by reference.
        tree.add_frame_hook(stages[i], [&trace, n = stage_names[i]](double) { trace.push_back(n); });
    }
    tree.call_deferred(nullptr, [&] {
        trace.push_back("deferred");
        // queue_free is called during the flush of deferred calls and still takes effect in this
        // frame, before render.
        doomed->queue_free();
    });

    harness.step_once(1.0 / 30.0);  // two physics steps

    // The frame of 1/30 s holds two physics steps of 1/60 s, so the physics entries and the
    // after_physics hook come twice and everything else once. Within a stage a parent comes before
    // its child.
    EXPECT_EQ(trace, (Trace{"poll", "A:physics", "A1:physics", "after_physics", "A:physics", "A1:physics",
                            "after_physics", "A:process", "A1:process", "timer_node", "tree_timer",
                            "timers_hook", "tasks", "deferred", "Doomed:free", "render"}));
}

TEST(SceneTreeTest, DeferredCallsRunInOrderIncludingThoseQueuedDuringTheFlush)
{
    test::TreeHarness harness;
    SceneTree& tree = harness.tree();
    std::vector<int> order;
    auto owner = std::make_unique<Object>();
    tree.call_deferred(nullptr, [&] {
        order.push_back(1);
        // Queued while the flush is running: it goes behind the calls already waiting, so 4
        // follows 3, yet still runs in the same frame.
        tree.call_deferred(nullptr, [&] { order.push_back(4); });
    });
    tree.call_deferred(owner.get(), [&] { order.push_back(99); });  // owner dies first: dropped
    tree.call_deferred(nullptr, [&] {
        order.push_back(2);
        tree.call_deferred(nullptr, [&] { order.push_back(5); });
    });
    tree.call_deferred(nullptr, [&] { order.push_back(3); });
    // The owner dies after the call was queued but before the flush, which is the case where the
    // call must be dropped.
    owner.reset();

    harness.step_frames(1);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 5}));
    harness.step_frames(1);
    // A second frame adds nothing, so the flush has emptied the queue.
    EXPECT_EQ(order.size(), 5u);
}

TEST(SceneTreeTest, ProcessingIsOptInAndFollowsTreeOrder)
{
    test::TreeHarness harness;
    Trace trace;
    auto* b = harness.root()->create_child<StageNode>("B", &trace);
    auto* a = harness.root()->create_child<StageNode>("A", &trace);
    auto* idle = harness.root()->create_child<Node>("Idle");
    EXPECT_FALSE(idle->is_processing());
    b->set_physics_process(false);
    a->set_physics_process(false);
    // B was created first. Moving A to the front shows that processing follows the order of the
    // children, not the order of creation.
    harness.root()->move_child(a, 0);

    harness.step_frames(1);
    EXPECT_EQ(trace, (Trace{"A:process", "B:process"}));

    trace.clear();
    // Switching off takes effect for a node already in the tree, without removing it.
    a->set_process(false);
    harness.step_frames(1);
    EXPECT_EQ(trace, (Trace{"B:process"}));
}

TEST(SceneTreeTest, NodeAddedDuringProcessJoinsInTheNextFrame)
{
    // Adds a sibling from within its own _process, so the list of nodes grows while the tree is
    // going through it.
    class Spawner : public Node
    {
    public:
        explicit Spawner(Trace* trace)
            : _trace(trace)
        {
            set_process(true);
        }

    protected:
        void _process(double) override
        {
            _trace->push_back("spawner");
            // Spawns once only; without the flag the second frame would add another node.
            if (!_spawned)
            {
                _spawned = true;
                auto* child = parent()->create_child<StageNode>("Spawned", _trace);
                // Keeps physics entries out of the trace, which is compared as a whole.
                child->set_physics_process(false);
            }
        }

    private:
        Trace* _trace;
        bool _spawned = false;
    };
    test::TreeHarness harness;
    Trace trace;
    harness.root()->create_child<Spawner>("Spawner", &trace);

    harness.step_frames(2);

    // Frame one gives "spawner" alone although the child is already in the tree; frame two gives
    // "spawner" and then the child.
    EXPECT_EQ(trace, (Trace{"spawner", "spawner", "Spawned:process"}));
}

// Feeds frames of frame_s seconds to a tree and names the physics steps they must add up to.
struct PhysicsCase
{
    const char* name;
    double frame_s;
    int frames;
    uint64_t expected_steps;
};

// GoogleTest finds this function by its name and argument type and uses it to print a failing case
// by name instead of as raw bytes.
void PrintTo(const PhysicsCase& c, std::ostream* os)
{
    *os << c.name;
}

class SceneTreePhysicsTest : public ::testing::TestWithParam<PhysicsCase>
{
};

TEST_P(SceneTreePhysicsTest, FixedStepsAccumulateAndAreCapped)
{
    const PhysicsCase& c = GetParam();
    VirtualClock clock;
    SceneTree tree(clock);
    for (int i = 0; i < c.frames; ++i)
    {
        // Steps the tree directly, without the harness, so that zero and infinite frame lengths
        // reach it unchanged.
        tree.step(c.frame_s);
    }
    EXPECT_EQ(tree.physics_frame_count(), c.expected_steps);
    EXPECT_EQ(tree.frame_count(), static_cast<uint64_t>(c.frames));
    // Physics time is counted in steps and not in frame time: after a capped frame of 1 s it
    // stands at 8/60 s.
    EXPECT_NEAR(tree.physics_time(), static_cast<double>(c.expected_steps) / 60.0, 1e-9);
}

// At 120 frames per second each frame brings half a step, so a step runs every second frame. A
// frame of 1 s would need 60 steps but gets 8. The other 52 are dropped, not caught up later, so
// three such frames give 24.
const PhysicsCase PHYSICS_CASES[] = {
    {"OneStepPerFrameAt60", 1.0 / 60.0, 60, 60},
    {"EveryOtherFrameAt120", 1.0 / 120.0, 120, 60},
    {"TwoStepsPerFrameAt30", 1.0 / 30.0, 30, 60},
    {"LongFrameIsCapped", 1.0, 1, 8},
    {"CappedTimeIsDropped", 1.0, 3, 24},
    {"ZeroFrame", 0.0, 5, 0},
    {"InfiniteFrameCountsAsZero", std::numeric_limits<double>::infinity(), 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Steps, SceneTreePhysicsTest, ::testing::ValuesIn(PHYSICS_CASES),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SceneTreeTest, TreeTimersFireOnceAndTheirTokensGoStale)
{
    test::TreeHarness harness;
    SceneTree& tree = harness.tree();
    Trace trace;
    auto owner = std::make_unique<Object>();
    const TimerToken late = tree.create_timer(0.5, nullptr, [&] { trace.push_back("late"); });
    const TimerToken early = tree.create_timer(0.25, nullptr, [&] { trace.push_back("early"); });
    const TimerToken cancelled = tree.create_timer(0.1, nullptr, [&] { trace.push_back("cancelled"); });
    tree.create_timer(0.1, owner.get(), [&] { trace.push_back("owner_gone"); });
    // Destroyed before its timer is due, so that callback must never run.
    owner.reset();
    EXPECT_TRUE(tree.cancel_timer(cancelled));
    // Cancelling succeeds once; after that the token no longer stands for a pending timer.
    EXPECT_FALSE(tree.cancel_timer(cancelled));

    // Stops one frame short: 0.25 s is 15 frames of 1/60 s and this runs 14, so the next frame is
    // the first in which a timer may fire.
    harness.step(0.25 - 1.0 / 60.0);
    EXPECT_TRUE(trace.empty());
    harness.step_frames(1);
    EXPECT_EQ(trace, (Trace{"early"}));
    EXPECT_FALSE(tree.is_timer_pending(early));
    EXPECT_FALSE(tree.cancel_timer(early));  // stale: already fired
    EXPECT_TRUE(tree.is_timer_pending(late));

    // Brings the total to 0.5 s, when the later timer is due.
    harness.step(0.25);
    EXPECT_EQ(trace, (Trace{"early", "late"}));
    EXPECT_FALSE(tree.cancel_timer(late));
    // Zero does not stand for a timer, so a token variable can start at 0 to mean none.
    EXPECT_FALSE(tree.cancel_timer(0));
    harness.step(1.0);
    // One more second changes nothing: fired timers do not repeat, and the cancelled one and the
    // one without its owner stay silent.
    EXPECT_EQ(trace.size(), 2u);
}

TEST(SceneTreeTest, TimerCallbackMayCancelAnotherDueTimer)
{
    test::TreeHarness harness;
    SceneTree& tree = harness.tree();
    Trace trace;
    // Declared before the first timer and captured by reference, because its token exists only
    // after that callback has been set up.
    TimerToken second = 0;
    tree.create_timer(0.1, nullptr, [&] {
        trace.push_back("first");
        // Both timers wait 0.1 s and come due in the same frame. The cancel must still succeed and
        // hold although the second timer's time has come.
        EXPECT_TRUE(tree.cancel_timer(second));
    });
    second = tree.create_timer(0.1, nullptr, [&] { trace.push_back("second"); });

    harness.step(0.2);

    EXPECT_EQ(trace, (Trace{"first"}));
}

TEST(SceneTreeTest, FrameHooksRunInRegistrationOrderAndSurviveChangesWhileRunning)
{
    test::TreeHarness harness;
    SceneTree& tree = harness.tree();
    Trace trace;
    FrameHookId second = 0;
    tree.add_frame_hook(FrameStage::TASKS, [&](double) {
        trace.push_back("first");
        // True only in the first frame. Without this check the hook would add one more hook each
        // frame.
        if (second != 0)
        {
            tree.remove_frame_hook(second);
            second = 0;
            tree.add_frame_hook(FrameStage::TASKS, [&](double) { trace.push_back("added"); });
        }
    });
    // Assigned after the first hook was registered, which is why that hook reads the variable by
    // reference.
    second = tree.add_frame_hook(FrameStage::TASKS, [&](double) { trace.push_back("second"); });

    harness.step_frames(2);

    // The hook removed in frame one is skipped in that same frame, and the one added there first
    // runs in frame two.
    EXPECT_EQ(trace, (Trace{"first", "first", "added"}));
}

// Counts how often it is built, which shows whether a reload made a new instance.
struct NamedScene : Node
{
    explicit NamedScene(int* built) { ++*built; }
};

TEST(SceneTreeTest, ChangeSceneIsDeferredAndFreesTheOldScene)
{
    test::TreeHarness harness;
    SceneTree& tree = harness.tree();
    int hub_builds = 0;
    tree.scene_registry().register_scene("scenes/hub/hub", [&] {
        auto scene = std::make_unique<NamedScene>(&hub_builds);
        // The name is set before the scene enters the tree and becomes the last part of its path.
        scene->set_name("Hub");
        return scene;
    });
    tree.scene_registry().register_scene("scenes/testmap", [] { return std::make_unique<Node>("Testmap"); });

    ASSERT_TRUE(tree.change_scene("scenes/hub/hub"));
    // The request was accepted but nothing is built yet; the change happens within the next frame.
    EXPECT_EQ(tree.current_scene(), nullptr);
    harness.step_frames(1);
    Node* hub = tree.current_scene();
    ASSERT_NE(hub, nullptr);
    EXPECT_EQ(hub->get_path(), "/root/Hub");
    EXPECT_EQ(tree.current_scene_path(), "scenes/hub/hub");

    // Reload: a fresh instance under the same name (the old one left before the new one came).
    NodeRef old_hub(hub);
    ASSERT_TRUE(tree.reload_current_scene());
    // The old scene stays current, and its pointer usable, until the frame that carries out the
    // reload.
    EXPECT_EQ(tree.current_scene(), hub);
    harness.step_frames(1);
    // The NodeRef turned null, so the old scene was really freed and not just taken out of the
    // tree.
    EXPECT_EQ(old_hub.get(), nullptr);
    EXPECT_EQ(hub_builds, 2);
    ASSERT_NE(tree.current_scene(), nullptr);
    // The path is unchanged because the name was free again when the new scene came in.
    EXPECT_EQ(tree.current_scene()->get_path(), "/root/Hub");

    NodeRef second_hub(tree.current_scene());
    ASSERT_TRUE(tree.change_scene("scenes/testmap"));
    harness.step_frames(1);
    EXPECT_EQ(second_hub.get(), nullptr);
    EXPECT_EQ(tree.current_scene()->name(), "Testmap");
    // The root holds just the new scene, with nothing left of the earlier ones.
    EXPECT_EQ(tree.root()->get_child_count(), 1);

    test::LogCapture log;
    // An unknown path is refused at once with false and a log line, not in the next frame.
    EXPECT_FALSE(tree.change_scene("scenes/nowhere"));
    EXPECT_TRUE(log.contains("SceneTree: "));
    // A registration can be removed while the scene built from it is the current one.
    EXPECT_TRUE(tree.scene_registry().remove_scene("scenes/testmap"));
    EXPECT_FALSE(tree.scene_registry().has_scene("scenes/testmap"));
}

TEST(SceneTreeTest, AtMostOneSceneChangePerFrameAndOneAskedDuringAChangeRunsNextFrame)
{
    {
        // A factory that asks for itself again every time it builds: one scene per frame, never a loop.
        test::TreeHarness harness;
        SceneTree& tree = harness.tree();
        int builds = 0;
        tree.scene_registry().register_scene("scenes/again", [&] {
            ++builds;
            // Asks from inside the change that is being carried out. If that request ran in the
            // same frame, the factory would call for itself without end.
            tree.change_scene("scenes/again");
            return std::make_unique<Node>("Again");
        });
        ASSERT_TRUE(tree.change_scene("scenes/again"));
        harness.step_frames(1);
        EXPECT_EQ(builds, 1);
        harness.step_frames(3);
        // One build in the first frame and one in each of the three that follow.
        EXPECT_EQ(builds, 4);
        EXPECT_EQ(tree.current_scene()->name(), "Again");
        EXPECT_EQ(tree.root()->get_child_count(), 1);
    }
    {
        // Two changes asked for in one frame: the first runs now, the second in the next frame.
        test::TreeHarness harness;
        SceneTree& tree = harness.tree();
        int counted = 0;
        tree.scene_registry().register_scene("scenes/plain", [] { return std::make_unique<Node>("Plain"); });
        tree.scene_registry().register_scene("scenes/counted", [&] {
            ++counted;
            return std::make_unique<Node>("Counted");
        });
        tree.change_scene("scenes/plain");
        // The second request neither replaces the first nor is lost; it waits its turn.
        tree.change_scene("scenes/counted");
        harness.step_frames(1);
        EXPECT_EQ(tree.current_scene()->name(), "Plain");
        // The second factory has not run either, so the waiting change does no work ahead of its
        // frame.
        EXPECT_EQ(counted, 0);
        harness.step_frames(1);
        EXPECT_EQ(tree.current_scene()->name(), "Counted");
        harness.step_frames(2);
        // Two further frames build nothing, so a finished change does not stay queued.
        EXPECT_EQ(counted, 1);
    }
    {
        // A change asked for from the new scene's enter runs in the next frame, after that scene entered.
        test::TreeHarness harness;
        SceneTree& tree = harness.tree();
        int entered = 0;
        tree.scene_registry().register_scene("scenes/plain", [] { return std::make_unique<Node>("Plain"); });
        tree.scene_registry().register_scene("scenes/other", [&] {
            auto scene = std::make_unique<Node>("Other");
            // Taken before the unique_ptr is handed on; the node itself does not move, so the
            // pointer stays right as the owner of the connection.
            Node* self = scene.get();
            scene->tree_entered.connect(self, [&] {
                ++entered;
                tree.change_scene("scenes/plain");
            });
            return scene;
        });
        tree.change_scene("scenes/other");
        harness.step_frames(1);
        EXPECT_EQ(entered, 1);
        // The scene that asked to be replaced is current for the rest of this frame, so its entry
        // is completed first.
        EXPECT_EQ(tree.current_scene()->name(), "Other");
        harness.step_frames(1);
        EXPECT_EQ(tree.current_scene()->name(), "Plain");
    }
}

TEST(SceneTreeTest, ServicesComeBeforeTheSceneInTheirOrder)
{
    test::TreeHarness harness;
    SceneTree& tree = harness.tree();
    tree.scene_registry().register_scene("scenes/hub/hub", [] { return std::make_unique<Node>("Hub"); });
    tree.add_service(std::make_unique<Node>("Settings"));
    tree.change_scene("scenes/hub/hub");
    harness.step_frames(1);
    // Added when the hub is already in the tree, yet it must land before it, behind the services
    // added earlier.
    Node* net = tree.add_service(std::make_unique<Node>("MasterLink"));

    EXPECT_EQ(tree.get_service("MasterLink"), net);
    // The hub is a child of the root like the services, but the lookup does not return it because
    // it was never added as one.
    EXPECT_EQ(tree.get_service("Hub"), nullptr);
    EXPECT_EQ(tree.root()->get_node("/root/Settings"), tree.get_service("Settings"));
    std::vector<std::string> names;
    for (const auto& child : tree.root()->children())
    {
        names.push_back(child->name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Settings", "MasterLink", "Hub"}));

    // A service taken out from under the root is no service any more and holds no place before the scene.
    std::unique_ptr<Node> settings = tree.root()->remove_child(tree.get_service("Settings"));
    EXPECT_EQ(tree.get_service("Settings"), nullptr);
    // The place for a new service depends on how many there still are. One is left, so Voice goes
    // to index 1, before the hub; with the removed one still counted it would go to index 2,
    // behind the hub.
    tree.add_service(std::make_unique<Node>("Voice"));
    names.clear();
    for (const auto& child : tree.root()->children())
    {
        names.push_back(child->name());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"MasterLink", "Voice", "Hub"}));
}

TEST(SceneTreeTest, QuitKeepsTheFirstCode)
{
    VirtualClock clock;
    SceneTree tree(clock);
    EXPECT_FALSE(tree.is_quitting());
    tree.quit(3);
    tree.quit(0);
    EXPECT_TRUE(tree.is_quitting());
    // The later quit(0) must not turn the failure code 3 into a success.
    EXPECT_EQ(tree.exit_code(), 3);
    EXPECT_EQ(tree.root()->name(), "root");
}

TEST(SceneTreeTest, ACloseRequestIsAnnouncedOnceBeforeTheTreeQuits)
{
    VirtualClock clock;
    SceneTree tree(clock);
    CloseRequest& close = CloseRequest::of(tree);
    std::vector<bool> quitting_when_told;
    // Records the state at the moment of the signal. A list holding a single false proves both
    // points: it was sent once, and before the tree began to quit.
    close.close_requested.connect(nullptr, [&] { quitting_when_told.push_back(tree.is_quitting()); });
    EXPECT_FALSE(close.is_requested());
    close.request_close(0);
    // The second request sends no signal and does not change the code, which stays 0.
    close.request_close(4);
    EXPECT_EQ(quitting_when_told, std::vector<bool>{false});
    EXPECT_TRUE(close.is_requested());
    EXPECT_TRUE(tree.is_quitting());
    EXPECT_EQ(tree.exit_code(), 0);
}

TEST(SceneTreeTest, TreesInOneProcessDoNotShareQueues)
{
    test::TreeHarness first;
    test::TreeHarness second;
    int first_calls = 0;
    int second_added = 0;
    // Listens on the second tree while the node is added to the first, so any count above zero
    // means the signal crossed over.
    second.tree().node_added.connect(&second.tree(), [&](Node*) { ++second_added; });
    first.tree().call_deferred(nullptr, [&] { ++first_calls; });
    Node* a = first.root()->create_child<Node>("A");

    // Only the second tree runs, so the call waiting in the first must not be flushed by it.
    second.step_frames(1);
    EXPECT_EQ(first_calls, 0);
    EXPECT_EQ(second_added, 0);
    first.step_frames(1);
    EXPECT_EQ(first_calls, 1);
    EXPECT_EQ(a->get_tree(), &first.tree());
}

// Reports from its destructor whether the tree's root was already gone, which shows the order of
// teardown from the inside.
struct Recorder : TreeExtension
{
    explicit Recorder(SceneTree& tree)
        : tree(tree)
    {
    }
    ~Recorder() override
    {
        // The log is attached after construction, so a recorder that was never given one stays
        // silent.
        if (log != nullptr)
        {
            log->push_back(tree.root() == nullptr ? "extension_after_nodes" : "extension_before_nodes");
        }
    }
    SceneTree& tree;
    Trace* log = nullptr;
};

TEST(SceneTreeTest, ExtensionsAreCreatedOnceAndOutliveTheNodes)
{
    // Declared outside the block because it is written to while the tree is being destroyed at the
    // block's end.
    Trace log;
    {
        VirtualClock clock;
        SceneTree tree(clock);
        Recorder& rec = tree.extension<Recorder>();
        // The second call finds the existing object; the address proves that no new one was made.
        EXPECT_EQ(&tree.extension<Recorder>(), &rec);
        rec.log = &log;
    }
    EXPECT_EQ(log, (Trace{"extension_after_nodes"}));
}

TEST(SceneTreeTest, HarnessStepUsesFixedFramesWithAPartialLastOne)
{
    test::TreeHarness harness;
    // 0.5 s is exactly 30 frames of 1/60 s.
    harness.step(0.5);
    EXPECT_EQ(harness.tree().frame_count(), 30u);
    // The rest is about 0.01 s, less than a full frame of 0.0167 s. It must run as one short
    // frame, neither dropped nor rounded up, or the time checked below would not be 0.51 s.
    harness.step(0.51 - 0.5);
    EXPECT_EQ(harness.tree().frame_count(), 31u);
    EXPECT_NEAR(harness.tree().process_time(), 0.51, 1e-9);
    // The virtual clock advances with the frames, so it shows the same 0.51 s in milliseconds.
    EXPECT_EQ(harness.clock().ticks_msec(), 510u);
}

}  // namespace
}  // namespace engine
