// Tests for the remote human avatar on the generated soldier: legs, placement, tint, the shot log, death,
// the ragdoll fall along the shot and revival.
#include "game/avatars/match_remote_avatar.h"

#include "engine/physics/collision_shape.h"
#include "engine/physics/ragdoll_bodies.h"
#include "engine/physics/rigid_body.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/scene/label_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/skeleton_3d.h"
#include "game/effects/shot_visuals.h"
#include "game/match/match_team.h"
#include "game/net/combat_net.h"
#include "game/player/player_body.h"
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
using engine::Color;
using engine::Transform3D;
using engine::Vector3;

// The identity basis means no turn, so a pose built here differs only in position; tests that care
// about rotation build their own transform.
Transform3D at(const Vector3& origin)
{
    return {Basis(), origin};
}

// --- Pure rules ---

TEST(MatchRemoteAvatarTest, DefaultRigPicksClipAndTempoBySpeed)
{
    // A row gives a ground speed in m/s, the clip expected for it and the tempo. The tempo is the
    // speed divided by the speed at which the clip's feet match the ground.
    struct Case
    {
        double speed;
        std::string_view clip;
        double tempo;
    };
    // The walk clip matches at 0.979 m/s and the jog at 2.62 m/s, so 3.93 m/s gives 3.93 / 2.62 =
    // 1.5 and 1.6 m/s plays the jog slowed to about 0.61. At 0.05 m/s the avatar counts as
    // standing and idles at tempo 1. The change from walk to jog lies somewhere between 0.98 and
    // 1.6 m/s.
    const std::vector<Case> cases = {
        {0.05, "Idle", 1.0},          {0.98, "Walk", 0.98 / 0.979}, {0.979, "Walk", 1.0},
        {1.6, "Jog_Fwd", 1.6 / 2.62}, {2.62, "Jog_Fwd", 1.0},       {3.93, "Jog_Fwd", 1.5},
    };
    for (const Case& c : cases)
    {
        const auto pick = MatchRemoteAvatar::pick_clip(MatchRemoteAvatar::DEFAULT_RIG, c.speed);
        EXPECT_EQ(pick.clip, c.clip) << c.speed;
        EXPECT_NEAR(pick.tempo, c.tempo, 1e-9) << c.speed;
    }
    EXPECT_EQ(MatchRemoteAvatar::pick_clip(MatchRemoteAvatar::SOLDIER_RIG, 0.05).clip, "")
        << "the soldier has no idle clip";
    // The soldier's faster clip has its own reference of 3.2 m/s, so the tempo is about 0.66.
    // Dividing by the default rig's 2.62 would give 0.80 and make the feet slide.
    EXPECT_NEAR(MatchRemoteAvatar::pick_clip(MatchRemoteAvatar::SOLDIER_RIG, 2.1).tempo, 2.1 / 3.2, 1e-9);
}

TEST(MatchRemoteAvatarTest, SpeedSamplesMeasureHorizontalGroundSpeed)
{
    MatchRemoteAvatar avatar;
    avatar.measure_speed({0, 0, 0}, 1000);
    EXPECT_EQ(avatar.leg_speed(), 0.0) << "the first sample only sets the reference";
    // One metre in 200 ms is 5 m/s. The times are in milliseconds, the result is per second.
    avatar.measure_speed({1, 0, 0}, 1200);
    EXPECT_NEAR(avatar.leg_speed(), 5.0, 1e-9);
    // Only x and z count: 0.1 m in 100 ms is 1 m/s. With the 3 m rise included the result would be
    // about 30 m/s, and a jump would look like a sprint to the clip choice.
    avatar.measure_speed({1.1, 3, 0}, 1300);
    EXPECT_NEAR(avatar.leg_speed(), 1.0, 1e-9) << "height ignored";
    // No time has passed since the last sample, so a speed would need a division by zero. The last
    // value of 1 m/s has to stay.
    avatar.measure_speed({5, 0, 0}, 1300);
    EXPECT_NEAR(avatar.leg_speed(), 1.0, 1e-9) << "the same clock reading moves the reference only";
}

