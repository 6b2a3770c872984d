// Tests for AnimationClip sampling and ClipPlayer playback, cross-fades, seeking and the playback switch.
#include "engine/scene/clip_player.h"

#include "engine/scene/skeleton_3d.h"
#include "tests/engine/math/math_expect.h"
#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using test::near;
using test::same_rotation;

/// A clip turning bone "Arm" about +X from 0 to `end_deg` over `length` seconds and moving node "Prop".
std::shared_ptr<AnimationClip> make_swing(std::string name, double end_deg, double length, bool loop)
{
    auto clip = std::make_shared<AnimationClip>(std::move(name), length, loop);
    // The part before the colon names the node and the part after it the bone; a path without a
    // colon, like "Prop" below, moves the node itself.
    const int rot = clip->add_track(TrackType::ROTATION, "Skeleton:Arm");
    clip->insert_rotation_key(rot, 0.0, Quaternion::IDENTITY);
    clip->insert_rotation_key(rot, length, Quaternion::from_euler_deg({end_deg, 0, 0}));
    const int pos = clip->add_track(TrackType::POSITION, "Prop");
    clip->insert_vector_key(pos, 0.0, {0, 0, 0});
    // end_deg serves as both the angle and the distance, so one number checks both tracks: halfway
    // through a 90 degree swing the arm is at 45 degrees and the prop at x = 45.
    clip->insert_vector_key(pos, length, {end_deg, 0, 0});
    return clip;
}

// One sampling of a one-second clip whose x runs from 0 to 10, so a linear result is ten times the
// time left after wrapping or clamping.
struct SampleCase
{
    const char* label;
    bool loop;
    TrackInterpolation interpolation;
    // May lie outside the clip: 2.25 wraps to 0.25 and gives 2.5, -0.25 wraps to 0.75 and gives
    // 7.5.
    double time;
    double expected_x;
};

TEST(AnimationClipTest, SamplesInterpolateWrapAndClamp)
{
    const SampleCase cases[] = {
        {"linear midway", false, TrackInterpolation::LINEAR, 0.5, 5.0},
        {"nearest holds the earlier key", false, TrackInterpolation::NEAREST, 0.9, 0.0},
        {"before start clamps", false, TrackInterpolation::LINEAR, -1.0, 0.0},
        {"past end clamps", false, TrackInterpolation::LINEAR, 3.0, 10.0},
        {"loop wraps", true, TrackInterpolation::LINEAR, 2.25, 2.5},
        {"loop wraps negative", true, TrackInterpolation::LINEAR, -0.25, 7.5},
    };
    for (const SampleCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        AnimationClip clip("c", 1.0, c.loop);
        const int t = clip.add_track(TrackType::POSITION, "Node", c.interpolation);
        clip.insert_vector_key(t, 1.0, {10, 0, 0});
        clip.insert_vector_key(t, 0.0, {0, 0, 0});  // out of order: inserted at its place
        EXPECT_NEAR(clip.sample_vector(t, c.time).x, c.expected_x, 1e-12);
    }
    AnimationClip clip("r", 2.0, false);
    const int r = clip.add_track(TrackType::ROTATION, "Skeleton:Arm");
    clip.insert_rotation_key(r, 0.0, Quaternion::IDENTITY);
    clip.insert_rotation_key(r, 2.0, Quaternion::from_euler_deg({0, 90, 0}));
    // Halfway between no turn and 90 degrees about Y, at 1 s of 2 s, is 45 degrees.
    EXPECT_TRUE(same_rotation(clip.sample_rotation(r, 1.0), Quaternion::from_euler_deg({0, 45, 0}), 1e-9));
    EXPECT_EQ(clip.track(r).node_path(), "Skeleton");
    EXPECT_EQ(clip.track(r).bone_name(), "Arm");
    EXPECT_EQ(clip.find_track("Skeleton:Arm", TrackType::ROTATION), r);
    // A track is found only if path and kind both match; the same path with another kind gives -1.
    EXPECT_EQ(clip.find_track("Skeleton:Arm", TrackType::POSITION), -1);
    // A track of the wrong kind of keys is refused whole.
    AnimationTrack bad;
    // The type says rotation, but the keys are put in the vector list, so the number of times has
    // no matching rotations.
    bad.type = TrackType::ROTATION;
    bad.times = {0.0};
    bad.vectors = {{1, 0, 0}};
    EXPECT_EQ(clip.add_track(bad), -1);
}

