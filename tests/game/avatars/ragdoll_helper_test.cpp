// Tests for the ragdoll on the generated soldier: the shot picker, building, the fall, settling, taking apart
// and the damping and top-level traps.
#include "game/avatars/ragdoll_helper.h"

#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_space.h"
#include "engine/physics/ragdoll_bodies.h"
#include "engine/physics/rigid_body.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/skeleton_3d.h"
#include "game/player/player_body.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/tree_harness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace game {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

Transform3D at(const Vector3& origin)
{
    return {Basis(), origin};
}

// --- pick_shot ---

/// A straight shot from `from` to `to`, its trajectory starting at its origin.
LoggedShot line(const Vector3& from, const Vector3& to, int64_t ms)
{
    // The origin is also the first trajectory point. The picker puts the origin in front of the
    // trajectory, so its first segment runs from the origin to itself and has no length, which the
    // tests below make use of.
    return LoggedShot{from, {from, to}, ms};
}

TEST(RagdollPickShotTest, PicksTheFreshShotThatPassedTheVictim)
{
    const Vector3 victim{0, 1, 0};
    // The path passes 0.5 m above the victim, which is near enough to count as the shot that hit.
    const LoggedShot straight = line({0, 1.5, 8}, {0, 1.5, -8}, 1000);
    struct Case
    {
        const char* what;
        std::vector<LoggedShot> shots;
        int64_t now_ms;
        bool picked;
        int64_t picked_ms;
    };
    // The age limit is inclusive: 2200 - 1000 = 1200 ms still counts, one more does not. In the
    // tie both shots miss by 0.5 m, and the later one would have to be strictly nearer to win. In
    // the next case the misses are 1.5 m and 0.1 m, so the later shot wins. The empty trajectory
    // lies only 0.5 m from the victim, but one point gives no direction and so no result.
    const std::vector<Case> cases = {
        {"100 ms old", {straight}, 1100, true, 1000},
        {"exactly 1200 ms old still counts", {straight}, 2200, true, 1000},
        {"1201 ms old", {straight}, 2201, false, 0},
        {"4000 ms old", {straight}, 5000, false, 0},
        {"10 m to the side", {line({10, 1.5, 8}, {10, 1.5, -8}, 1000)}, 1100, false, 0},
        {"a tie keeps the older", {straight, line({0, 1.5, 8}, {0, 1.5, -8}, 1050)}, 1100, true, 1000},
        {"the nearer later shot wins",
         {line({0, 2.5, 8}, {0, 2.5, -8}, 1000), line({0, 1.1, 8}, {0, 1.1, -8}, 1050)},
         1100,
         true,
         1050},
        {"an empty trajectory is the single origin point",
         {LoggedShot{{0, 1, 0.5}, {}, 1000}},
         1100,
         false,
         0},
    };
    for (const Case& c : cases)
    {
        const PickedShot shot = RagdollHelper::pick_shot(c.shots, victim, c.now_ms);
        EXPECT_EQ(shot.valid, c.picked) << c.what;
        if (c.picked && shot.valid)
        {
            // The time stamp tells the shots apart; in the tie both have the same path, and
            // nothing else would show which one was taken.
            EXPECT_EQ(shot.ms, c.picked_ms) << c.what;
            EXPECT_GT(shot.dir.dot({0, 0, -1}), 0.99) << c.what;
            EXPECT_LT(shot.miss_m, 1.0) << c.what;
        }
    }
}

