// FlashEffect: the opacity curve, triggers and their extension, the ear part on "Master", and hostile times.
#include "game/effects/flash_effect.h"

#include "engine/audio/audio_effect_low_pass.h"
#include "engine/audio/audio_server.h"
#include "engine/scene/camera_3d.h"
#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <limits>

namespace game {
namespace {

// Drives a FlashEffect node in a small scene tree and reads back its opacity, its remaining times
// and the state of audio bus 0. The tree tests call trigger, let the harness run for a chosen time
// and compare; the curve test calls the static function and needs no tree. SetUp makes the camera
// current first, because the white square becomes a child of the current camera and not of the
// effect. The bus outlives the effect, so several tests also check that its volume and effect list
// return to what they were.
class FlashEffectTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        camera = harness.root()->create_child<engine::Camera3D>("Eye");
        camera->make_current();
        flash = harness.root()->create_child<FlashEffect>(FlashEffect::NODE_NAME);
    }
    engine::AudioServer& audio() { return engine::AudioServer::of(harness.tree()); }
    int master_effects() { return audio().get_bus_effect_count(0); }
    double master_db() { return audio().get_bus_volume_db(0); }

    engine::test::TreeHarness harness{0.02};
    engine::Camera3D* camera = nullptr;
    FlashEffect* flash = nullptr;
};

TEST(FlashEffectCurve, AlphaAt)
{
    EXPECT_DOUBLE_EQ(FlashEffect::_alpha_at(0.0, 2.0, 3.0), 0.0);
    // Arguments are the time since the trigger, the white time and the fade time. Half opacity at
    // 0.025 s shows that the view ramps in instead of jumping to white.
    EXPECT_DOUBLE_EQ(FlashEffect::_alpha_at(0.025, 2.0, 3.0), 0.5);
    EXPECT_DOUBLE_EQ(FlashEffect::_alpha_at(1.0, 2.0, 3.0), 1.0);
    // 3.5 s is 1.5 s into the 3 s fade, so half of it is left. A straight line would give 0.5; the
    // expected 0.33 means the fade drops faster at its start.
    const double mid = FlashEffect::_alpha_at(3.5, 2.0, 3.0);
    EXPECT_NEAR(mid, 0.33, 0.01);
    EXPECT_GT(mid, 0.0);
    EXPECT_LT(mid, 0.6);
    EXPECT_DOUBLE_EQ(FlashEffect::_alpha_at(5.0, 2.0, 3.0), 0.0);
    // 2.5 s lies past the 2 s of white with a fade of 0, which must end in 0 and not in a division
    // by zero.
    EXPECT_DOUBLE_EQ(FlashEffect::_alpha_at(2.5, 2.0, 0.0), 0.0);
}

TEST_F(FlashEffectTest, TimesBelowTheThresholdsDoNothing)
{
    flash->trigger(0.0, 0.0, 0.0);
    EXPECT_DOUBLE_EQ(flash->alpha(), 0.0);
    EXPECT_FALSE(flash->ear_active());
    // Small times above zero count as nothing too. The square is built on demand, so it must still
    // be null afterwards.
    flash->trigger(0.01, 0.0, 0.1);
    harness.step(0.1);
    EXPECT_DOUBLE_EQ(flash->alpha(), 0.0);
    EXPECT_FALSE(flash->ear_active());
    EXPECT_EQ(flash->quad(), nullptr);
    EXPECT_EQ(master_effects(), 0);
}

TEST_F(FlashEffectTest, ASecondTriggerExtendsWithoutASecondFilter)
{
    // Set before the trigger, because this is the volume the effect has to bring back at the end.
    audio().set_bus_volume_db(0, -3.0);
    flash->trigger(2.0, 3.0, 4.0);
    ASSERT_NE(flash->quad(), nullptr);
    EXPECT_EQ(flash->quad()->parent(), camera);
    EXPECT_NEAR(flash->quad()->position().z, -0.12, 1e-9);
    harness.step(0.1);
    EXPECT_DOUBLE_EQ(flash->alpha(), 1.0);
    EXPECT_TRUE(flash->ear_active());
    EXPECT_EQ(master_effects(), 1);
    EXPECT_EQ(audio().get_bus_effect(0, 0), flash->low_pass());
    EXPECT_TRUE(flash->tinnitus()->is_playing());
    EXPECT_EQ(flash->tinnitus()->bus(), "Master");
    EXPECT_LT(master_db(), -3.0 - 9.0);

    // 0.1 s has passed, and each time becomes the larger of what is left and what is asked: white
    // max(1.9, 1.0), fade max(3.0, 1.0), ear max(3.9, 3.0).
    flash->trigger(1.0, 1.0, 3.0);
    EXPECT_EQ(master_effects(), 1);
    EXPECT_NEAR(flash->white_s(), 1.9, 1e-9);
    EXPECT_NEAR(flash->fade_s(), 3.0, 1e-9);
    EXPECT_NEAR(flash->ear_s(), 3.9, 1e-9);
    // The clock restarts: the view ramps in again.
    EXPECT_DOUBLE_EQ(flash->alpha(), 0.0);
    harness.step(0.02);
    EXPECT_GT(flash->alpha(), 0.0);
    EXPECT_LT(flash->alpha(), 1.0);

    // A change of the master volume during the ear part does not last.
    audio().set_bus_volume_db(0, 0.0);
    harness.step(0.02);
    EXPECT_LT(master_db(), -3.0 - 9.0);

    // 10 s is more than the 4.9 s of white and fade and the 3.9 s of the ear part. The volume goes
    // back to the -3 dB of the first trigger, not to the 0 dB set in between.
    harness.step(10.0);
    EXPECT_DOUBLE_EQ(flash->alpha(), 0.0);
    EXPECT_FALSE(flash->ear_active());
    EXPECT_EQ(master_effects(), 0);
    EXPECT_NEAR(master_db(), -3.0, 0.5);
    EXPECT_FALSE(flash->tinnitus()->is_playing());
    EXPECT_FALSE(flash->quad()->is_visible());
}