// --- On the soldier ---

constexpr std::array<std::string_view, 10> UPPER_BONES = {"Head",        "neck",        "Spine02", "Spine01",
                                                          "Spine",       "Hips",        "LeftArm", "RightArm",
                                                          "LeftForeArm", "RightForeArm"};

/// A tree with the package, a ground on layer 1 and `CombatNet` under the root.
struct AvatarScene
{
    // The package directory must be set before an avatar is made, because the soldier is loaded
    // from there. The ground box is 1 m thick and centred at y = -0.5, which puts its top at y =
    // 0.
    AvatarScene()
    {
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
        auto* ground = harness.root()->create_child<engine::StaticBody>("Ground");
        ground->set_position({0, -0.5, 0});
        ground->add_child(
            std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box({400, 1, 400})));
        // The link exists before any avatar, so an avatar finds it on entering the tree. The last
        // test of this suite covers the other order, where the avatar has to retry.
        combat = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
        // Team state is static and outlives a scene. Resetting it here and in the destructor keeps
        // one test's viewer team from colouring the next test's avatars.
        MatchTeam::reset();
    }
    ~AvatarScene() { MatchTeam::reset(); }

    // The id, name and team are set while the avatar is still outside the tree, so they are in
    // place when it enters. The tree takes ownership; the returned pointer is valid only as long
    // as the node stays there.
    MatchRemoteAvatar* make(int64_t id = 2, std::string_view team = "")
    {
        auto avatar = std::make_unique<MatchRemoteAvatar>("Remote_" + std::to_string(id));
        avatar->peer_id = id;
        avatar->set_display_name("Spieler " + std::to_string(id));
        avatar->set_team(team);
        return static_cast<MatchRemoteAvatar*>(harness.root()->add_child(std::move(avatar)));
    }

    // Updates are stamped with the tree's own clock, in the milliseconds that `set_state` and
    // `set_pose` take.
    [[nodiscard]] int64_t now() { return static_cast<int64_t>(harness.tree().clock().ticks_msec()); }

    /// Relays the pose of a player standing with its head at `head` for `frames` frames.
    void pose(MatchRemoteAvatar* a, const Vector3& head, int frames = 1)
    {
        // A fresh pose is sent before each frame, as a steady relay would. The hands sit 0.25 m to
        // either side, 0.5 m below and 0.2 m in front of the head, with forward being -Z; a head
        // at 1.7 m has its hands at 1.2 m.
        for (int i = 0; i < frames; ++i)
        {
            a->set_pose(at(head), at(head + Vector3{-0.25, -0.5, -0.2}), at(head + Vector3{0.25, -0.5, -0.2}),
                        now());
            harness.step_frames(1);
        }
    }

    [[nodiscard]] static Vector3 bone_world(MatchRemoteAvatar* a, std::string_view bone)
    {
        // Bone global poses are relative to the skeleton, not the world, so the skeleton's own
        // transform has to be applied on top.
        engine::Skeleton3D* s = a->skeleton();
        return s->global_transform().xform(s->get_bone_global_pose(s->find_bone(bone)).origin);
    }

    engine::test::TreeHarness harness;
    CombatNet* combat = nullptr;
};

TEST(MatchRemoteAvatarTest, StartsWithBodyPlateAndTheSoldiersTwoLegClips)
{
    AvatarScene scene;
    MatchRemoteAvatar* a = scene.make();
    ASSERT_NE(a->body(), nullptr);
    EXPECT_EQ(a->body()->name(), "Body");
    ASSERT_NE(a->label(), nullptr);
    EXPECT_EQ(a->label()->text(), "Spieler 2");
    EXPECT_EQ(a->label()->font_size(), 48);
    // Nothing has been heard about the player yet, so there is no pose to animate toward. The
    // first `set_state` or `set_pose` turns processing on.
    EXPECT_FALSE(a->is_processing()) << "off until the first update";
    ASSERT_NE(a->skeleton(), nullptr);
    // The list is compared in order as well as content: "run" comes before "walk".
    EXPECT_EQ(a->leg_clips(), (std::vector<std::string>{"run", "walk"}));
    EXPECT_EQ(a->leg_bone_index().size(), 6U);
    EXPECT_EQ(a->leg_rig().walk, "walk");
    a->set_display_name("Kai");
    EXPECT_EQ(a->label()->text(), "Kai");
}

