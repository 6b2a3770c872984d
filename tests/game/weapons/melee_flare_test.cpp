// Tests for the knife (swing threshold and cooldown, the player lock, hit feedback within its window, hand
// names, every knife a utility that never fires), the special weapons' trigger and grip, and the flare
// (zero angle, flight figures, visuals, steps, burn-down and release).
#include "engine/core/scene_tree.h"
#include "engine/render/material.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/light_3d.h"
#include "game/match/match_state.h"
#include "game/net/combat_net.h"
#include "game/weapons/flare_projectile.h"
#include "game/weapons/melee_behavior.h"
#include "tests/game/weapons/reload_test_util.h"
#include "tests/support/signal_recorder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace game::test {
namespace {

using engine::Vector3;

// Keeps the knife hand's position along x between calls, so consecutive swings continue from where
// the last one ended instead of jumping back and faking a fast movement.
class KnifeTest : public ReloadTest
{
protected:
    // Uses EXPECT because a fatal assertion cannot be used in a function that returns a value.
    // Callers therefore check the pointer themselves before using it.
    MeleeBehavior* knife(std::string_view id = "knife1")
    {
        held(id);
        auto* behavior = weapon->find_child<MeleeBehavior>(WeaponNode::NODE_UTILITY);
        EXPECT_NE(behavior, nullptr);
        return behavior;
    }
    /// Moves the knife hand along +x at `speed` m/s for `seconds` (one physics step per frame).
    void swing_hand(double speed, double seconds)
    {
        // Rounds instead of truncating, since a time such as 2.0 / 60.0 could otherwise lose a
        // frame to floating-point error. At 2.5 m/s for 0.1 s this gives 6 frames of about 4.2 cm
        // each.
        const int n = static_cast<int>(std::lround(seconds * 60.0));
        for (int i = 0; i < n; ++i)
        {
            hand_x += speed / 60.0;
            place(right, {hand_x, 1.2, 0.0});
            frames(1);
        }
    }
    double hand_x = 0.0;
};

TEST_F(KnifeTest, EveryKnifeIsAUtilityThatNeverFires)
{
    for (const char* id : {"knife1", "knife2", "knife3", "knife4", "knife5"})
    {
        SCOPED_TRACE(id);
        // The counter belongs to the fixture and would otherwise carry over from one knife to the
        // next.
        shots = 0;
        MeleeBehavior* behavior = knife(id);
        ASSERT_NE(behavior, nullptr);
        EXPECT_EQ(weapon->manual_action(), nullptr);
        EXPECT_EQ(pull(), 0);
        weapon->queue_free();
        frames(1);
    }
}

TEST_F(KnifeTest, HandNames)
{
    MeleeBehavior* behavior = knife();
    ASSERT_NE(behavior, nullptr);
    EXPECT_EQ(behavior->hand_name(), "right");
    weapon->detach();
    // The name follows the knife's present parent, without a fresh attach.
    weapon->reparent(left);
    EXPECT_EQ(behavior->hand_name(), "left");
    // The knife still hangs under the left hand here, so this shows that the slot state takes
    // precedence over the parent.
    weapon->slot_state = WeaponNode::SlotState::IN_SLOT;
    EXPECT_EQ(behavior->hand_name(), "");
}

TEST_F(KnifeTest, SwingThresholdAndCooldown)
{
    MeleeBehavior* behavior = knife();
    ASSERT_NE(behavior, nullptr);
    // Half a second at 1.0 m/s stays below the threshold, however long the movement lasts.
    swing_hand(1.0, 0.5);
    EXPECT_EQ(behavior->swings(), 0);
    swing_hand(2.5, 0.5);  // fast for half a second: one swing only
    EXPECT_EQ(behavior->swings(), 1);
    // The hand never slowed down, so it is the end of the cooldown that permits the second swing.
    // It falls within these 6 frames, after the 30 fast frames above yielded just one.
    swing_hand(2.5, 0.1);
    EXPECT_EQ(behavior->swings(), 2);
}

TEST_F(KnifeTest, NoSwingWhileLocked)
{
    auto* state = static_cast<MatchState*>(harness.tree().add_service(std::make_unique<MatchState>()));
    MeleeBehavior* behavior = knife();
    ASSERT_NE(behavior, nullptr);
    state->phase = Phase::MAP_LOADING;
    swing_hand(3.0, 0.3);
    EXPECT_EQ(behavior->swings(), 0);
    // A refused swing must not start the cooldown either, or the first swing after unlocking could
    // be lost.
    EXPECT_EQ(behavior->cooldown(), 0.0);
}

TEST_F(KnifeTest, HitFeedbackWithinTheWindow)
{
    auto* net = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    // The node exists but cannot send; the feedback below is driven by emitting its signal by
    // hand.
    EXPECT_FALSE(net->send_melee_swing("knife1", "right", {}, {1.0, 0.0, 0.0}));  // no connection
    struct Case
    {
        double after_s;
        bool feedback;
    };
    // The two delays bracket the window: a confirmation 0.5 s after the swing still counts, one
    // after 0.7 s does not.
    for (const Case c : {Case{0.5, true}, Case{0.7, false}})
    {
        SCOPED_TRACE(c.after_s);
        MeleeBehavior* behavior = knife();
        ASSERT_NE(behavior, nullptr);
        // Two frames at 3 m/s move the hand 10 cm, enough for exactly one swing.
        swing_hand(3.0, 2.0 / 60.0);
        ASSERT_EQ(behavior->swings(), 1);
        place(right, {hand_x, 1.2, 0.0});
        const double swung = behavior->last_swing_time();
        // Steps by the tree's clock, the same time base as `last_swing_time()`. The 1e-6 tolerance
        // keeps rounding from adding a frame.
        while (static_cast<double>(harness.tree().clock().ticks_usec()) / 1e6 - swung < c.after_s - 1e-6)
        {
            frames(1);
        }
        // Drops pulses from the swing itself, so that what is found below was caused by the
        // confirmation.
        sim->clear_pulses();
        net->hit_confirm_received.emit("chest", 3.0, false);
        bool pulsed = false;
        for (const engine::XRHapticPulse& p : sim->pulses())
        {
            pulsed = pulsed || (p.tracker == "right_hand" && p.amplitude == 0.9 && p.duration_s == 0.12);
        }
        EXPECT_EQ(pulsed, c.feedback);
        EXPECT_EQ(behavior->last_sound() == MeleeBehavior::HIT_SOUND, c.feedback);
        weapon->queue_free();
        frames(1);
    }
}

TEST_F(ReloadTest, SpecialWeaponsFireOncePerPullAndGripAtTheRear)
{
    for (const char* id : {"flare_gun", "taser_gun"})
    {
        SCOPED_TRACE(id);
        held(id);
        EXPECT_EQ(weapon->manual_action(), nullptr);
        const Vector3 rear = marker_at(weapon, WeaponNode::MARKER_GRIP_REAR);
        EXPECT_LT(rear.distance_to(right->global_position()), 0.001);
        shots = 0;
        trigger(right, true);
        frames(1);
        // 400 steps of 5 ms hold the trigger for 2 s; a weapon that repeats or reloads itself in
        // that time would raise `shots` above 1.
        for (int i = 0; i < 400; ++i)
        {
            harness.step_once(0.005);
        }
        trigger(right, false);
        frames(1);
        EXPECT_EQ(shots, 1);
        weapon->queue_free();
        frames(1);
        // In the left hand the rear grip sits at that hand.
        place(left, {-0.3, 1.1, 0.0});
        grip(left, true);
        frames(1);
        // A second weapon of the same kind is built for the left hand. The scene owns it after
        // `add_child`, so it is released with `queue_free()`.
        auto* other = static_cast<WeaponNode*>(scene->add_child(WeaponNode::create(id)));
        other->attach(left);
        frames(2);
        EXPECT_LT(marker_at(other, WeaponNode::MARKER_GRIP_REAR).distance_to(left->global_position()), 0.001);
        other->queue_free();
        grip(left, false);
        frames(1);
    }
}

TEST(FlareTest, ZeroAngleAndFlightFigures)
{
    const double zero = FlareProjectile::zero_elevation_angle();
    // The launch is tilted slightly upwards, by more than 0 and less than 1.5 degrees.
    EXPECT_GT(zero, 0.0);
    EXPECT_LT(zero, engine::deg_to_rad(1.5));
    const FlareProjectile::Metrics m = FlareProjectile::flight_metrics();
    EXPECT_DOUBLE_EQ(m.zero_angle, zero);
    const std::optional<FlareProjectile::Sample> at60 = m.drop_at(60.0);
    ASSERT_TRUE(at60.has_value());
    EXPECT_GT(at60->t, 1.0);
    EXPECT_LT(at60->t, 2.0);
    EXPECT_LE(at60->drop, -3.0);
    // `drop_at` does not interpolate: a distance without a sample of its own gives no value, hence
    // the check before 60 m is read.
    EXPECT_FALSE(m.drop_at(50.0).has_value());
    EXPECT_GT(m.reach_x, 60.0);
    EXPECT_GT(m.apogee, 0.0);
}

class FlareTreeTest : public ::testing::Test
{
protected:
    engine::test::TreeHarness harness;
};

TEST_F(FlareTreeTest, VisualsStepsBurnAndRelease)
{
    // Matches the 1/72 s passed to `step_once` below, so that each call makes one physics step and
    // step counts translate into seconds.
    harness.tree().set_physics_ticks_per_second(72);
    FlareProjectile* flare = FlareProjectile::spawn(harness.root(), {0.0, 1.5, 0.0}, {0.0, 0.2, -1.0});
    ASSERT_NE(flare, nullptr);
    EXPECT_EQ(flare->name(), FlareProjectile::NODE_NAME);
    for (std::string_view name : {FlareProjectile::NODE_BODY, FlareProjectile::NODE_CORE,
                                  FlareProjectile::NODE_LIGHT, FlareProjectile::NODE_TRAIL})
    {
        EXPECT_NE(flare->find_child(name), nullptr) << name;
    }
    auto* light = flare->find_child<engine::OmniLight3D>(FlareProjectile::NODE_LIGHT);
    ASSERT_NE(light, nullptr);
    EXPECT_FALSE(light->shadow_enabled());
    EXPECT_GE(light->omni_range(), 8.0);
    const auto& body = flare->body_material();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->blend_mode, engine::StandardMaterial3D::BlendMode::ADD);
    EXPECT_EQ(body->shading_mode, engine::StandardMaterial3D::ShadingMode::UNSHADED);
    auto* ball = flare->find_child<engine::MeshInstance3D>(FlareProjectile::NODE_BODY);
    EXPECT_EQ(ball->cast_shadow(), engine::GeometryInstance3D::ShadowCasting::OFF);