TEST(RagdollPickShotTest, AZeroLengthFirstSegmentGivesNoDirectionButTheNextSegmentDoes)
{
    // The trajectory begins at the origin: the first segment has zero length; it lowers the best distance
    // without giving a result, and the second segment (passing the victim equally close) must beat it.
    const LoggedShot at_victim = line({0, 1, 0}, {0, 1, -8}, 1000);
    // The zero-length segment lies on the victim and sets the best distance to 0. The real segment
    // also passes at 0, which is not less, so no direction is found.
    PickedShot shot = RagdollHelper::pick_shot({at_victim}, {0, 1, 0}, 1100);
    EXPECT_FALSE(shot.valid) << "the second segment only ties the zero-length one";
    const LoggedShot from_near = line({0, 1, 0.3}, {0, 1, -8}, 1000);
    // Here the zero-length segment is 0.3 m away, and the next one passes through the victim at
    // distance 0. Since 0 is less than 0.3, it takes over and supplies the direction.
    shot = RagdollHelper::pick_shot({from_near}, {0, 1, 0}, 1100);
    ASSERT_TRUE(shot.valid);
    EXPECT_NEAR(shot.miss_m, 0.0, 1e-9);
    EXPECT_GT(shot.dir.dot({0, 0, -1}), 0.99);
}

TEST(RagdollHelperTest, BoneRadiiFollowTheNames)
{
    EXPECT_DOUBLE_EQ(RagdollHelper::bone_radius("Head"), 0.11);
    // Torso bones get the thick capsule under either naming style, `Spine02` or `spine_01`,
    // whatever the case of the letters.
    for (const char* n : {"Hips", "pelvis", "Spine", "Spine02", "spine_01"})
    {
        EXPECT_DOUBLE_EQ(RagdollHelper::bone_radius(n), 0.13) << n;
    }
    // Neck, arm and leg bones share the thinnest radius.
    for (const char* n : {"neck", "LeftArm", "calf_r", "RightUpLeg"})
    {
        EXPECT_DOUBLE_EQ(RagdollHelper::bone_radius(n), 0.07) << n;
    }
}

// --- On the soldier ---

/// A standing soldier (a remote PlayerBody posed at `head`) under an avatar node, over a ground on layer 1.
struct CorpseScene
{
    explicit CorpseScene(const Vector3& head = {0, 1.7, 0})
    {
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
        auto* ground = harness.root()->create_child<engine::StaticBody>("Ground");
        ground->set_position({0, -0.5, 0});
        ground->add_child(
            std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::box({200, 1, 200})));
        avatar = harness.root()->create_child<engine::Node3D>("Avatar");
        body = avatar->create_child<PlayerBody>("Body");
        // The body needs a run of frames to settle into the standing pose. The ragdoll copies the
        // bones as they are when it is set up, so an unsettled pose would spoil the distances that
        // tests compare with.
        for (int i = 0; i < 30; ++i)
        {
            body->update_state(at(head), Transform3D(), Transform3D());
            harness.step_frames(1);
        }
        // The body would otherwise go on posing the skeleton and work against the ragdoll, which
        // writes the same bones.
        body->set_process(false);
        skeleton = body->skeleton();
    }

    RagdollHelper* make(bool activate = true, const Vector3& dir = {0, 0, -1},
                        std::string_view zone = "chest")
    {
        ragdoll = avatar->create_child<RagdollHelper>("HumanRagdoll");
        // The checks here are EXPECT and not ASSERT, because ASSERT returns without a value and
        // cannot be used in a function that returns a pointer.
        EXPECT_TRUE(ragdoll->setup(skeleton));
        if (activate)
        {
            // The shot is made by hand, with only the validity and the direction filled in. That
            // keeps these tests independent of the shot picker.
            PickedShot shot;
            shot.valid = true;
            shot.dir = dir;
            EXPECT_TRUE(ragdoll->activate(shot, zone));
        }
        return ragdoll;
    }

    [[nodiscard]] Vector3 bone_world(std::string_view bone) const
    {
        return skeleton->global_transform().xform(
            skeleton->get_bone_global_pose(skeleton->find_bone(bone)).origin);
    }

    /// Each listed bone's distance to its parent bone, in skeleton space.
    [[nodiscard]] std::vector<double> parent_distances() const
    {
        // The entries follow the order of `SOLDIER_BONE_NAMES`, so two results can be compared
        // index by index. A bone without a parent yields 0.0, which callers have to skip before
        // dividing.
        std::vector<double> out;
        for (std::string_view name : RagdollHelper::SOLDIER_BONE_NAMES)
        {
            const int b = skeleton->find_bone(name);
            const int p = skeleton->get_bone_parent(b);
            out.push_back(p < 0 ? 0.0
                                : skeleton->get_bone_global_pose(b).origin.distance_to(
                                      skeleton->get_bone_global_pose(p).origin));
        }
        return out;
    }

    engine::test::TreeHarness harness;
    engine::Node3D* avatar = nullptr;
    PlayerBody* body = nullptr;
    engine::Skeleton3D* skeleton = nullptr;
    RagdollHelper* ragdoll = nullptr;
};

