// Tests for the bot avatar on the generated bot model: the animation graph, rifle, gait, one-shots, the
// relayed state and its inference, death with the ragdoll, revival with the fade, and facing.
#include "game/avatars/bot_avatar.h"

#include "engine/physics/collision_shape.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/material.h"
#include "engine/scene/animation_graph.h"
#include "engine/scene/animation_graph_nodes.h"
#include "engine/scene/bone_attachment_3d.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/skeleton_3d.h"
#include "game/effects/shot_visuals.h"
#include "game/match/match_team.h"
#include "game/net/combat_net.h"
#include "game/net/match_net.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// Yaw is in radians about the Y axis. A yaw of 0 looks along -Z, and -pi/2 turns that look to +X,
// since -Z turned by an angle a becomes (-sin a, 0, -cos a).
Transform3D at(const Vector3& origin, double yaw = 0.0)
{
    return {Basis::from_axis_angle({0, 1, 0}, yaw), origin};
}

// The world the bot tests share: ground for a corpse to land on, and the two net nodes whose
// signals stand for the server. The tree owns all nodes; `net`, `combat` and the pointers from
// make() are borrowed and end with `harness`.
struct BotScene
{
    BotScene()
    {
        // Set before the first bot exists, because make() builds avatars that load their model
        // through this tree's cache.
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
        auto* ground = harness.root()->create_child<engine::StaticBody>("Ground");
        ground->set_position({0, -0.5, 0});
        ground->add_child(
            std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box({400, 1, 400})));
        net = harness.root()->create_child<MatchNet>(MatchNet::NODE_NAME);
        combat = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
        // The team state is static and outlives a scene, so it is cleared here and again in the
        // destructor; otherwise one test's teams would colour the next one's avatars.
        MatchTeam::reset();
    }
    ~BotScene() { MatchTeam::reset(); }

    // Ids are negative for bots, and the sign is dropped for the label: -7 gives the node name
    // "Remote_-7" and the display name "Bot 7". The id and name are set before the node enters the
    // tree, which then takes ownership.
    BotAvatar* make(int64_t id = -1)
    {
        auto bot = std::make_unique<BotAvatar>("Remote_" + std::to_string(id));
        bot->peer_id = id;
        bot->set_display_name("Bot " + std::to_string(-id));
        return static_cast<BotAvatar*>(harness.root()->add_child(std::move(bot)));
    }
    [[nodiscard]] int64_t now() { return static_cast<int64_t>(harness.tree().clock().ticks_msec()); }
    // Acts out one relayed packet: first the pose, then the state and speed on the net signal. The
    // signal goes last so that the relayed state has the final word over anything the pose set.
    // Both hands are simply put at the head.
    void relay(BotAvatar* bot, const Vector3& head, int state, double speed, double yaw = 0.0)
    {
        bot->set_pose(at(head, yaw), at(head), at(head), now());
        net->pose_received.emit(bot->peer_id, at(head, yaw), at(head), at(head), state, speed);
    }

    engine::test::TreeHarness harness;
    MatchNet* net = nullptr;
    CombatNet* combat = nullptr;
};

// A bone's global pose is relative to the skeleton, so the skeleton's own transform is applied to
// reach world space. The bone name must exist; the index from find_bone is used unchecked.
Vector3 bone_world(const engine::Skeleton3D* skel, std::string_view bone)
{
    return skel->global_transform().xform(skel->get_bone_global_pose(skel->find_bone(bone)).origin);
}

// --- Graph ---