    const Vector3 start = flare->global_position();
    // 120 steps are about 1.7 s of flight, long enough for the trail to hold several points while
    // respecting its upper limit.
    for (int i = 0; i < 120; ++i)
    {
        harness.step_once(1.0 / 72.0);
    }
    EXPECT_GT(flare->global_position().distance_to(start), 5.0);
    EXPECT_GT(flare->trail_points().size(), 1U);
    EXPECT_LE(flare->trail_points().size(), FlareProjectile::TRAIL_MAX_POINTS);

    // To the end of the flight, then half the burn time, then the rest.
    engine::test::SignalRecorder<const Vector3&> landed(flare->landed);
    // Goes false once the flare is released. The raw pointers `flare` and `light` must not be used
    // after that, so the end of the test looks at `ref` alone.
    const engine::ObjectRef<FlareProjectile> ref(flare);
    int steps = 0;
    // The limit of 1440 steps, or 20 s, turns a flare that never lands into a failure instead of
    // an endless loop.
    while (flare->flying && steps < 72 * 20)
    {
        harness.step_once(1.0 / 72.0);
        ++steps;
    }
    ASSERT_FALSE(flare->flying);
    EXPECT_EQ(landed.count(), 1U);
    EXPECT_TRUE(flare->distance_flown >= FlareProjectile::MAX_RANGE ||
                flare->elapsed >= FlareProjectile::MAX_LIFETIME);
    // 288 steps are 4 s. With 4.0 s left afterwards, the burn lasts 8 s and starts counting when
    // the flight ends, not at launch.
    for (int i = 0; i < 4 * 72; ++i)
    {
        harness.step_once(1.0 / 72.0);
    }
    ASSERT_TRUE(ref);
    EXPECT_NEAR(flare->burn_left, 4.0, 1e-6);
    EXPECT_NEAR(light->light_energy(), 1.35, 1e-6);
    // The remaining 288 steps plus two spare ones, leaving room for rounding and for the release
    // itself.
    for (int i = 0; i < 4 * 72 + 2; ++i)
    {
        harness.step_once(1.0 / 72.0);
    }
    EXPECT_FALSE(ref);
}

TEST_F(FlareTreeTest, AZeroDirectionFliesForward)
{
    // A zero vector cannot be normalised, so a default has to step in: forward along -z, with the
    // upward component still present.
    FlareProjectile* flare = FlareProjectile::spawn(harness.root(), {}, {});
    ASSERT_NE(flare, nullptr);
    EXPECT_LT(flare->velocity.z, -60.0);
    EXPECT_GT(flare->velocity.y, 0.0);
}

}  // namespace
}  // namespace game::test
