// Tests for the animation graph: state machine travel and cross-fades, blend spaces, time scale, parameters.
#include "engine/scene/animation_graph.h"

#include "engine/scene/node_3d.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

/// A clip that holds node "Prop" at x = value (plus `slope` per second), `length` seconds long.
std::shared_ptr<AnimationClip> hold_clip(double value, double length = 1.0, bool loop = true,
                                         double slope = 0.0)
{
    auto clip = std::make_shared<AnimationClip>("", length, loop);
    const int t = clip->add_track(TrackType::POSITION, "Prop");
    clip->insert_vector_key(t, 0.0, {value, 0, 0});
    // Without a slope both keys are equal and x stays constant, so the pose does not depend on the
    // clip's time. With value 100, slope 10 and length 2 the last key is 120, and x then reveals
    // the time.
    clip->insert_vector_key(t, length, {value + slope * length, 0, 0});
    return clip;
}

// By default a transition waits for a travel request and then switches at once. A fade of 0
// changes the pose within a single step.
StateTransitionRef transition(double xfade_s, TransitionAdvance advance = TransitionAdvance::ON_REQUEST,
                              TransitionSwitch mode = TransitionSwitch::IMMEDIATE)
{
    auto t = std::make_shared<StateTransition>();
    t->xfade_s = xfade_s;
    t->advance = advance;
    t->switch_mode = mode;
    return t;
}

// Builds an active graph around a state machine whose states A to D hold Prop at x = 1 to 4. The
// position alone then tells which state, or which mix of two, made the pose. There are no
// transitions yet; each test adds the ones it needs.
class AnimationGraphTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model = harness.root()->create_child<Node3D>("Model");
        // The name has to match the one in the clips' tracks, or they would not move this node.
        prop = model->create_child<Node3D>("Prop");
        graph = model->create_child<AnimationGraph>("AnimTree");
        machine = std::make_shared<StateMachineGraphNode>();
        const char* names[] = {"A", "B", "C", "D"};
        for (int i = 0; i < 4; ++i)
        {
            graph->library().add_clip(names[i], hold_clip(i + 1.0));
            // The state refers to its clip by name and not by pointer, which lets a test put
            // another clip in the library under the same name later.
            machine->add_state(names[i], std::make_shared<ClipGraphNode>(names[i]));
        }
        graph->set_root_part(machine);
        graph->set_active(true);
    }

    [[nodiscard]] double x() const { return prop->position().x; }

    // Each frame lasts 0.1 s, and the frame counts and fade weights in the tests below are worked
    // out from that.
    test::TreeHarness harness{0.1};
    Node3D* model = nullptr;
    Node3D* prop = nullptr;
    AnimationGraph* graph = nullptr;
    // Shared with the graph, so a test can start and steer the machine directly while the graph
    // evaluates it.
    std::shared_ptr<StateMachineGraphNode> machine;
};

TEST_F(AnimationGraphTest, TravelTakesTheShortestPathOneStepAfterAnother)
{
    // A -> B -> C -> D and a shortcut A -> C: the travel to D goes A, C, D.
    machine->add_transition("A", "B", transition(0.0));
    machine->add_transition("B", "C", transition(0.0));
    machine->add_transition("C", "D", transition(0.0));
    machine->add_transition("A", "C", transition(0.2));
    ASSERT_TRUE(machine->start("A"));
    harness.step_frames(1);
    EXPECT_DOUBLE_EQ(x(), 1.0);

    ASSERT_TRUE(machine->travel("D"));
    // The path lists only the states still to be entered, without the current one. The way through
    // C takes two steps and the one through B three.
    EXPECT_EQ(machine->travel_path(), (std::vector<std::string>{"C", "D"}));
    harness.step_frames(1);
    // The current state switches when the transition starts, while the pose still fades.
    EXPECT_EQ(machine->current_state(), "C");
    // The fade takes 0.2 s and this frame covered 0.1 s of it, so A is still part of the pose
    // although C is already current.
    EXPECT_EQ(machine->fading_from(), "A");
    EXPECT_EQ(machine->travel_path(), (std::vector<std::string>{"D"}));
    harness.step_frames(1);
    EXPECT_EQ(machine->current_state(), "C");  // the next step waits for the fade's end
    harness.step_frames(1);
    EXPECT_EQ(machine->current_state(), "D");
    EXPECT_TRUE(machine->travel_path().empty());
    // The transition from C to D has no fade, so the pose is entirely D's in the frame of the
    // switch.
    EXPECT_DOUBLE_EQ(x(), 4.0);

    // No way back from D: refused, and nothing pending.
    EXPECT_FALSE(machine->travel("A"));
    EXPECT_TRUE(machine->travel_path().empty());
    EXPECT_FALSE(machine->travel("Nowhere"));
    EXPECT_TRUE(machine->travel("D"));
}