TEST(MatchRemoteAvatarTest, APositionOnlyAvatarTurnsTowardItsMoveAndGlides)
{
    AvatarScene scene;
    MatchRemoteAvatar* a = scene.make();
    // The first position is taken over directly, without a glide from the origin; one frame later
    // the avatar is there to within 1e-9 m. Later positions are approached gradually.
    a->set_state({5, 1.6, 5}, scene.now());
    scene.harness.step_frames(1);
    EXPECT_LT(a->global_position().distance_to({5, 1.6, 5}), 1e-9);
    a->set_state({7, 1.6, 5}, scene.now());
    // The yaw follows from the move of (2, 0, 0). A yaw of 0 looks along -Z, and a quarter turn of
    // -90 degrees about Y brings that to +X. It is set within the call, before any frame runs.
    EXPECT_NEAR(a->head_yaw(), -std::numbers::pi / 2, 1e-9) << "facing +X";
    // The glide gets 1.5 s to cover the 2 m. It closes in on the target rather than landing
    // exactly on it, hence the 5 cm tolerance.
    scene.harness.step(1.5);
    EXPECT_LT(a->global_position().distance_to({7, 1.6, 5}), 0.05);
    // The synthetic hands hang at hip height beside the head, along the yaw's +X (here world +Z).
    const PlayerBody* b = a->body();
    EXPECT_NEAR(b->driven_left().origin.y, 1.6 * 0.53, 0.01);
    // The hands are placed at 0.53 of the head height, here 1.6 * 0.53 = 0.848 m, and the right
    // one 0.28 m to the side. With the body facing +X its right side is +Z, so z is 5 + 0.28.
    EXPECT_LT(b->driven_right().origin.distance_to({7, 1.6 * 0.53, 5 + 0.28}), 0.01);
}

TEST(MatchRemoteAvatarTest, ARelayedPoseReachesTheBodyUnchangedAndListedPositionsMoveNothing)
{
    AvatarScene scene;
    MatchRemoteAvatar* a = scene.make();
    a->set_state({1, 1.6, 1}, scene.now());
    // The head is turned by 0.4 rad so that a lost or replaced rotation would show; with an
    // identity basis the check below could not tell.
    const Transform3D head{Basis::from_axis_angle({0, 1, 0}, 0.4), {3, 1.7, -2}};
    const Transform3D left = at({2.7, 1.2, -2.3});
    const Transform3D right = at({3.3, 1.2, -2.3});
    a->set_pose(head, left, right, scene.now());
    EXPECT_TRUE(a->has_real_pose());
    scene.harness.step_frames(1);
    EXPECT_LT(a->body()->driven_head().origin.distance_to(head.origin), 0.001);
    EXPECT_TRUE(a->body()->driven_head().basis.is_equal_approx(head.basis));
    EXPECT_LT(a->body()->driven_left().origin.distance_to(left.origin), 0.001);
    EXPECT_LT(a->body()->driven_right().origin.distance_to(right.origin), 0.001);
    EXPECT_LT(a->global_position().distance_to(head.origin), 0.01);
    // Once a real pose has arrived, a listed position must not pull the avatar. The target is
    // about 70 m away, so even a slight glide during the ten frames would break the 1 cm limit.
    a->set_state({50, 1.6, 50}, scene.now());
    scene.harness.step_frames(10);
    EXPECT_LT(a->global_position().distance_to(head.origin), 0.01);
    EXPECT_LT(a->body()->driven_head().origin.distance_to(head.origin), 0.001);
}