TEST(RagdollHelperTest, SetupBuildsLayeredCapsulesJointsAndItsFloor)
{
    CorpseScene scene;
    ASSERT_NE(scene.skeleton, nullptr);
    RagdollHelper* r = scene.make(false);
    ASSERT_EQ(r->bones.size(), RagdollHelper::SOLDIER_BONE_NAMES.size());
    auto* sim = scene.skeleton->find_child<engine::RagdollBodies>("RagdollSim");
    ASSERT_NE(sim, nullptr);
    EXPECT_EQ(r->simulator.get(), sim);
    // As a top-level node the simulator ignores its parents' transforms. The bodies stay where
    // physics puts them even when the avatar node is moved.
    EXPECT_TRUE(sim->is_top_level());
    for (const auto& [name, ref] : r->bones)
    {
        engine::RigidBody* b = ref.get();
        ASSERT_NE(b, nullptr) << name;
        EXPECT_EQ(b->name(), "PB_" + name);
        EXPECT_EQ(b->collision_layer(), 16U) << name;
        // 65 is 64 + 1: the ragdoll's own floor on 64 and the world's ground on 1. The bodies' own
        // layer 16 is not in it, so the overlapping capsules of one corpse do not push each other
        // apart.
        EXPECT_EQ(b->collision_mask(), 65U) << name;
        // The damping is the share of speed lost per second, derived from a decay rate. A rate of
        // 0.6 gives 1 - e^-0.6, about 0.45, and for rotation 1.2 gives about 0.70.
        EXPECT_NEAR(b->linear_damping(), 1.0 - std::exp(-0.6), 1e-9);
        EXPECT_NEAR(b->angular_damping(), 1.0 - std::exp(-1.2), 1e-9);
        EXPECT_TRUE(b->is_frozen()) << "nothing moves before activate";
        EXPECT_LT(b->global_position().distance_to(scene.bone_world(name)), 1e-6) << name;
    }
    // Joints to the nearest bodied ancestor: the upper arm hangs from the upper spine (the shoulder has
    // none).
    EXPECT_EQ(sim->find_child("PB_Hips_Joint"), nullptr);
    EXPECT_NE(sim->find_child("PB_LeftArm_Joint"), nullptr);
    engine::StaticBody* ground = r->floor();
    ASSERT_NE(ground, nullptr);
    EXPECT_EQ(ground->name(), "RagdollFloor");
    EXPECT_EQ(ground->collision_layer(), 64U);
    EXPECT_EQ(ground->collision_mask(), 16U);
    // The floor must start below the knees, or the leg capsules would begin inside it and be
    // thrown out.
    EXPECT_LT(ground->global_position().y, scene.bone_world("RightLeg").y);
}

TEST(RagdollHelperTest, TooFewBonesRefuseWithAWarning)
{
    engine::test::TreeHarness harness;
    auto* skel = harness.root()->create_child<engine::Skeleton3D>("Skeleton");
    skel->add_bone("Hips");
    // The numbers are parent indices: the spine hangs from bone 0 and the head from bone 1. All
    // three names are known, but three bones are too few for a body.
    skel->add_bone("Spine02", 0, at({0, 0.1, 0}));
    skel->add_bone("Head", 1, at({0, 0.5, 0}));
    auto* r = harness.root()->create_child<RagdollHelper>("Ragdoll");
    engine::test::LogCapture log;
    EXPECT_FALSE(r->setup(skel));
    EXPECT_TRUE(log.contains("RAGDOLL: Skelett hat zu wenige bekannte Knochen (3) — kein Ragdoll"));
    // A null skeleton is refused in the same way, with false. After a failed setup `activate`
    // refuses too, and no simulator is left under the skeleton.
    EXPECT_FALSE(r->setup(nullptr));
    EXPECT_FALSE(r->activate({}, "chest"));
    EXPECT_EQ(skel->find_child("RagdollSim"), nullptr);
}