TEST(BotAvatarTest, AFreshBotStandsInIdleWithItsGraph)
{
    BotScene s;
    BotAvatar* bot = s.make();
    ASSERT_NE(bot->anim_tree(), nullptr);
    EXPECT_EQ(bot->state, BotAvatar::STATE_IDLE);
    EXPECT_TRUE(bot->anim_running());
    EXPECT_EQ(bot->tree_state(), "Motion");
    EXPECT_EQ(bot->current_clip(), "Idle");
    EXPECT_LT(bot->model()->position().y, 0.0) << "the model hangs below the head anchor";
    // The path leads from the Motion state to the blend space inside it. A missing part or one of
    // another type gives null, which the assertion catches before the dereference.
    auto* speed = dynamic_cast<engine::BlendSpace1DGraphNode*>(bot->anim_tree()->find_part("Motion/Speed"));
    ASSERT_NE(speed, nullptr);
    ASSERT_EQ(speed->point_count(), 3);
    // These positions are also the exact blend targets that the gait test expects for walking and
    // jogging, so changing one here means changing it there too.
    const std::vector<std::pair<std::string, double>> points = {
        {"Idle", 0.0}, {"Walk", 0.979}, {"Jog", 2.62}};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(speed->point_name(i), points[static_cast<size_t>(i)].first);
        EXPECT_DOUBLE_EQ(speed->point_position(i), points[static_cast<size_t>(i)].second);
    }
    EXPECT_EQ(speed->min_space(), 0.0);
    EXPECT_EQ(speed->max_space(), 4.0);
    EXPECT_TRUE(speed->sync());
    EXPECT_TRUE(bot->anim_tree()->get_parameter(BotAvatar::P_WALK_SCALE).has_value());
    EXPECT_TRUE(bot->anim_tree()->get_parameter(BotAvatar::P_JOG_SCALE).has_value());
    engine::StateMachineGraphNode* sm = bot->playback();
    ASSERT_NE(sm->get_transition("Shoot", "Motion"), nullptr);
    // AUTO lets a shot hand back to Motion with nobody asking. Death leaves only ON_REQUEST, so
    // the end of its clip does not put a dead bot back on its feet.
    EXPECT_EQ(sm->get_transition("Shoot", "Motion")->advance, engine::TransitionAdvance::AUTO);
    EXPECT_EQ(sm->get_transition("Death", "Motion")->advance, engine::TransitionAdvance::ON_REQUEST);
    EXPECT_FALSE(sm->has_transition("Engage", "Death"));
    EXPECT_TRUE(bot->has_engage_state());
    EXPECT_TRUE(sm->has_transition("Motion", "Engage"));
    EXPECT_TRUE(sm->has_transition("Engage", "Motion"));
    auto* engage = dynamic_cast<engine::ClipGraphNode*>(sm->child("Engage"));
    ASSERT_NE(engage, nullptr);
    EXPECT_EQ(engage->clip(), "Pistol_Idle");
    // Posed from the first frame: the idle clip breathes the spine, so it is not at rest.
    s.harness.step_frames(1);
    engine::Skeleton3D* skel = bot->skeleton();
    ASSERT_NE(skel, nullptr);
    const int spine = skel->find_bone("spine_02");
    EXPECT_NE(skel->get_bone_pose_rotation(spine),
              skel->get_bone_rest(spine).basis.get_rotation_quaternion());
}

TEST(BotAvatarTest, TheRifleRidesTheRightHandAndAimsForwardWhenEngaged)
{
    BotScene s;
    BotAvatar* bot = s.make();
    engine::Skeleton3D* skel = bot->skeleton();
    ASSERT_NE(skel, nullptr);
    auto* mount = dynamic_cast<engine::BoneAttachment3D*>(skel->find_child(BotAvatar::RIFLE_MOUNT_NAME));
    ASSERT_NE(mount, nullptr);
    EXPECT_EQ(mount->bone_name(), "hand_r");
    auto* rifle = dynamic_cast<engine::Node3D*>(mount->find_child(BotAvatar::RIFLE_NAME));
    ASSERT_NE(rifle, nullptr);
    // A bone's rest origin is its offset from its parent, so this length scales with the model's
    // hand. The grip is expected at 0.55 of it, to within 2 cm, instead of at a fixed distance.
    const double finger = skel->get_bone_rest(skel->find_bone("middle_01_r")).origin.length();
    EXPECT_NEAR(rifle->position().length(), 0.55 * finger, 0.02);
    bot->apply_state(BotAvatar::STATE_ENGAGE);
    // Hold the engage clip at 0.5 s.
    for (int i = 0; i < 30; ++i)
    {
        s.harness.step_frames(1);
    }
    auto* engage = dynamic_cast<engine::ClipGraphNode*>(bot->playback()->child("Engage"));
    ASSERT_NE(engage, nullptr);
    EXPECT_EQ(bot->tree_state(), "Engage");
    // Thirty frames at 60 per second make 0.5 s. The remainder of a whole second is compared, so
    // full seconds already on the clip would not matter, and 0.05 leaves room for three frames.
    EXPECT_NEAR(std::fmod(engage->time(), 1.0), 0.5, 0.05);
    EXPECT_LT(mount->global_position().distance_to(bone_world(skel, "hand_r")), 0.05);
    const Basis r = rifle->global_transform().basis;
    // The barrel points along the rifle's local -Z. Normalizing removes any scale inherited from
    // the skeleton, which would distort the dot products below.
    const Vector3 barrel = (-r.z).normalized();
    const Vector3 front =
        bot->model()->global_transform().basis.xform(BotAvatar::MODEL_FORWARD_LOCAL).normalized();
    // The dot product of two unit vectors is the cosine of their angle, so the barrel may stray up
    // to 30 degrees from the model's front. The 0.7 for the top allows a tilt of about 45 degrees.
    EXPECT_GT(barrel.dot(front), std::cos(30.0 * std::numbers::pi / 180.0));
    EXPECT_GT(r.y.normalized().dot({0, 1, 0}), 0.7) << "the rifle's top is up";
    // Aimed: the right hand, and the rifle with it, at shoulder height ahead; the left arm down at the side,
    // not held out.
    const Vector3 shoulder_r = bone_world(skel, "upperarm_r");
    const Vector3 hand_r = bone_world(skel, "hand_r");
    EXPECT_NEAR(hand_r.y, shoulder_r.y, 0.1);
    EXPECT_GT((hand_r - shoulder_r).dot(front), 0.4);
    EXPECT_LT(bone_world(skel, "hand_l").y, bone_world(skel, "upperarm_l").y - 0.3);
}

