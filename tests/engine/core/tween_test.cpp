// Tests for tweens: easing, interpolation, sequencing, delays, parallel groups and owner lifetime.
#include "engine/core/tween.h"

#include "engine/core/clock.h"
#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/core/timer.h"
#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <functional>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace engine {
namespace {

// --- Easing ---

struct EaseCase
{
    const char* name;
    TransitionType trans;
    EaseType ease;
    // May lie outside 0 to 1: the two clamped rows expect such progress to give the nearest end
    // value.
    double t;
    double expected;
};

// In-out squeezes the in curve into the first half: quad at 0.25 gives 0.5 * 0.5 / 2 = 0.125.
// Out-in does the same with the out curve: (1 - 0.5 * 0.5) / 2 = 0.375. Bounce-in is bounce-out
// mirrored, 1 - out(1 - t), which is why its row at 0.5 subtracts the bounce-out value from 1.
const EaseCase EASE_CASES[] = {
    {"linear_quarter", TransitionType::LINEAR, EaseType::IN, 0.25, 0.25},
    {"linear_in_out_quarter", TransitionType::LINEAR, EaseType::IN_OUT, 0.25, 0.25},
    {"quad_in_half", TransitionType::QUAD, EaseType::IN, 0.5, 0.25},
    {"quad_out_half", TransitionType::QUAD, EaseType::OUT, 0.5, 0.75},
    {"quad_in_out_quarter", TransitionType::QUAD, EaseType::IN_OUT, 0.25, 0.125},
    {"quad_out_in_quarter", TransitionType::QUAD, EaseType::OUT_IN, 0.25, 0.375},
    {"sine_in_half", TransitionType::SINE, EaseType::IN, 0.5, 1.0 - std::cos(PI / 4.0)},
    {"sine_out_half", TransitionType::SINE, EaseType::OUT, 0.5, std::sin(PI / 4.0)},
    // Bounce-out touches 1 at the end of its first arc, then drops back into smaller arcs.
    {"bounce_out_first_touch", TransitionType::BOUNCE, EaseType::OUT, 1.0 / 2.75, 1.0},
    {"bounce_out_half", TransitionType::BOUNCE, EaseType::OUT, 0.5, 0.765625},
    {"bounce_out_late", TransitionType::BOUNCE, EaseType::OUT, 0.9, 0.988125},
    {"bounce_in_half", TransitionType::BOUNCE, EaseType::IN, 0.5, 1.0 - 0.765625},
    {"clamped_below", TransitionType::QUAD, EaseType::IN, -2.0, 0.0},
    {"clamped_above", TransitionType::BOUNCE, EaseType::OUT, 3.0, 1.0},
};

void PrintTo(const EaseCase& c, std::ostream* os)
{
    *os << c.name;
}

class EaseWeightTest : public testing::TestWithParam<EaseCase>
{
};

TEST_P(EaseWeightTest, MatchesCurveValue)
{
    const EaseCase& c = GetParam();
    EXPECT_NEAR(ease_weight(c.trans, c.ease, c.t), c.expected, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Curves, EaseWeightTest, testing::ValuesIn(EASE_CASES),
                         [](const testing::TestParamInfo<EaseCase>& info) {
                             return std::string(info.param.name);
                         });

// Sweeps each pairing of transition and ease, so a new enumerator has to be added to the arrays
// here to be covered. The instantiated suite runs as Curves/EaseWeightTest, so this plain test
// does not clash with that fixture.
TEST(EaseWeightTest, EveryCurveRunsFromZeroToOneAndBounceStaysInRange)
{
    const TransitionType transitions[] = {TransitionType::LINEAR, TransitionType::SINE, TransitionType::QUAD,
                                          TransitionType::BOUNCE};
    const EaseType eases[] = {EaseType::IN, EaseType::OUT, EaseType::IN_OUT, EaseType::OUT_IN};
    for (const TransitionType trans : transitions)
    {
        for (const EaseType ease : eases)
        {
            SCOPED_TRACE(testing::Message()
                         << "trans " << static_cast<int>(trans) << " ease " << static_cast<int>(ease));
            EXPECT_NEAR(ease_weight(trans, ease, 0.0), 0.0, 1e-12);
            EXPECT_NEAR(ease_weight(trans, ease, 1.0), 1.0, 1e-12);
            // Checked for the composed eases alone, because a single curve need not pass the
            // middle at 0.5: quad-in gives 0.25 there.
            if (ease == EaseType::IN_OUT || ease == EaseType::OUT_IN)
            {
                EXPECT_NEAR(ease_weight(trans, ease, 0.5), 0.5, 1e-9) << "the two halves meet at the middle";
            }
            for (int i = 0; i <= 100; ++i)
            {
                const double w = ease_weight(trans, ease, i / 100.0);
                // The small margin admits rounding errors but no real overshoot.
                EXPECT_GE(w, -1e-12);
                EXPECT_LE(w, 1.0 + 1e-12);
            }
        }
    }
}

// --- Interpolation ---

struct InterpolateCase
{
    const char* name;
    Variant from;
    Variant to;
    double weight;
    Variant expected;
};

// Built when the test runs rather than during static initialization, so constants such as
// Vector3::UP are ready by then. Traced rows: int 0 to 10 at 0.26 is 2.6 and rounds to 3; the z of
// vector3 is -2 + 4 * 0.25 = -1; half of a quarter turn is 45 degrees. Values that cannot be
// blended keep the start value until the weight reaches 1.
std::vector<InterpolateCase> interpolate_cases()
{
    const Quaternion quarter_turn_y = Quaternion::from_axis_angle(Vector3::UP, PI / 2.0);
    return {
        {"float", 2.0, 4.0, 0.25, 2.5},
        {"int_rounds_to_nearest", int64_t{0}, int64_t{10}, 0.26, int64_t{3}},
        {"int_stays_int_at_end", int64_t{0}, int64_t{7}, 1.0, int64_t{7}},
        {"int_with_float_gives_float", int64_t{0}, 1.0, 0.5, 0.5},
        {"vector2", Vector2{0.0, 2.0}, Vector2{4.0, 0.0}, 0.5, Vector2{2.0, 1.0}},
        {"vector3", Vector3{0.0, 0.0, -2.0}, Vector3{4.0, 8.0, 2.0}, 0.25, Vector3{1.0, 2.0, -1.0}},
        {"color", Color{0.0, 1.0, 0.0, 1.0}, Color{1.0, 0.0, 0.5, 0.0}, 0.5, Color{0.5, 0.5, 0.25, 0.5}},
        {"quaternion_slerps", Quaternion::IDENTITY, quarter_turn_y, 0.5,
         Quaternion::from_axis_angle(Vector3::UP, PI / 4.0)},
        {"string_holds_until_end", "a", "b", 0.99, "a"},
        {"string_jumps_at_end", "a", "b", 1.0, "b"},
        {"mismatched_types_jump", Vector2{1.0, 1.0}, Vector3{1.0, 1.0, 1.0}, 0.5, Vector2{1.0, 1.0}},
    };
}

TEST(InterpolateVariantTest, BlendsSupportedTypesAndJumpsOtherwise)
{
    for (const InterpolateCase& c : interpolate_cases())
    {
        SCOPED_TRACE(c.name);
        const Variant got = interpolate_variant(c.from, c.to, c.weight);
        // Comparing types first catches an int that turned into a float. It must be an ASSERT,
        // because the branches below dereference the expected value as the type found in the
        // result.
        ASSERT_EQ(got.type(), c.expected.type()) << got.to_text();
        // Quaternions and Vector3 are compared approximately because of rounding. The remaining
        // types are compared exactly, so new rows for them need results that binary floating point
        // can represent.
        if (const Quaternion* q = got.get_if<Quaternion>())
        {
            EXPECT_TRUE(q->is_equal_approx(*c.expected.get_if<Quaternion>())) << got.to_text();
        }
        else if (const Vector3* v = got.get_if<Vector3>())
        {
            EXPECT_TRUE(v->is_equal_approx(*c.expected.get_if<Vector3>())) << got.to_text();
        }
        else
        {
            EXPECT_EQ(got, c.expected) << got.to_text();
        }
    }
}

// --- Sequencing ---

/// A node whose value the tweens drive; a setter that outlived it would touch freed memory (ASan).
class Gauge : public Node
{
public:
    double value = 0.0;
    // One entry per setter call, so tests can check how often a tween called and not just the last
    // value.
    std::vector<double> history;

    // The returned function holds a raw pointer to this node and may be called only while the node
    // lives. The tests rely on a tween stopping when its owner is freed.
    std::function<void(const Variant&)> setter()
    {
        return [this](const Variant& v) {
            value = v.as_float();
            history.push_back(value);
        };
    }
};

TEST(TweenTest, SequentialStepsRunOneAfterAnotherAndFinishOnce)
{
    test::TreeHarness h;
    Gauge* g = h.root()->create_child<Gauge>("Gauge");
    Tween* tween = create_tween(*g);
    ASSERT_NE(tween, nullptr);
    // Appending a step does not run it. Steps are queued in call order and advance when the
    // harness steps a frame.
    tween->tween_property(g->setter(), 0.0, 10.0, 1.0);
    tween->tween_property(g->setter(), 10.0, 20.0, 0.5);
    int finished = 0;
    tween->finished.connect(nullptr, [&] { ++finished; });
    // The tween is removed once it finishes, after which the raw pointer must not be touched. This
    // reference reads null instead.
    ObjectRef<Tween> ref(tween);

    // The steps last 1.0 + 0.5 s, which is six frames of 0.25 s, so the tween must still be
    // running after the first five. Quarter seconds are exact in binary, so the step boundaries
    // fall exactly on frame ends.
    for (int i = 0; i < 5; ++i)
    {
        h.step_once(0.25);
        EXPECT_TRUE(ref.get() != nullptr && ref->is_running());
    }
    h.step_once(0.25);
    // In frame 4 the first step ends and the second begins with no time of its own, setting its start value.
    const std::vector<double> expected = {2.5, 5.0, 7.5, 10.0, 10.0, 15.0, 20.0};
    // Six frames but seven entries, since the frame at the boundary calls the setter twice. The
    // ASSERT protects the indexing below.
    ASSERT_EQ(g->history.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR(g->history[i], expected[i], 1e-9) << "frame " << i;
    }
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(ref.get(), nullptr) << "a finished tween is removed in the stage it finished";
    // Extra frames show that neither the setter nor the signal is called again after the end.
    h.step_frames(3);
    EXPECT_EQ(g->history.size(), expected.size());
    EXPECT_EQ(finished, 1);
}

TEST(TweenTest, LeftoverTimeCarriesIntoTheNextStepSoSequencesDoNotDrift)
{
    test::TreeHarness h;
    Gauge* g = h.root()->create_child<Gauge>("Gauge");
    Tween* tween = create_tween(*g);
    tween->tween_property(g->setter(), 0.0, 3.0, 0.3);
    tween->tween_property(g->setter(), 3.0, 5.0, 0.2);
    bool finished = false;
    tween->finished.connect(nullptr, [&] { finished = true; });

    h.step_once(0.25);
    EXPECT_NEAR(g->value, 2.5, 1e-9);
    // 0.05 s finish the first step; the remaining 0.2 s run the second step to its end in the same frame.
    h.step_once(0.25);
    // Were the leftover dropped, the value would stand at 3 here and the second step would still
    // have 0.2 s to run.
    EXPECT_NEAR(g->value, 5.0, 1e-12);
    EXPECT_TRUE(finished);
}

TEST(TweenTest, GetterReadsTheStartValueWhenTheStepBegins)
{
    test::TreeHarness h;
    Gauge* g = h.root()->create_child<Gauge>("Gauge");
    Tween* tween = create_tween(*g);
    tween->tween_interval(0.5);
    // This overload takes a getter in place of a fixed start value and must not call it when the
    // step is appended.
    tween->tween_property([g] { return Variant(g->value); }, g->setter(), 10.0, 1.0);

    g->value = 100.0;  // too early: the step has not begun
    h.step_once(0.25);
    g->value = 6.0;     // the value the step must start from
    h.step_once(0.25);  // interval ends exactly; the property step begins with 0 s of its own
    h.step_once(0.5);
    // Halfway from 6 to 10. A start value read too early would show: 100 gives 55, and the initial
    // 0 gives 5.
    EXPECT_NEAR(g->value, 8.0, 1e-9);
}

TEST(TweenTest, DelayedStepsAndCallbacksHappenAtTheirTime)
{
    test::TreeHarness h;
    Gauge* g = h.root()->create_child<Gauge>("Gauge");
    std::vector<std::string> events;
    // The callbacks capture this by reference and the loop below counts in the same variable, so
    // each event is stamped with the frame it ran in.
    int frame = 0;
    Tween* tween = create_tween(*g);
    tween->tween_callback([&] { events.push_back("first@" + std::to_string(frame)); });
    tween->tween_interval(0.5);
    tween->tween_callback([&] { events.push_back("second@" + std::to_string(frame)); }).set_delay(0.25);
    // The timeline in seconds: the interval ends at 0.5, the second callback fires at 0.75 in
    // frame 3, and the property step starts at 0.75 + 0.5 = 1.25. After four frames it is 1.0, so
    // the setter has not been called yet.
    tween->tween_property(g->setter(), 0.0, 1.0, 0.5).set_delay(0.5);

    for (frame = 1; frame <= 4; ++frame)
    {
        h.step_once(0.25);
    }
    EXPECT_EQ(events, (std::vector<std::string>{"first@1", "second@3"}));
    EXPECT_TRUE(g->history.empty()) << "the property step waits out its delay";
    h.step_once(0.5);
    // At 1.5 s the step is 0.25 s into its 0.5 s. The part of the long frame before 1.25 s still
    // counted as delay.
    EXPECT_NEAR(g->value, 0.5, 1e-9);
}

TEST(TweenTest, ParallelStepsRunTogetherAndTheGroupEndsWithTheLongest)
{
    test::TreeHarness h;
    Gauge* a = h.root()->create_child<Gauge>("A");
    Gauge* b = h.root()->create_child<Gauge>("B");
    Tween* tween = create_tween(*a);
    tween->tween_property(a->setter(), 0.0, 1.0, 1.0);
    // parallel() makes the next step run alongside the one before it. The step appended after
    // that, without parallel(), waits for the whole group again.
    tween->parallel().tween_property(b->setter(), 0.0, 1.0, 0.5);
    tween->tween_property(a->setter(), 1.0, 0.0, 0.5);

    h.step_once(0.5);
    // After 0.5 s the short step is done while the long one is halfway.
    EXPECT_NEAR(a->value, 0.5, 1e-9);
    EXPECT_NEAR(b->value, 1.0, 1e-9);
    h.step_once(0.5);
    EXPECT_NEAR(a->value, 1.0, 1e-9) << "the sequential step waits for the longer parallel one";
    h.step_once(0.25);
    // The second group has run for 0.25 of its 0.5 s on the way back from 1 to 0.
    EXPECT_NEAR(a->value, 0.5, 1e-9);
    EXPECT_EQ(b->history.size(), 1u) << "an ended parallel step is not called again";
}

TEST(TweenTest, StepCurveFollowsItsTransitionAndEase)
{
    test::TreeHarness h;
    Gauge* g = h.root()->create_child<Gauge>("Gauge");
    Tween* tween = create_tween(*g);
    // Set on the returned step, the curve applies to that step alone. Set on the tween, as further
    // down, it becomes the default for steps appended later and leaves this one unchanged.
    tween->tween_property(g->setter(), 0.0, 2.0, 1.0)
        .set_trans(TransitionType::BOUNCE)
        .set_ease(EaseType::OUT);
    tween->set_trans(TransitionType::QUAD).set_ease(EaseType::IN);
    tween->tween_method([g](double v) { g->value = v; }, 2.0, 4.0, 1.0);

    h.step_once(0.5);
    EXPECT_NEAR(g->value, 2.0 * 0.765625, 1e-9);
    h.step_once(0.5);
    EXPECT_NEAR(g->value, 2.0, 1e-12);
    h.step_once(0.5);
    // Quad-in at half time weighs 0.25, so the value is 2 + 2 * 0.25 = 2.5. With the bounce curve
    // of the first step it would be about 3.53.
    EXPECT_NEAR(g->value, 2.5, 1e-9) << "tween-wide default applies to steps added after it";
}

TEST(TweenTest, VariantMethodInterpolatesVectors)
{
    test::TreeHarness h;
    Gauge* g = h.root()->create_child<Gauge>("Gauge");
    Vector3 seen;
    // No curve is set, so the blend is linear: 0.5 s of 2 s is a weight of 0.25, applied to each
    // component.
    create_tween(*g)->tween_variant_method([&](const Variant& v) { seen = v.as_vector3(); },
                                           Vector3{0.0, 0.0, 0.0}, Vector3{2.0, 4.0, -6.0}, 2.0);
    h.step_once(0.5);
    EXPECT_TRUE(seen.is_equal_approx({0.5, 1.0, -1.5}));
}

TEST(TweenTest, KillFromACallbackStopsTheRestWithoutFinished)
{
    test::TreeHarness h;
    Gauge* g = h.root()->create_child<Gauge>("Gauge");
    Tween* tween = create_tween(*g);
    ObjectRef<Tween> ref(tween);
    bool finished = false;
    tween->finished.connect(nullptr, [&] { finished = true; });
    // The tween is killed while it is executing this very step, so it has to cope with being ended
    // in the middle of its own loop.
    tween->tween_callback([&] { ref->kill(); });
    // With no duration this step would complete in the same frame as the callback, so an empty
    // history proves that kill() takes effect at once and not at the next frame.
    tween->tween_property(g->setter(), 0.0, 1.0, 0.0);
    // A tween counts as running from its creation, before any frame has been stepped.
    EXPECT_TRUE(tween->is_running());

    h.step_once(0.1);
    EXPECT_TRUE(g->history.empty());
    EXPECT_FALSE(finished);
    EXPECT_EQ(ref.get(), nullptr);
}

TEST(TweenTest, StepsThatKeepAppendingStepsAreCappedPerFrame)
{
    // Each callback appends the next one; without a cap the first frame never returned.
    test::LogCapture log;
    test::TreeHarness h;
    Gauge* g = h.root()->create_child<Gauge>("Gauge");
    Tween* tween = create_tween(*g);
    const ObjectRef<Tween> ref(tween);
    int calls = 0;
    // The lambda appends itself by name and holds it by reference, so it has to be a named
    // std::function that is still alive whenever the tween steps.
    std::function<void()> feed = [&] {
        ++calls;
        // Ends the chain after three full frames' worth of steps, so the test terminates and the
        // tween can finish.
        if (calls < 3 * Tween::MAX_STEPS_PER_FRAME)
        {
            ref->tween_callback(feed);
        }
    };
    tween->tween_callback(feed);

    h.step_once(0.1);
    EXPECT_EQ(calls, Tween::MAX_STEPS_PER_FRAME);
    // The literal repeats the limit in words, so it has to be adapted if MAX_STEPS_PER_FRAME
    // changes.
    EXPECT_TRUE(log.contains("Tween: mehr als 10000 Schritte in einem Bild"));
    h.step_once(0.1);
    // Hitting the cap postpones the remaining steps and does not drop them: the chain goes on in
    // the next frame with a fresh allowance.
    EXPECT_EQ(calls, 2 * Tween::MAX_STEPS_PER_FRAME);
    h.step_once(0.1);
    // One frame beyond the last callback, so the tween has had the chance to notice that nothing
    // is left. The check below accepts both a removed and a stopped tween.
    h.step_once(0.1);
    EXPECT_EQ(calls, 3 * Tween::MAX_STEPS_PER_FRAME);
    EXPECT_TRUE(ref.get() == nullptr || !ref->is_running());
    // The cap is reached in more than one frame, but the warning must appear once per tween and
    // not flood the log.
    EXPECT_EQ(log.warnings().size(), 1U);
}

TEST(TweenTest, FreedOwnerStopsTheTweenSilently)
{
    test::TreeHarness h;
    Gauge* g = h.root()->create_child<Gauge>("Gauge");
    Tween* tween = create_tween(*g);
    tween->tween_property(g->setter(), 0.0, 1.0, 1.0);
    // Comes after the property step, so it would be reached if the tween ran on without its owner.
    tween->tween_callback([] { ADD_FAILURE() << "callback of a freed owner's tween"; });
    bool finished = false;
    tween->finished.connect(nullptr, [&] { finished = true; });
    ObjectRef<Tween> ref(tween);

    h.step_once(0.25);
    g->queue_free();
    h.step_once(0.25);  // the tween steps once more in this frame's timers stage; the owner goes in the frees
    EXPECT_EQ(ref.get() != nullptr && ref->is_running(), false) << "not running once the owner is gone";
    // Eight frames are two seconds, longer than the whole sequence, so a surviving tween would
    // reach both the callback and the finished signal.
    for (int i = 0; i < 8; ++i)
    {
        h.step_once(0.25);  // with the setter capturing the freed node, any call would be a use after free
    }
    EXPECT_FALSE(finished);
    EXPECT_EQ(ref.get(), nullptr);
}

TEST(TweenTest, TweensStepAfterTimersInTheSameFrame)
{
    test::TreeHarness h;
    Gauge* g = h.root()->create_child<Gauge>("Gauge");
    std::vector<std::string> order;
    // Timer and tween step fall due in the same 0.1 s frame, so the recorded order shows which
    // stage runs first.
    h.tree().create_timer(0.1, nullptr, [&] { order.push_back("timer"); });
    create_tween(*g)->tween_callback([&] { order.push_back("tween"); }).set_delay(0.1);
    h.step_once(0.1);
    EXPECT_EQ(order, (std::vector<std::string>{"timer", "tween"}));
}

TEST(TweenTest, UninterpolableValuesAreReportedAndJump)
{
    test::TreeHarness h;
    Gauge* g = h.root()->create_child<Gauge>("Gauge");
    std::vector<std::string> seen;
    // Has to exist before the tween is set up, because the warning comes when the step is appended
    // and not when it runs.
    test::LogCapture log;
    create_tween(*g)->tween_property([&](const Variant& v) { seen.push_back(v.as_string()); }, "aus", "an",
                                     1.0);
    // Counted before any frame is stepped, which pins the report to the moment of creation.
    EXPECT_EQ(log.count("Tween: "), 1u);
    h.step_once(0.5);
    h.step_once(0.5);
    // At half time the start text is still passed to the setter, and at the full weight it
    // switches to the end text. The tween therefore still delivers its final value despite the
    // warning.
    EXPECT_EQ(seen, (std::vector<std::string>{"aus", "an"}));
}

}  // namespace
}  // namespace engine