TEST(RagdollHelperTest, TheCorpseFallsAlongTheShotAndKeepsItsShape)
{
    CorpseScene scene;
    // The distances are taken before the ragdoll exists, as the measure for how far the joints
    // stretch during the fall.
    const std::vector<double> idle = scene.parent_distances();
    const Vector3 pelvis0 = scene.bone_world("Hips");
    const Vector3 head0 = scene.bone_world("Head");
    RagdollHelper* r = scene.make(true, {0, 0, -1});
    EXPECT_FALSE(r->activate({}, "chest")) << "a second activate is refused";
    scene.harness.step_frames(2);
    EXPECT_LT(r->bone_body("Spine01")->linear_velocity().z, -0.1) << "the chest moves along the shot";
    double worst_ratio = 0.0;
    // With the two frames above this covers the first half second, when the push is strongest. The
    // distances are checked after each frame, so a short stretch that springs back is caught too.
    for (int step = 0; step < 28; ++step)
    {
        scene.harness.step_frames(1);
        const std::vector<double> now = scene.parent_distances();
        for (size_t i = 0; i < now.size(); ++i)
        {
            // The root's entry is 0 and would lead to a division by zero.
            if (idle[i] > 0.0)
            {
                worst_ratio = std::max(worst_ratio, now[i] / idle[i]);
            }
        }
    }
    EXPECT_GT(r->moved_m(), 0.1);
    EXPECT_GT(scene.bone_world("Hips").distance_to(pelvis0), 0.05);
    EXPECT_GT(scene.bone_world("Head").distance_to(head0), 0.1);
    EXPECT_LE(worst_ratio, 1.5) << "no bone farther from its parent than 1.5 times its idle distance";

    scene.harness.step(5.0);
    EXPECT_TRUE(r->frozen) << "frozen by the settle timeout + 1 s";
    EXPECT_TRUE(r->is_settled());
    const double moved = r->moved_m();
    scene.harness.step_frames(20);
    // The corpse is frozen by now, so another 20 frames must add practically nothing to the
    // distance it has moved.
    EXPECT_LT(std::abs(r->moved_m() - moved), 0.05);
    const std::vector<double> rest = scene.parent_distances();
    for (size_t i = 0; i < rest.size(); ++i)
    {
        // At rest the limit is looser than during the fall: a bone that idles 0.3 m from its
        // parent may be up to 1.0 m away, not 0.45 m. This catches a limb that has been torn off,
        // not a small offset.
        EXPECT_LE(rest[i], std::max(1.0, 1.5 * idle[i])) << RagdollHelper::SOLDIER_BONE_NAMES[i];
    }
    // Bone poses are computed back from the bodies' transforms. An error there would show as
    // scale, which distorts the mesh, so all bones are checked, including those without a body.
    for (int b = 0; b < scene.skeleton->get_bone_count(); ++b)
    {
        EXPECT_TRUE(scene.skeleton->get_bone_pose_scale(b).is_equal_approx({1, 1, 1}) ||
                    scene.skeleton->get_bone_pose_scale(b).distance_to({1, 1, 1}) < 0.01)
            << scene.skeleton->get_bone_name(b);
    }
}