// --- Gait ---

TEST(BotAvatarTest, GaitFollowsTheSpeedWithEachClipsLength)
{
    BotScene s;
    BotAvatar* bot = s.make();
    // Cadence is speed over step length: 2.0 m/s with a 0.95 m step gives about 2.1 steps a
    // second.
    EXPECT_NEAR(bot->gait_cadence_for(BotAvatar::STATE_WALK, 2.0), 2.0 / 0.95, 1e-9);
    EXPECT_GT(bot->gait_cadence_for(BotAvatar::STATE_JOG, 2.75),
              1.25 * bot->gait_cadence_for(BotAvatar::STATE_WALK, 2.15));
    // Standing still in a walk state must neither divide down to nothing nor freeze the clip, so
    // the cadence falls back to 1.0 and the scale stays above zero.
    EXPECT_EQ(bot->gait_cadence_for(BotAvatar::STATE_WALK, 0.0), 1.0);
    EXPECT_GT(bot->gait_scale_for(BotAvatar::STATE_WALK, 0.0), 0.0);
    // An absurd speed shows the upper limits: the cadence stops at 4.5 and the playback scale at
    // 2.0, however fast the bot is reported to move.
    EXPECT_EQ(bot->gait_cadence_for(BotAvatar::STATE_JOG, 999.0), 4.5);
    EXPECT_EQ(bot->gait_scale_for(BotAvatar::STATE_JOG, 999.0), 2.0);
    EXPECT_EQ(bot->gait_scale_for(BotAvatar::STATE_IDLE, 1.0), 1.0);
    // Speeds around the usual walk and jog. The step must stay between 0.6 m and 1.1 m, so that a
    // faster bot steps more often instead of stretching its stride without limit.
    for (const auto& [st, v] : std::vector<std::pair<int, double>>{{BotAvatar::STATE_WALK, 2.0},
                                                                   {BotAvatar::STATE_WALK, 2.3},
                                                                   {BotAvatar::STATE_JOG, 2.45},
                                                                   {BotAvatar::STATE_JOG, 3.2}})
    {
        EXPECT_GE(bot->step_length_for(st, v), 0.6) << v;
        EXPECT_LE(bot->step_length_for(st, v), 1.1) << v;
    }
    bot->apply_state(BotAvatar::STATE_WALK, 2.0);
    // The target is the walk clip's own point, not the 2.0 m/s given. The speed acts through the
    // playback scale instead, so the pose stays a pure walk.
    EXPECT_DOUBLE_EQ(bot->blend_target(), 0.979);
    EXPECT_NEAR(bot->foot_sync_scale(), bot->gait_scale_for(BotAvatar::STATE_WALK, 2.0), 1e-12);
    bot->apply_state(BotAvatar::STATE_JOG, 2.5);
    EXPECT_DOUBLE_EQ(bot->blend_target(), 2.62);
    // The blend point is named "Jog", but current_clip() reports the clip behind it, "Jog_Fwd".
    // For idle and walk the two names are the same.
    EXPECT_EQ(bot->current_clip(), "Jog_Fwd");
}