TEST(MatchRemoteAvatarTest, WalkingLegsRunAClipAndWriteOnlyTheLegs)
{
    AvatarScene scene;
    MatchRemoteAvatar* a = scene.make();
    engine::Skeleton3D* s = a->skeleton();
    Vector3 p{0, 1.6, 0};
    double last_time = 0.0;
    for (int i = 0; i < 20; ++i)
    {
        // A new position every 6 frames is one every 100 ms at 60 frames a second, and 0.1 m in
        // that time is 1 m/s, which is walking speed. Several updates are needed because the first
        // only sets the reference for the speed.
        if (i % 6 == 0)
        {
            a->set_state(p, scene.now());
            p.x += 0.1;
        }
        scene.harness.step_frames(1);
    }
    EXPECT_EQ(a->leg_clip(), "walk");
    EXPECT_GT(a->leg_time(), 0.0);
    last_time = a->leg_time();
    a->set_state(p, scene.now());
    scene.harness.step_frames(2);
    // The check is for a different time, not a later one, so it also holds if the clip has wrapped
    // round to its start between the two readings.
    EXPECT_NE(a->leg_time(), last_time) << "the clip keeps running";
    int moved = 0;
    for (std::string_view bone : MatchRemoteAvatar::SOLDIER_RIG.bones)
    {
        const int b = s->find_bone(bone);
        // A leg bone counts as moved when its rotation differs from its rest rotation. Two are
        // enough, since at a given moment of the clip some bones may be close to rest.
        moved +=
            s->get_bone_pose_rotation(b).is_equal_approx(s->get_bone_rest(b).basis.get_rotation_quaternion())
                ? 0
                : 1;
    }
    EXPECT_GE(moved, 2);

    // The write alone: legs at rest, upper body as posed.
    a->set_process(false);
    a->body()->set_process(false);
    scene.harness.step_frames(1);
    for (std::string_view bone : MatchRemoteAvatar::SOLDIER_RIG.bones)
    {
        // With the legs put back to rest, a rotation that differs from rest further down proves
        // that the clip was written now and is not left over from the walk above.
        s->reset_bone_pose(s->find_bone(bone));
    }
    std::vector<Transform3D> upper;
    for (std::string_view bone : UPPER_BONES)
    {
        upper.push_back(s->get_bone_pose(s->find_bone(bone)));
    }
    a->apply_leg_clip();
    int changed = 0;
    for (std::string_view bone : MatchRemoteAvatar::SOLDIER_RIG.bones)
    {
        const int b = s->find_bone(bone);
        changed +=
            s->get_bone_pose_rotation(b).is_equal_approx(s->get_bone_rest(b).basis.get_rotation_quaternion())
                ? 0
                : 1;
    }
    EXPECT_GE(changed, 2);
    for (size_t i = 0; i < UPPER_BONES.size(); ++i)
    {
        // The comparison is exact, without a tolerance, because the leg clip must not touch these
        // bones at all. They belong to the body, which poses them from the head and hands.
        EXPECT_EQ(s->get_bone_pose(s->find_bone(UPPER_BONES[i])), upper[i]) << UPPER_BONES[i];
    }
}