TEST(RagdollHelperTest, AHeadZoneSpinsTheHead)
{
    {
        CorpseScene scene;
        RagdollHelper* r = scene.make(true, {0, 0, -1}, "head");
        scene.harness.step_frames(2);
        EXPECT_GT(r->bone_body("Head")->angular_velocity().length(), 0.05);
    }
    {
        CorpseScene scene;
        // An empty zone leaves out the twist, so the head's spin after two frames comes from the
        // fall alone. `twist_head` then has to raise it above that value.
        RagdollHelper* r = scene.make(true, {0, 0, -1}, "");
        scene.harness.step_frames(2);
        const double plain = r->bone_body("Head")->angular_velocity().length();
        r->twist_head({0, 0, -1});
        scene.harness.step_frames(2);
        EXPECT_GT(r->bone_body("Head")->angular_velocity().length(), std::max(0.05, plain));
    }
}

TEST(RagdollHelperTest, BodiesForcedAsleepAtTheStartDoNotFreezeIt)
{
    CorpseScene scene;
    const Vector3 head0 = scene.bone_world("Head");
    RagdollHelper* r = scene.make(true);
    for (const auto& [name, body] : r->bones)
    {
        // Sleeping bodies look the same as a corpse that has come to rest. If the settle check
        // trusted this right after the start, the soldier would freeze while still standing.
        body.get()->set_sleeping(true);
    }
    scene.harness.step_frames(25);
    EXPECT_FALSE(r->frozen);
    EXPECT_GT(scene.bone_world("Head").distance_to(head0), 0.1);
}

TEST(RagdollHelperTest, FreezeStopsAtOnce)
{
    CorpseScene scene;
    RagdollHelper* r = scene.make(true);
    scene.harness.step_frames(3);
    r->freeze();
    EXPECT_TRUE(r->frozen);
    EXPECT_TRUE(r->is_settled());
    const Vector3 head = scene.bone_world("Head");
    scene.harness.step_frames(10);
    // The head is in mid-fall after three frames, so without the freeze it would move far more
    // than a micrometre in ten.
    EXPECT_LT(scene.bone_world("Head").distance_to(head), 1e-6);
}

TEST(RagdollHelperTest, AFarCameraFreezesTheCorpseFromHalfASecondOn)
{
    CorpseScene scene;
    auto* camera = scene.harness.root()->create_child<engine::Camera3D>("Camera");
    // The camera is 200 m to the side at head height, so the distance in the log message comes out
    // as 200.0 m.
    camera->set_position({200, 1.7, 0});
    camera->make_current();
    engine::test::LogCapture log;
    RagdollHelper* r = scene.make(true);
    scene.harness.step(0.45);
    EXPECT_FALSE(r->frozen) << "no freeze before 0.5 s";
    // The total is now 0.55 s, just past the limit. The two steps enclose the half second from
    // both sides.
    scene.harness.step(0.1);
    EXPECT_TRUE(r->frozen);
    EXPECT_TRUE(log.contains("RAGDOLL_DIAG cull: cam 200.0 m weg — Leiche eingefroren"));
}

TEST(RagdollHelperTest, TeardownGivesTheSkeletonBack)
{
    CorpseScene scene;
    RagdollHelper* r = scene.make(true);
    scene.harness.step_frames(30);
    r->teardown();
    EXPECT_FALSE(r->active);
    EXPECT_TRUE(r->bones.empty());
    EXPECT_EQ(r->simulator.get(), nullptr);
    EXPECT_FALSE(r->activate({}, "chest")) << "an instance is not reused";
    double idle_max = 0.0;
    for (int b = 0; b < scene.skeleton->get_bone_count(); ++b)
    {
        // The rest position farthest from the skeleton's origin serves as a measure of the body's
        // size. If it were 1.6 m, bones could be up to 1.25 * 1.6 + 0.15 = 2.15 m from the origin
        // after the teardown.
        idle_max = std::max(idle_max, scene.skeleton->get_bone_global_rest(b).origin.length());
    }
    for (int b = 0; b < scene.skeleton->get_bone_count(); ++b)
    {
        // A teardown that left the bones half converted would show up as scaled bones or as bones
        // far outside the body.
        EXPECT_LT(scene.skeleton->get_bone_pose_scale(b).distance_to({1, 1, 1}), 0.01);
        EXPECT_LE(scene.skeleton->get_bone_global_pose(b).origin.length(), 1.25 * idle_max + 0.15)
            << scene.skeleton->get_bone_name(b);
    }
    const int arm = scene.skeleton->find_bone("LeftForeArm");
    const engine::Quaternion turned = engine::Quaternion::from_axis_angle({1, 0, 0}, 0.7);
    // While a ragdoll holds a bone, its value covers what others set. Reading back the rotation
    // set here proves that the bone obeys ordinary poses again, which a revived avatar depends on.
    scene.skeleton->set_bone_pose_rotation(arm, turned);
    EXPECT_TRUE(scene.skeleton->get_bone_pose_rotation(arm).is_equal_approx(turned))
        << "no override masks it";
    // The simulator is removed with a delay. After it has gone, the rotation must still stand, so
    // its removal may not write to the bones either.
    scene.harness.step_frames(1);
    EXPECT_EQ(scene.skeleton->find_child("RagdollSim"), nullptr);
    EXPECT_TRUE(scene.skeleton->get_bone_pose_rotation(arm).is_equal_approx(turned));
}