/// Counts the forward swings of the left ball bone over three seconds of a gait.
int count_steps(BotScene& s, BotAvatar* bot, int state, double speed)
{
    bot->apply_state(state, speed);
    // One second passes uncounted, so that the blend from the previous gait does not disturb the
    // samples.
    s.harness.step(1.0);
    engine::Skeleton3D* skel = bot->skeleton();
    // The foot is measured in the bot's own frame, where +Z is the way it faces, so neither its
    // place nor its heading in the world counts as a swing.
    const auto fore_aft = [&] {
        return bot->global_transform().affine_inverse().xform(bone_world(skel, "ball_l")).z;
    };
    int crossings = 0;
    double prev = fore_aft();
    const int frames = 180;
    double sum = 0.0;
    std::vector<double> samples;
    for (int i = 0; i < frames; ++i)
    {
        s.harness.step_frames(1);
        samples.push_back(fore_aft());
        sum += samples.back();
    }
    // The foot does not swing evenly about zero, so crossings are counted about the average. That
    // is known only after all samples are in, which is why `prev`, taken before the loop, is
    // shifted here too.
    const double mean = sum / frames;
    prev -= mean;
    for (double v : samples)
    {
        // Only a change from behind the mean to ahead of it counts, giving one hit per swing
        // cycle: -0.1 to 0.2 counts, 0.2 to -0.1 does not.
        if ((prev < 0.0) != (v - mean < 0.0) && v - mean > 0.0)
        {
            ++crossings;
        }
        prev = v - mean;
    }
    return crossings;
}

TEST(BotAvatarTest, TheLeftBallStepsMoreOftenJoggingThanWalking)
{
    BotScene s;
    BotAvatar* bot = s.make();
    bot->set_state({0, 1.7, 0}, s.now());  // the per-frame update runs from the first position on
    const int walk = count_steps(s, bot, BotAvatar::STATE_WALK, 2.15);
    const int jog = count_steps(s, bot, BotAvatar::STATE_JOG, 2.75);
    EXPECT_GT(walk, 0);
    // The counts are whole numbers, so with 6 walking steps the bound is 7.2 and at least 8
    // jogging steps are needed.
    EXPECT_GT(jog, 1.2 * walk) << "walk " << walk << " jog " << jog;
}

// --- One-shots ---

TEST(BotAvatarTest, AShotPlaysOverTheWalkAndReturnsByItself)
{
    BotScene s;
    BotAvatar* bot = s.make(-7);
    s.relay(bot, {0, 1.7, 0}, BotAvatar::STATE_WALK, 1.4);
    s.harness.step(0.5);
    // The first argument is the shooter's id. Every avatar hears the signal, so each must pick out
    // its own; -9 belongs to no bot in this scene.
    s.combat->shot_fired_received.emit(-9, Vector3{0, 1.5, 0},
                                       engine::PackedVector3Array{{0, 1.5, 0}, {0, 1.5, -9}});
    s.harness.step_frames(1);
    EXPECT_EQ(bot->tree_state(), "Motion") << "another bot's shot plays nothing";
    s.combat->shot_fired_received.emit(-7, Vector3{0, 1.5, 0},
                                       engine::PackedVector3Array{{0, 1.5, 0}, {0, 1.5, -9}});
    s.harness.step_frames(1);
    EXPECT_EQ(bot->current_clip(), "Pistol_Shoot");
    EXPECT_EQ(bot->tree_state(), "Shoot");
    s.relay(bot, {0, 1.7, 0}, BotAvatar::STATE_WALK, 1.5);
    s.harness.step(0.1);
    EXPECT_EQ(bot->tree_state(), "Shoot") << "a state update never cuts a one-shot short";
    s.harness.step(0.3 + 0.4);
    EXPECT_EQ(bot->tree_state(), "Motion");
    EXPECT_EQ(bot->current_clip(), "Walk");
    // The 1.5 m/s arrived while the shot was playing. It was kept and shows now, so a relay during
    // a one-shot is not lost; the older 1.4 would give another scale.
    EXPECT_NEAR(bot->foot_sync_scale(), bot->gait_scale_for(BotAvatar::STATE_WALK, 1.5), 1e-12);
    // A name the graph has no state for is refused with false and changes nothing.
    EXPECT_FALSE(bot->play_one_shot("Dance"));
    EXPECT_TRUE(bot->play_hit("chest"));
    s.harness.step(0.1);
    EXPECT_EQ(bot->tree_state(), "Hit_Chest");
    EXPECT_TRUE(bot->play_hit("head"));
    // The path is read before the next step moves along it. A single entry means the head hit cuts
    // in from the chest hit without a detour through Motion.
    EXPECT_EQ(bot->playback()->travel_path(), std::vector<std::string>{"Hit_Head"}) << "directly";
    s.harness.step(0.25);
    EXPECT_EQ(bot->tree_state(), "Hit_Head");
}