TEST(MatchRemoteAvatarTest, TintMovesSkinAndBeltTowardTheTeamAndRepeatsChangeNothing)
{
    AvatarScene scene;
    MatchRemoteAvatar* a = scene.make();
    engine::Skeleton3D* s = a->skeleton();
    auto* skin = s->find_child<engine::MeshInstance3D>("Soldier_Mesh");
    auto* band = s->find_child("Belt")->find_child<engine::MeshInstance3D>("BeltBand");
    ASSERT_NE(skin, nullptr);
    ASSERT_NE(band, nullptr);
    const auto albedo = [](const std::shared_ptr<engine::Material>& m) {
        return std::dynamic_pointer_cast<engine::StandardMaterial3D>(m)->albedo_color;
    };
    // The untinted colours are read before the first team is set. They are the baseline for the
    // checks that the tint moves toward the team colour.
    const Color skin0 = albedo(skin->get_active_material(0));
    const Color band0 = albedo(band->material_override());
    const Color team = MatchTeam::avatar_color("B");
    // The distance is the sum of the three channel differences; alpha is left out. It only has to
    // rank colours by closeness, so no root is needed.
    const auto distance = [](const Color& x, const Color& y) {
        return std::abs(x.r - y.r) + std::abs(x.g - y.g) + std::abs(x.b - y.b);
    };
    // Teams arrive as "0" and "1" or as "A" and "B"; "1" is stored as "B". The later call with "B"
    // therefore names the same team and must not tint a second time.
    a->set_team("1");
    EXPECT_EQ(a->team(), "B");
    const Color skin1 = albedo(skin->get_active_material(0));
    const Color band1 = albedo(band->material_override());
    EXPECT_LT(distance(skin1, team), distance(skin0, team));
    EXPECT_LT(distance(band1, team), distance(band0, team));
    EXPECT_LT(distance(band1, team), distance(skin1, team)) << "the band moves further";
    EXPECT_EQ(a->label()->modulate(), team);
    // The material object itself is kept, not just its colour. Comparing pointers after the repeat
    // shows that no further copy was made.
    const auto material = skin->get_active_material(0);
    a->set_team("B");
    EXPECT_EQ(albedo(skin->get_active_material(0)), skin1);
    EXPECT_EQ(albedo(band->material_override()), band1);
    EXPECT_EQ(skin->get_active_material(0), material) << "the copies are reused";
    // Clearing the team affects the two parts differently: the plate goes back to white, while
    // skin and belt keep the last team's tint.
    a->set_team("");
    EXPECT_EQ(albedo(skin->get_active_material(0)), skin1) << "no team keeps the earlier tint";
    EXPECT_EQ(a->label()->modulate(), Color(1, 1, 1, 1));
}

TEST(MatchRemoteAvatarTest, TheShotLogKeepsSixteenAndDropsOversizedPaths)
{
    AvatarScene scene;
    MatchRemoteAvatar* a = scene.make();
    for (int i = 0; i < 20; ++i)
    {
        // The z of the origin numbers the shots from 0 to 19. Sixteen of twenty are kept, so 0 to
        // 3 drop out and the front of the log is 4. The shooter is peer 3, not this avatar: shots
        // by others are logged too.
        scene.combat->shot_fired_received.emit(3, Vector3{0, 1, static_cast<double>(i)},
                                               engine::PackedVector3Array{{0, 1, 0}, {0, 1, -5}});
    }
    ASSERT_EQ(a->shot_log().size(), 16U);
    EXPECT_EQ(a->shot_log().front().origin.z, 4.0) << "the oldest went";
    // One point more than the limit is the smallest path that has to be refused. Its origin z of
    // 99 would stand at the back of the log if it got in; instead shot 19 is still last.
    const engine::PackedVector3Array huge(static_cast<size_t>(ShotVisuals::MAX_TRAJECTORY_POINTS) + 1,
                                          Vector3{0, 1, 0});
    scene.combat->shot_fired_received.emit(3, Vector3{0, 1, 99}, huge);
    EXPECT_EQ(a->shot_log().back().origin.z, 19.0) << "an oversized path is not logged";
}

TEST(MatchRemoteAvatarTest, KillReportsFreezeOnlyTheVictimAndKeepTheFirstZone)
{
    AvatarScene scene;
    MatchRemoteAvatar* a = scene.make(2);
    // Posing first turns processing on. Without that, the later check that a kill stops it would
    // pass on an avatar that never ran.
    scene.pose(a, {5, 1.7, 5}, 10);
    // The second argument is the victim. Peer 7 is someone else, so avatar 2 has to ignore the
    // report and go on processing.
    scene.combat->kill_feed_received.emit(1, 7, "chest", 10.0, "m40");
    EXPECT_FALSE(a->is_dead());
    EXPECT_TRUE(a->is_processing());
    scene.combat->kill_feed_received.emit(1, 2, "chest", 10.0, "m40");
    EXPECT_TRUE(a->is_dead());
    EXPECT_EQ(a->kill_zone(), "chest");
    // Death and ragdoll are separate steps: the avatar freezes within the report, while the
    // ragdoll is only scheduled and built after a delay.
    EXPECT_TRUE(a->ragdoll_pending());
    EXPECT_FALSE(a->is_processing());
    EXPECT_FALSE(a->body()->is_processing());
    // A repeated report for a corpse must not change the zone, because the zone decides how the
    // ragdoll is pushed once the delay is over.
    scene.combat->kill_feed_received.emit(1, 2, "head", 10.0, "m40");
    EXPECT_EQ(a->kill_zone(), "chest");
}