// --- The traps ---

TEST(RagdollHelperTest, AngularRateOfOnePointTwoKeepsTheSpinVisible)
{
    engine::test::TreeHarness harness;
    auto* body = harness.root()->create_child<engine::RigidBody>("Spinner");
    body->add_child(
        std::make_unique<engine::CollisionShape>("Shape", engine::PhysicsShape::capsule(0.11, 0.4)));
    // Without gravity the body neither falls nor touches anything, so damping is the only thing
    // that slows the spin.
    body->set_gravity_scale(0.0);
    // The property takes the share lost per second, so the rate is converted first: 1 - e^-1.2 is
    // about 0.70. Passing 1.2 itself would mean losing 120 percent a second, and the head's spin
    // would be gone before anyone saw it.
    body->set_angular_damping(1.0 - std::exp(-RagdollHelper::ANGULAR_DAMP_RATE));
    harness.step_frames(1);
    body->set_angular_velocity({0, 2, 0});
    harness.step_frames(1);
    // One frame is 1/60 s, so e^(-1.2 / 60) = e^-0.02, about 0.98, of the spin is left.
    EXPECT_NEAR(body->angular_velocity().length() / 2.0, std::exp(-1.2 / 60.0), 0.005) << "about 98 %";
    harness.step_frames(59);
    EXPECT_NEAR(body->angular_velocity().length() / 2.0, std::exp(-1.2), 0.02) << "about 30 % after 1 s";
}

TEST(RagdollHelperTest, MovingTheAvatarDuringTheFallMovesNoBoneBody)
{
    CorpseScene scene;
    RagdollHelper* r = scene.make(true);
    scene.harness.step_frames(5);
    // The same step once with the avatar moved and turned, compared against a twin left in place.
    CorpseScene twin;
    // The twin has its own harness and runs the same frames, so it shows where the bodies would be
    // if the avatar had not moved.
    RagdollHelper* t = twin.make(true);
    twin.harness.step_frames(5);
    // The avatar is moved by 1 m and turned by 0.5 rad in mid-fall. Bodies that followed it would
    // end up far from their twins, against an allowed difference of a micrometre.
    scene.avatar->set_position({1, 0, 0});
    scene.avatar->rotate_y(0.5);
    scene.harness.step_frames(1);
    twin.harness.step_frames(1);
    // Both ragdolls were built from the same skeleton in the same way, so equal indices mean the
    // same bone.
    for (size_t i = 0; i < r->bones.size(); ++i)
    {
        EXPECT_LT(r->bones[i].second.get()->global_position().distance_to(
                      t->bones[i].second.get()->global_position()),
                  1e-6)
            << r->bones[i].first;
    }
    EXPECT_LT(r->floor()->global_position().distance_to(t->floor()->global_position()), 1e-9)
        << "the floor stays where the corpse fell";
}

}  // namespace
}  // namespace game