TEST(BotAvatarTest, EngageHoldsAndAShotComesBackToIt)
{
    BotScene s;
    BotAvatar* bot = s.make(-7);
    s.relay(bot, {0, 1.7, 0}, BotAvatar::STATE_ENGAGE, 0.0);
    s.harness.step(0.35);
    EXPECT_EQ(bot->tree_state(), "Engage");
    double last = bot->clip_time();
    for (int i = 0; i < 6; ++i)
    {
        s.relay(bot, {0, 1.7, 0}, BotAvatar::STATE_ENGAGE, 0.0);
        s.harness.step(0.25);
        EXPECT_EQ(bot->tree_state(), "Engage");
        // If every relay restarted the clip, each round would end at 0.25 s and equal `last` from
        // the second round on. A changing time shows that the clip runs on through repeated
        // states.
        EXPECT_NE(bot->clip_time(), last);
        last = bot->clip_time();
    }
    EXPECT_TRUE(bot->play_shoot());
    s.harness.step(1.0);
    // The shot was started from Engage and must lead back there, although its automatic transition
    // goes to Motion.
    EXPECT_EQ(bot->tree_state(), "Engage");
    s.relay(bot, {0, 1.7, 0}, BotAvatar::STATE_JOG, 3.0);
    s.harness.step(0.35);
    EXPECT_EQ(bot->tree_state(), "Motion");
    EXPECT_EQ(bot->current_clip(), "Jog_Fwd");
}

// --- State ---

TEST(BotAvatarTest, SpeedInfersTheStateUntilTheServerSpeaks)
{
    BotScene s;
    BotAvatar* bot = s.make(-7);
    struct Case
    {
        Vector3 pos;
        int64_t ms;
        int state;
        double speed;
    };
    // Without a relayed state, speed is distance over time between two positions: 0.5 m in 200 ms
    // is 2.5 m/s, a walk; 1.0 m in 200 ms is 5.0 m/s, a jog. The first position has no predecessor
    // and counts as standing.
    const std::vector<Case> cases = {{{0, 1.6, 0}, 1000, BotAvatar::STATE_IDLE, 0.0},
                                     {{0.5, 1.6, 0}, 1200, BotAvatar::STATE_WALK, 2.5},
                                     {{1.5, 1.6, 0}, 1400, BotAvatar::STATE_JOG, 5.0},
                                     {{1.5, 1.6, 0}, 1600, BotAvatar::STATE_IDLE, 0.0}};
    for (const Case& c : cases)
    {
        bot->set_state(c.pos, c.ms);
        EXPECT_EQ(bot->state, c.state) << c.ms;
        EXPECT_NEAR(bot->speed_mps, c.speed, 1e-9) << c.ms;
    }
    bot->apply_state(BotAvatar::STATE_ENGAGE);
    EXPECT_NEAR(bot->speed_mps, 0.0, 1e-9);

    // A new bot, as the inference has to start from one that has not been relayed yet. Its 1 m in
    // 200 ms infers a jog, which the relayed walk then visibly overrides.
    BotAvatar* latch = s.make(-8);
    latch->set_state({0, 1.6, 0}, 1000);
    latch->set_state({1, 1.6, 0}, 1200);
    EXPECT_EQ(latch->state, BotAvatar::STATE_JOG);
    s.net->pose_received.emit(-9, at({0, 1.6, 0}), at({}), at({}), BotAvatar::STATE_ENGAGE, 0.0);
    EXPECT_EQ(latch->state, BotAvatar::STATE_JOG) << "another bot's relay changes nothing";
    EXPECT_FALSE(latch->server_authoritative());
    s.net->pose_received.emit(-8, at({1, 1.6, 0}), at({}), at({}), BotAvatar::STATE_WALK, 1.4);
    EXPECT_EQ(latch->state, BotAvatar::STATE_WALK);
    EXPECT_TRUE(latch->server_authoritative());
    EXPECT_NEAR(latch->foot_sync_scale(), latch->gait_scale_for(BotAvatar::STATE_WALK, 1.4), 1e-12);
    // By distance this would be 10 m/s and so a jog. After the first relay the server's state
    // holds, and positions only move the bot.
    latch->set_state({3, 1.6, 0}, 1400);
    EXPECT_EQ(latch->state, BotAvatar::STATE_WALK) << "a 2 m jump keeps the relayed walk";
    s.net->pose_received.emit(-8, at({3, 1.6, 0}), at({}), at({}), 99, 1.4);
    // A state number outside the known ones is stored as it came, while the animation stays on the
    // walk.
    EXPECT_EQ(latch->state, 99);
    EXPECT_EQ(latch->current_clip(), "Walk");
}