TEST_F(FlashEffectTest, ASecondFlashDuringTheFadeKeepsTheFadeLeft)
{
    flash->trigger(1.0, 2.0, 0.0);
    // 2 s use up the 1 s of white and half of the 2 s fade. The 1 s of fade left beats the new 0.5
    // s, so the view clears 0.5 + 1.0 = 1.5 s after the second trigger; the steps below stop at
    // 1.4 s and 1.6 s.
    harness.step(2.0);
    flash->trigger(0.5, 0.5, 0.0);
    EXPECT_NEAR(flash->white_s(), 0.5, 1e-9);
    EXPECT_NEAR(flash->fade_s(), 1.0, 1e-6);
    harness.step(1.4);
    EXPECT_GT(flash->alpha(), 0.0);
    harness.step(0.2);
    EXPECT_DOUBLE_EQ(flash->alpha(), 0.0);
    EXPECT_FALSE(flash->visual_active());
}

TEST_F(FlashEffectTest, TheSquareFollowsACameraSwitch)
{
    flash->trigger(2.0, 1.0, 0.0);
    auto* other = harness.root()->create_child<engine::Camera3D>("Other");
    other->make_current();
    // The move to the new camera happens while a frame runs, so one frame is needed after the
    // switch.
    harness.step_frames(1);
    EXPECT_EQ(flash->quad()->parent(), other);
    EXPECT_NEAR(flash->quad()->position().z, -0.12, 1e-9);
}

TEST_F(FlashEffectTest, LeavingTheTreeRestoresTheBus)
{
    // An effect that someone else put on "Master" stays.
    auto others = std::make_shared<engine::AudioEffectLowPass>();
    audio().add_bus_effect(0, others);
    audio().set_bus_volume_db(0, -2.0);
    flash->trigger(1.0, 1.0, 5.0);
    harness.step(0.5);
    EXPECT_EQ(master_effects(), 2);
    // 4.5 s of the ear part are still left, so only leaving the tree can explain the restored bus.
    // The node is freed when the frame runs.
    flash->queue_free();
    harness.step_frames(1);
    EXPECT_EQ(master_effects(), 1);
    EXPECT_EQ(audio().get_bus_effect(0, 0), others);
    EXPECT_NEAR(master_db(), -2.0, 1e-9);
    // The square hangs under the camera and would not go with the effect by itself.
    EXPECT_EQ(camera->find_child("FlashQuad"), nullptr);
}

TEST_F(FlashEffectTest, HostileTimes)
{
    engine::test::LogCapture log;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One value that is not finite rejects the whole call, even though the others are usable.
    flash->trigger(nan, 1.0, 1.0);
    flash->trigger(1.0, std::numeric_limits<double>::infinity(), 1.0);
    EXPECT_FALSE(flash->visual_active());
    EXPECT_FALSE(flash->ear_active());
    EXPECT_TRUE(log.contains("FlashEffect:"));
    // Finite but huge times are accepted and cut to the maximum one by one.
    flash->trigger(1e9, 1e9, 1e9);
    EXPECT_DOUBLE_EQ(flash->white_s(), FlashEffect::MAX_TIME_S);
    EXPECT_DOUBLE_EQ(flash->fade_s(), FlashEffect::MAX_TIME_S);
    EXPECT_DOUBLE_EQ(flash->ear_s(), FlashEffect::MAX_TIME_S);
    // White and fade run one after the other, which takes twice the maximum; the ear part runs
    // beside them.
    harness.step(2.0 * FlashEffect::MAX_TIME_S + 0.1);
    EXPECT_FALSE(flash->visual_active());
    EXPECT_FALSE(flash->ear_active());
    EXPECT_EQ(master_effects(), 0);
}

}  // namespace
}  // namespace game