// Builds one small model for each test: a skeleton with one bone, a prop and a player side by side
// under Model. The clip paths name the player's siblings, so these node names must agree with the
// paths in make_swing.
class ClipPlayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        model = harness.root()->create_child<Node3D>("Model");
        skeleton = model->create_child<Skeleton3D>("Skeleton");
        // The parent index -1 makes Arm a root bone; its rest lies one unit up.
        arm = skeleton->add_bone("Arm", -1, {Basis::IDENTITY, {0, 1, 0}});
        prop = model->create_child<Node3D>("Prop");
        player = model->create_child<ClipPlayer>("ClipPlayer");
        player->add_clip("up", make_swing("up", 90.0, 1.0, false));
        // The two clips turn opposite ways, so a mix of them is easy to tell from either, and only
        // "down" loops.
        player->add_clip("down", make_swing("down", -90.0, 1.0, true));
    }

    [[nodiscard]] double arm_pitch_deg() const
    {
        // The clips turn the arm about X alone, so the X angle describes the whole pose.
        return skeleton->get_bone_pose_rotation(arm).get_euler_deg().x;
    }

    test::TreeHarness harness{0.1};
    // The harness's tree owns these nodes; the pointers only observe and dangle once a test frees
    // a node.
    Node3D* model = nullptr;
    Skeleton3D* skeleton = nullptr;
    Node3D* prop = nullptr;
    ClipPlayer* player = nullptr;
    int arm = -1;
};

TEST_F(ClipPlayerTest, PlaysToTheEndOfANonLoopingClipAndHoldsIt)
{
    ASSERT_TRUE(player->play("up"));
    EXPECT_TRUE(player->is_playing());
    EXPECT_EQ(player->current_clip(), "up");
    harness.step(0.5);
    EXPECT_NEAR(player->current_position(), 0.5, 1e-9);
    EXPECT_NEAR(arm_pitch_deg(), 45.0, 1e-6);
    EXPECT_NEAR(prop->position().x, 45.0, 1e-6);
    // This would bring the clip to 1.5 s. It has a length of 1 s and does not loop, so the
    // position stops at 1.0 and the last pose stays.
    harness.step(1.0);
    EXPECT_FALSE(player->is_playing());
    // Reaching the end stops playback but keeps the clip's name; stop() is what clears it.
    EXPECT_EQ(player->current_clip(), "up");
    EXPECT_NEAR(player->current_position(), 1.0, 1e-9);
    EXPECT_NEAR(arm_pitch_deg(), 90.0, 1e-6);
    player->stop();
    EXPECT_EQ(player->current_clip(), "");
}

TEST_F(ClipPlayerTest, SpeedScaleSeekAndLoop)
{
    player->set_speed_scale(2.0);
    player->play("down");
    harness.step(0.3);  // 0.6 s of clip
    EXPECT_NEAR(player->current_position(), 0.6, 1e-9);
    harness.step(0.3);  // wraps to 0.2
    EXPECT_NEAR(player->current_position(), 0.2, 1e-9);
    EXPECT_TRUE(player->is_playing());
    // Seeking with an update writes the pose without a frame.
    player->seek(0.5, true);
    EXPECT_NEAR(arm_pitch_deg(), -45.0, 1e-6);
    // Without an update only the position moves. The arm stays at -45 degrees although the clip
    // has -22.5 at 0.25 s.
    player->seek(0.25, false);
    EXPECT_NEAR(arm_pitch_deg(), -45.0, 1e-6);
    EXPECT_NEAR(player->current_position(), 0.25, 1e-9);
}