// --- Death ---

TEST(BotAvatarTest, DeathHoldsTheClipThenFallsAlongTheShot)
{
    BotScene s;
    BotAvatar* bot = s.make(-7);
    s.relay(bot, {5, 1.7, 5}, BotAvatar::STATE_IDLE, 0.0);
    s.harness.step(0.3);
    // The shot comes before the death, since the fall takes its direction from the last shot
    // recorded. It runs from z = 15 to z = -15 through the bot's place, hence the -Z expected
    // later.
    s.combat->shot_fired_received.emit(3, Vector3{5, 1.1, 15},
                                       engine::PackedVector3Array{{5, 1.1, 15}, {5, 1.1, -15}});
    s.relay(bot, {5, 1.7, 5}, BotAvatar::STATE_DEAD, 0.0);
    EXPECT_TRUE(bot->is_bot_dead());
    EXPECT_EQ(bot->current_clip(), "Death01");
    EXPECT_TRUE(bot->ragdoll_delay_pending());
    EXPECT_FALSE(bot->play_shoot());
    s.harness.step(0.05);
    const double t0 = bot->clip_time();
    s.harness.step(0.15);
    s.relay(bot, {5, 1.7, 5}, BotAvatar::STATE_DEAD, 0.0);
    s.relay(bot, {5, 1.7, 5}, BotAvatar::STATE_DEAD, 0.0);
    // The clip should have advanced 0.15 s since t0. A restart would put it back near 0, about 0.2
    // s off with t0 near 0.05, which exceeds the tolerance.
    EXPECT_LT(std::abs(bot->clip_time() - t0 - 0.15), 0.1) << "repeated deaths do not restart the clip";
    // That makes 0.6 s since the death, by which time the delay has run out. The ragdoll now
    // drives the bones, so the animation must have stopped or both would write the same poses.
    s.harness.step(0.4);
    RagdollHelper* ragdoll = bot->bot_ragdoll();
    ASSERT_NE(ragdoll, nullptr);
    EXPECT_TRUE(ragdoll->active);
    EXPECT_FALSE(bot->anim_running());
    ASSERT_TRUE(bot->bot_last_shot().valid);
    EXPECT_NEAR(bot->bot_last_shot().dir.z, -1.0, 1e-6);
    engine::RigidBody* chest = ragdoll->bone_body("spine_02");
    ASSERT_NE(chest, nullptr);
    const Vector3 chest_at = chest->global_position();
    s.harness.step_frames(3);
    EXPECT_LT(chest->global_position().z, chest_at.z) << "the chest moves along -Z";
    engine::RigidBody* head = ragdoll->bone_body("Head");
    ASSERT_NE(head, nullptr);
    // The hit zone arrives when the ragdoll is already falling, so a late kill message must still
    // reach the matching body.
    s.combat->kill_feed_received.emit(3, -7, "head", 10.0, "m40");
    s.harness.step_frames(2);
    EXPECT_GT(head->angular_velocity().length(), 1.0) << "the head spins";
    // Gliding the node moves no bone body: the corpse stays.
    const Vector3 before = chest->global_position();
    // Bodies that followed their node would shift by the full 1 m; the 0.2 m bound leaves room
    // only for the fall itself.
    bot->set_global_position(bot->global_position() + Vector3{1, 0, 0});
    s.harness.step_frames(1);
    EXPECT_LT(std::abs(chest->global_position().x - before.x), 0.2);

    // Revival: fades out where it died, stands at the new place afterwards, opaque.
    s.relay(bot, {50, 1.7, 50}, BotAvatar::STATE_WALK, 1.4);
    // The logical state changes at once, while the node stays frozen at the old place until the
    // fade is over. Code that reads the position in between still sees the place of death.
    EXPECT_FALSE(bot->is_bot_dead());
    EXPECT_EQ(bot->current_clip(), "Walk");
    EXPECT_TRUE(bot->respawn_frozen());
    s.harness.step(0.7);
    EXPECT_FALSE(bot->respawn_frozen());
    EXPECT_LT(bot->global_position().distance_to({50, 1.7, 50}), 0.01);
    EXPECT_EQ(bot->bot_ragdoll(), nullptr);
    // Both the pointer and the child node must be gone, so that a later death can build a new
    // ragdoll under the same name.
    EXPECT_EQ(bot->find_child(BotAvatar::BOT_RAGDOLL_NAME), nullptr);
    EXPECT_TRUE(bot->anim_running());
    auto material =
        std::dynamic_pointer_cast<engine::StandardMaterial3D>(bot->skin()->get_surface_override_material(0));
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->albedo_color.a, 1.0);
    // Full alpha alone is not enough: the transparent mode used for fading has to be switched off
    // again as well.
    EXPECT_EQ(material->transparency, engine::StandardMaterial3D::Transparency::DISABLED);
}