TEST_F(AnimationGraphTest, CrossFadeWeightGrowsWithTimeOverTheFade)
{
    machine->add_transition("A", "B", transition(0.4));
    machine->start("A");
    harness.step_frames(1);
    machine->travel("B");
    // Each frame adds 0.1 / 0.4 = 0.25 to the weight of B, the first one included. The pose is
    // therefore 1 + 0.25 * (2 - 1) = 1.25 after one frame and 2 after four, and it stays there.
    const double expected[] = {1.25, 1.5, 1.75, 2.0, 2.0};
    for (double e : expected)
    {
        harness.step_frames(1);
        EXPECT_NEAR(x(), e, 1e-9);
        EXPECT_EQ(machine->current_state(), "B");
    }
    EXPECT_EQ(machine->fading_from(), "");
}

TEST_F(AnimationGraphTest, AutomaticTransitionsRunByThemselves)
{
    // B is a one-second one-shot; its automatic return waits for its end (minus the fade), C's is at once.
    graph->library().add_clip("B", hold_clip(2.0, 1.0, false));
    machine->add_transition("A", "B", transition(0.0));
    machine->add_transition("B", "A", transition(0.2, TransitionAdvance::AUTO, TransitionSwitch::AT_END));
    machine->add_transition("A", "C", transition(0.0));
    machine->add_transition("C", "A", transition(0.0, TransitionAdvance::AUTO, TransitionSwitch::IMMEDIATE));
    machine->start("A");
    machine->travel("B");
    harness.step_frames(1);
    ASSERT_EQ(machine->current_state(), "B");
    int frames_in_b = 1;
    // The limit on frames turns a transition that never fires into a failed check and not an
    // endless loop.
    while (machine->current_state() == "B" && frames_in_b < 50)
    {
        harness.step_frames(1);
        ++frames_in_b;
    }
    EXPECT_EQ(machine->current_state(), "A");
    // Entered with 0.1 s played, left once 0.2 s remained: 0.8 s of clip, the switch frame included.
    EXPECT_EQ(frames_in_b, 9);
    EXPECT_EQ(machine->fading_from(), "B");
    harness.step_frames(2);
    EXPECT_EQ(machine->fading_from(), "");

    machine->travel("C");
    harness.step_frames(1);
    EXPECT_EQ(machine->current_state(), "C");
    // An automatic transition without a fade still leaves C in place for the frame that entered it
    // and fires on the next.
    harness.step_frames(1);
    EXPECT_EQ(machine->current_state(), "A");

    // Removed at run time, the automatic return no longer fires; added again, it does.
    StateTransitionRef back = machine->get_transition("C", "A");
    ASSERT_TRUE(machine->remove_transition("C", "A"));
    machine->travel("C");
    // Five frames are plenty for a return that took one frame before, so remaining in C shows that
    // it is really gone.
    harness.step_frames(5);
    EXPECT_EQ(machine->current_state(), "C");
    machine->add_transition("C", "A", back);
    harness.step_frames(1);
    EXPECT_EQ(machine->current_state(), "A");
}

TEST_F(AnimationGraphTest, TravelPlansAgainWhenItsNextStepIsRemoved)
{
    machine->add_transition("A", "B", transition(0.0));
    machine->add_transition("B", "D", transition(0.0));
    machine->add_transition("A", "C", transition(0.0));
    machine->add_transition("C", "D", transition(0.0));
    machine->start("A");
    machine->travel("D");
    // Both routes take two steps, and the one through B is planned first.
    EXPECT_EQ(machine->travel_path(), (std::vector<std::string>{"B", "D"}));
    // Breaks the planned route before its first step. The next frame must find the way through C
    // and still head for D, not drop the request.
    machine->remove_transition("A", "B");
    harness.step_frames(1);
    EXPECT_EQ(machine->current_state(), "C");
    harness.step_frames(1);
    EXPECT_EQ(machine->current_state(), "D");
}

TEST_F(AnimationGraphTest, InactiveGraphWritesNothing)
{
    machine->start("B");
    graph->set_active(false);
    // Moved by hand while the graph is off. If the graph still wrote its pose, x would return to
    // 2.
    prop->set_position({9, 0, 0});
    harness.step_frames(3);
    EXPECT_DOUBLE_EQ(x(), 9.0);
    graph->set_active(true);
    harness.step_frames(1);
    // The machine keeps its state while the graph is inactive, so B is back without another start.
    EXPECT_DOUBLE_EQ(x(), 2.0);
}

// Whether the blend space keeps its clips in phase, and where the jog clip should then stand.
struct SyncCase
{
    const char* label;
    bool sync;
    double jog_time_after;  ///< the jog clip's time when the blend moves onto it
};