TEST_F(ClipPlayerTest, CrossFadeMovesFromTheOldClipToTheNew)
{
    player->play("up");
    harness.step(0.5);
    ASSERT_NEAR(arm_pitch_deg(), 45.0, 1e-6);
    // "up" keeps running while it fades out, so both clips advance during the next steps.
    player->play("down", 0.4);
    // After 0.2 s of a 0.4 s fade: halfway between "up" at 0.7 s (63) and "down" at 0.2 s (-18).
    harness.step(0.2);
    EXPECT_NEAR(prop->position().x, 0.5 * 63.0 + 0.5 * -18.0, 1e-6);
    // This step completes the 0.4 s fade, and the next one brings "down" to 0.5 s, where it is
    // halfway to -90.
    harness.step(0.2);
    harness.step(0.1);
    // The fade is over: only "down" at 0.5 s.
    EXPECT_NEAR(prop->position().x, -45.0, 1e-6);
    EXPECT_EQ(player->current_clip(), "down");
}

TEST_F(ClipPlayerTest, PlaybackSwitchKeepsTheSkeletonStillButTheClipsSampleable)
{
    player->set_active(false);
    // The hand-set pose turns about Z while the clips turn about X, so a single write by the
    // player would show.
    skeleton->set_bone_pose_rotation(arm, Quaternion::from_euler_deg({0, 0, 30}));
    const Quaternion held = skeleton->get_bone_pose_rotation(arm);
    player->play("up");
    harness.step(0.5);
    // Even a seek that asks for an update must leave the pose alone while the player is inactive.
    player->seek(0.8, true);
    EXPECT_TRUE(same_rotation(skeleton->get_bone_pose_rotation(arm), held, 1e-12));
    EXPECT_FALSE(harness.tree().root()->find_descendant("ClipPlayer")->is_processing());
    // The clips are still there for other code to sample.
    AnimationClipRef up = player->get_clip("up");
    ASSERT_NE(up, nullptr);
    EXPECT_TRUE(same_rotation(up->sample_rotation(up->find_track("Skeleton:Arm", TrackType::ROTATION), 0.5),
                              Quaternion::from_euler_deg({45, 0, 0}), 1e-9));
    player->set_active(true);
    harness.step(0.1);
    // The expected angle comes from the player's own position, so the check does not depend on how
    // far the clip had got before the switch was turned on again.
    EXPECT_NEAR(arm_pitch_deg(), 90.0 * player->current_position(), 1e-6);
}

TEST_F(ClipPlayerTest, UnknownClipsAndTargetsWarn)
{
    // Captures from here on, so it has to exist before the calls whose warnings are checked.
    test::LogCapture logs;
    EXPECT_FALSE(player->play("fly"));
    EXPECT_TRUE(logs.contains("ClipPlayer: Clip fehlt: fly"));
    auto clip = std::make_shared<AnimationClip>("ghost", 1.0, true);
    // The skeleton exists but has no bone "Tail", so the target is missing at the bone part of the
    // path.
    const int t = clip->add_track(TrackType::POSITION, "Skeleton:Tail");
    clip->insert_vector_key(t, 0.0, {1, 1, 1});
    player->add_clip("ghost", clip);
    player->play("ghost");
    harness.step(0.3);
    // Exactly one warning after 0.3 s of playback: a missing target is reported once, not again
    // for each frame.
    EXPECT_EQ(logs.count("ClipPlayer: Ziel der Spur fehlt: Skeleton:Tail"), 1u);
    // A target freed while playing is dropped, never touched.
    player->play("up");
    prop->queue_free();
    harness.step(0.3);
    EXPECT_EQ(model->find_child("Prop"), nullptr);
    // Losing the prop's track does not stop the clip; the arm's track goes on turning the bone.
    EXPECT_GT(arm_pitch_deg(), 0.0);
}

}  // namespace
}  // namespace engine