TEST(MatchRemoteAvatarTest, TheCorpseFallsAlongTheLoggedShot)
{
    for (const char* zone : {"chest", "head"})
    {
        // Each zone gets its own scene, so a corpse or logged shot from the first run cannot
        // affect the second.
        AvatarScene scene;
        MatchRemoteAvatar* a = scene.make(2);
        scene.pose(a, {5, 1.7, 5}, 20);
        const Vector3 hips = AvatarScene::bone_world(a, "Hips");
        // The shot has to be logged before the kill is reported, because the kill report carries
        // no direction; that is looked up in the log. This path runs at chest height from z = 15
        // to z = -15 straight through the victim at (5, 5), so the fall must go toward -Z.
        scene.combat->shot_fired_received.emit(4, Vector3{5, 1.3, 15},
                                               engine::PackedVector3Array{{5, 1.3, 15}, {5, 1.3, -15}});
        scene.combat->kill_feed_received.emit(4, 2, zone, 10.0, "m40");
        EXPECT_EQ(a->ragdoll(), nullptr) << "no ragdoll at once";
        // 0.6 s is long enough for the ragdoll to appear. 0.2 s is not, which the cancelling test
        // further down relies on.
        scene.harness.step(0.6);
        RagdollHelper* r = a->ragdoll();
        ASSERT_NE(r, nullptr) << zone;
        EXPECT_TRUE(r->active);
        EXPECT_EQ(r->name(), "HumanRagdoll");
        EXPECT_LT(a->global_position().distance_to({5, 1.7, 5}), 0.01);
        EXPECT_TRUE(a->last_shot().valid);
        // Both vectors have unit length, so a dot product above 0.99 allows roughly 8 degrees of
        // deviation.
        EXPECT_GT(a->last_shot().dir.dot({0, 0, -1}), 0.99);
        // The ragdoll must start from the pose the player died in. Bodies built at the world
        // origin would be about 7 m away and fail here.
        EXPECT_LT(r->bone_body("Hips")->global_position().distance_to(hips), 0.6);
        if (std::string_view(zone) == "head")
        {
            EXPECT_GT(r->bone_body("Head")->angular_velocity().length(), 0.05) << "the head spins";
        }
        else
        {
            EXPECT_LT(r->bone_body("Spine01")->linear_velocity().z, 0.0) << "the chest moves toward -Z";
        }
    }
}