TEST(BotAvatarTest, AWalkWithinTheDelayMeansNoRagdoll)
{
    BotScene s;
    BotAvatar* bot = s.make(-7);
    s.relay(bot, {5, 1.7, 5}, BotAvatar::STATE_DEAD, 0.0);
    s.harness.step(0.2);
    s.relay(bot, {5, 1.7, 5}, BotAvatar::STATE_WALK, 4.0);
    s.harness.step(0.4);
    EXPECT_EQ(bot->tree_state(), "Motion");
    EXPECT_EQ(bot->current_clip(), "Walk");
    // This is 1.6 s after the death, far beyond the delay. A timer left running by the cancelled
    // death would have made a ragdoll by now.
    s.harness.step(1.0);
    EXPECT_EQ(bot->bot_ragdoll(), nullptr);
    EXPECT_FALSE(bot->ragdoll_delay_pending());
    EXPECT_TRUE(bot->anim_running());
}

// --- Facing, tint ---

TEST(BotAvatarTest, TheModelLooksWhereTheHeadLooks)
{
    BotScene s;
    BotAvatar* bot = s.make(-7);
    const double yaw = -std::numbers::pi / 2.0;
    bot->set_pose(at({5, 1.7, 5}, yaw), at({}), at({}), s.now());
    s.harness.step_frames(2);
    EXPECT_LT(bot->global_position().distance_to({5, 1.7, 5}), 1e-6);
    const Vector3 fwd = bot->model_forward();
    EXPECT_NEAR(fwd.x, 1.0, 1e-6);
    EXPECT_NEAR(fwd.z, 0.0, 1e-6);
    // The node is turned half a turn against the head: the head looks along its -Z, the avatar
    // along its +Z. With yaw -pi/2 both end up at +X.
    const Basis expected = Basis::from_axis_angle({0, 1, 0}, yaw + std::numbers::pi);
    EXPECT_LT(bot->global_transform().basis.z.distance_to(expected.z), 1e-6);

    // Given positions without a heading, the bot faces the way it moves, here from x = 2 to x = 4.
    // The frame in between gives the two positions different times.
    BotAvatar* walker = s.make(-8);
    walker->set_state({2, 1.6, 2}, s.now());
    s.harness.step_frames(1);
    walker->set_state({4, 1.6, 2}, s.now());
    s.harness.step_frames(1);
    EXPECT_NEAR(walker->model_forward().x, 1.0, 1e-6);
}

TEST(BotAvatarTest, ATeamTintsTheSkinOnceFromItsBase)
{
    BotScene s;
    BotAvatar* bot = s.make(-7);
    bot->set_team("B");
    auto material =
        std::dynamic_pointer_cast<engine::StandardMaterial3D>(bot->skin()->get_surface_override_material(0));
    ASSERT_NE(material, nullptr);
    // Copied by value, because `material` still points to the live object. Tinting the already
    // tinted colour would shift it on the second call and fail the comparison.
    const engine::Color once = material->albedo_color;
    bot->set_team("B");
    EXPECT_EQ(material->albedo_color, once);
    EXPECT_EQ(bot->skin()->get_surface_override_material(0), material) << "copied once";
    EXPECT_EQ(bot->label()->modulate(), MatchTeam::avatar_color("B"));
}

}  // namespace
}  // namespace game