TEST(AnimationBlendSpaceTest, SynchronisedPointsKeepTheirPhase)
{
    // Walk has played 0.5 s when the blend moves to Jog. In step, Jog takes over that phase and
    // ends the frame at 0.5 + 0.1 = 0.6. On its own it has not advanced while it had no weight, so
    // it ends at 0.1.
    const SyncCase cases[] = {{"synchronised", true, 0.6}, {"free", false, 0.1}};
    for (const SyncCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        test::TreeHarness harness{0.1};
        auto* model = harness.root()->create_child<Node3D>("Model");
        auto* prop = model->create_child<Node3D>("Prop");
        auto* graph = model->create_child<AnimationGraph>("AnimTree");
        // Walk moves Prop from 0 by 1 per second, Jog from 100 by 10 per second; both loop over 2 s.
        graph->library().add_clip("Walk", hold_clip(0.0, 2.0, true, 1.0));
        graph->library().add_clip("Jog", hold_clip(100.0, 2.0, true, 10.0));
        auto walk = std::make_shared<ClipGraphNode>("Walk");
        auto jog = std::make_shared<ClipGraphNode>("Jog");
        auto jog_ts = std::make_shared<TimeScaleGraphNode>();
        auto jog_tree = std::make_shared<BlendTreeGraphNode>();
        jog_tree->add_node("JogAnim", jog);
        jog_tree->add_node("JogTs", jog_ts);
        // The first name is the receiving node and the second its input, so the clip plays through
        // the time scale. The scale in turn feeds the tree's output.
        ASSERT_TRUE(jog_tree->connect("JogTs", "JogAnim"));
        ASSERT_TRUE(jog_tree->connect_output("JogTs"));
        auto space = std::make_shared<BlendSpace1DGraphNode>();
        space->set_range(0.0, 4.0);
        // Added before Walk although it lies further along the axis. The points are ordered by
        // position, which is why index 0 is Walk below.
        space->add_point("Jog", jog_tree, 2.0);
        space->add_point("Walk", walk, 1.0);
        space->set_sync(c.sync);
        auto motion = std::make_shared<BlendTreeGraphNode>();
        motion->add_node("Speed", space);
        motion->connect_output("Speed");
        auto machine = std::make_shared<StateMachineGraphNode>();
        machine->add_state("Motion", motion);
        graph->set_root_part(machine);
        machine->start("Motion");
        graph->set_active(true);

        EXPECT_EQ(space->point_name(0), "Walk");
        // The path leads through the state, the blend tree node and then the parameter; the
        // leading parameters/ may be left out. Through a blend point it continues into that
        // point's own tree.
        ASSERT_TRUE(graph->set_parameter("parameters/Motion/Speed/blend_position", 1.0));
        ASSERT_TRUE(graph->set_parameter("Motion/Speed/Jog/JogTs/scale", 1.0));
        EXPECT_EQ(graph->get_parameter("Motion/Speed/blend_position"), 1.0);
        // A path with an unknown point and one with an unknown parameter are both reported to the
        // caller, not ignored.
        EXPECT_FALSE(graph->set_parameter("Motion/Speed/Run/JogTs/scale", 1.0));
        EXPECT_FALSE(graph->get_parameter("Motion/Speed/speed").has_value());

        harness.step_frames(5);
        // At blend position 1.0 only Walk has weight, so x is its slope of 1 times 0.5 s.
        EXPECT_NEAR(prop->position().x, 0.5, 1e-9);
        EXPECT_NEAR(walk->time(), 0.5, 1e-9);

        graph->set_parameter("Motion/Speed/blend_position", 2.0);
        harness.step_frames(1);
        EXPECT_NEAR(jog->time(), c.jog_time_after, 1e-9);
        // Only Jog counts now: 100 + 10 * 0.6 = 106 in step, 101 on its own.
        EXPECT_NEAR(prop->position().x, 100.0 + 10.0 * c.jog_time_after, 1e-9);

        // Halfway between the points the two clips mix evenly; the time scale doubles Jog's pace.
        graph->set_parameter("Motion/Speed/blend_position", 1.5);
        graph->set_parameter("Motion/Speed/Jog/JogTs/scale", 2.0);
        // Read instead of worked out, because the two cases reach this point with different clip
        // times.
        const double walk_before = walk->time();
        const double jog_before = jog->time();
        harness.step_frames(1);
        EXPECT_NEAR(walk->time(), walk_before + 0.1, 1e-9);
        // Both clips last 2 s, yet Jog still advances twice as far as Walk here, even with
        // synchronisation on.
        EXPECT_NEAR(jog->time(), jog_before + 0.2, 1e-9);
        EXPECT_NEAR(prop->position().x, 0.5 * walk->time() + 0.5 * (100.0 + 10.0 * jog->time()), 1e-9);
        // Out of range clamps to the range.
        graph->set_parameter("Motion/Speed/blend_position", 9.0);
        // Read without stepping a frame: the value is clamped when it is set, not when the graph
        // next runs.
        EXPECT_EQ(graph->get_parameter("Motion/Speed/blend_position"), 4.0);
    }
}

}  // namespace
}  // namespace engine