TEST(MatchRemoteAvatarTest, AFarUpdateRevivesANearOneDoesNot)
{
    // A respawned player comes back by a relayed pose or, while locked and sending none, by a listed
    // position; either way it stands at the new spot at once, not at the corpse.
    for (const bool by_pose : {true, false})
    {
        SCOPED_TRACE(by_pose ? "revived by a pose" : "revived by a listed position");
        AvatarScene scene;
        MatchRemoteAvatar* a = scene.make(2);
        scene.pose(a, {7, 1.7, 7}, 10);
        scene.combat->kill_feed_received.emit(4, 2, "chest", 10.0, "m40");
        scene.harness.step(0.6);
        ASSERT_NE(a->ragdoll(), nullptr);
        // The distance to the corpse is sqrt(0.2² + 0.1²), about 0.22 m. Late updates from the
        // moment of death land this close and must not bring the avatar back to life.
        a->set_pose(at({7.2, 1.7, 7.1}), Transform3D(), Transform3D(), scene.now());
        EXPECT_TRUE(a->is_dead()) << "within 1.5 m the corpse stays";
        EXPECT_NE(a->ragdoll(), nullptr);
        // The time lies 6000 ms ahead, as long as the manager waits before it removes a silent
        // avatar. The corpse does not move, yet it must take over the new time or it would vanish
        // while its player is still connected.
        a->set_state({7.5, 1.7, 7}, scene.now() + 6000);
        EXPECT_EQ(a->last_seen_ms, scene.now() + 6000) << "near updates keep the corpse fresh";
        if (by_pose)
        {
            a->set_pose(at({50, 1.7, 50}), Transform3D(), Transform3D(), scene.now());
        }
        else
        {
            a->set_state({50, 1.7, 50}, scene.now());
        }
        // The revival is complete when the call returns: no frame runs before these checks.
        EXPECT_FALSE(a->is_dead());
        EXPECT_EQ(a->ragdoll(), nullptr);
        EXPECT_TRUE(a->is_processing());
        EXPECT_TRUE(a->body()->is_processing());
        // The ragdoll's nodes leave the tree a little later than the pointer is cleared, so frames
        // have to pass before the search. The simulator hangs under the skeleton and not under the
        // helper, which is why it is looked up separately.
        scene.harness.step_frames(2);
        EXPECT_EQ(a->find_child("HumanRagdoll"), nullptr);
        EXPECT_EQ(a->skeleton()->find_child("RagdollSim"), nullptr);
        EXPECT_LT(a->global_position().distance_to({50, 1.7, 50}), 0.5);
        EXPECT_LT(a->body()->driven_head().origin.distance_to({50, 1.7, 50}), 0.5)
            << "the body stands there too";
    }
}

TEST(MatchRemoteAvatarTest, AFarPoseDuringTheDelayCancelsTheRagdoll)
{
    AvatarScene scene;
    MatchRemoteAvatar* a = scene.make(2);
    scene.pose(a, {5, 1.7, 5}, 10);
    scene.combat->kill_feed_received.emit(4, 2, "chest", 10.0, "m40");
    // At 0.2 s the avatar is dead but the ragdoll is not built yet. A revival in this gap has to
    // cancel the scheduled build, or a living player would collapse a moment later.
    scene.harness.step(0.2);
    a->set_pose(at({60, 1.7, 60}), Transform3D(), Transform3D(), scene.now());
    EXPECT_FALSE(a->ragdoll_pending());
    // Together with the 0.2 s before, this goes well past the time at which the ragdoll would have
    // been built.
    scene.harness.step(0.6);
    EXPECT_EQ(a->ragdoll(), nullptr);
    EXPECT_EQ(a->find_child("HumanRagdoll"), nullptr);
    EXPECT_LT(a->global_position().distance_to({60, 1.7, 60}), 0.01);
}

TEST(MatchRemoteAvatarTest, WithoutCombatNetItRetriesEverySecond)
{
    engine::test::TreeHarness harness;
    harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
    auto* a = harness.root()->create_child<MatchRemoteAvatar>("Remote_2");
    // The id is set only after the avatar has entered the tree, and the kill report for peer 2
    // must still match it.
    a->peer_id = 2;
    EXPECT_NE(a->find_child("CombatRetry"), nullptr);
    auto* combat = harness.root()->create_child<CombatNet>(CombatNet::NODE_NAME);
    // The retry runs once a second, so 1.1 s covers one attempt. When it finds the link, the retry
    // node goes away.
    harness.step(1.1);
    EXPECT_EQ(a->find_child("CombatRetry"), nullptr);
    a->set_pose(at({1, 1.7, 1}), Transform3D(), Transform3D(), 100);
    harness.step_frames(2);
    combat->kill_feed_received.emit(1, 2, "chest", 5.0, "");
    EXPECT_TRUE(a->is_dead());
}

}  // namespace
}  // namespace game
