// Tests for Skeleton3D poses (local, global, rest) and BoneAttachment3D following its bone.
#include "engine/scene/skeleton_3d.h"

#include "engine/scene/bone_attachment_3d.h"
#include "engine/scene/bone_pose_modifier_3d.h"

#include "tests/engine/math/math_expect.h"
#include "tests/support/log_capture.h"
#include "tests/support/tree_harness.h"
#include <functional>

#include <gtest/gtest.h>

namespace engine {
namespace {

using test::near;

// Loose enough for rounding over a few chained double transforms, tight enough that a wrong
// multiplication order or a skipped parent fails the comparison.
constexpr double TOL = 1e-9;

/// Hips -> Spine -> Neck, Hips -> Thigh, with rests that rotate, offset and (for Spine) scale uniformly.
std::unique_ptr<Skeleton3D> make_skeleton()
{
    // add_bone returns the new bone's index, and a child needs that index as its parent, so
    // parents come first. The tests use the resulting numbers directly: Hips 0, Spine 1, Neck 2,
    // Thigh 3. Reordering these calls would break them.
    auto skeleton = std::make_unique<Skeleton3D>("Skeleton");
    const int hips = skeleton->add_bone("Hips", -1, {Basis::from_euler_deg({0, 180, 0}), {0, 1, 0}});
    // The scale of 2 also stretches what hangs below: Neck's offset (0, 0.3, 0.05) counts as (0,
    // 0.6, 0.1) in the axes of Hips, before Spine's tilt is applied. This makes a global pose that
    // ignores the parent's scale visibly wrong.
    const int spine = skeleton->add_bone(
        "Spine", hips, {Basis::from_euler_deg({10, 0, 0}).scaled_local({2, 2, 2}), {0, 0.2, 0}});
    skeleton->add_bone("Neck", spine, {Basis::from_euler_deg({0, 0, 15}), {0, 0.3, 0.05}});
    skeleton->add_bone("Thigh", hips, {Basis::from_euler_deg({180, 0, 0}), {0.1, -0.05, 0}});
    return skeleton;
}

TEST(Skeleton3DTest, BonesStartAtRestAndGlobalPosesCompose)
{
    auto skeleton = make_skeleton();
    ASSERT_EQ(skeleton->get_bone_count(), 4);
    EXPECT_EQ(skeleton->find_bone("Neck"), 2);
    EXPECT_EQ(skeleton->find_bone("Tail"), -1);
    EXPECT_EQ(skeleton->get_bone_parent(2), 1);
    // Children come in index order. The gap between 1 and 3 is there because Neck, a child of
    // Spine, took index 2 before Thigh was added.
    EXPECT_EQ(skeleton->get_bone_children(0), (std::vector<int>{1, 3}));
    for (int b = 0; b < skeleton->get_bone_count(); ++b)
    {
        SCOPED_TRACE(skeleton->get_bone_name(b));
        EXPECT_TRUE(near(skeleton->get_bone_pose(b), skeleton->get_bone_rest(b), TOL));
        EXPECT_TRUE(near(skeleton->get_bone_global_pose(b), skeleton->get_bone_global_rest(b), TOL));
    }
    // Root first, from the left: a point in Neck's space passes through Neck's rest, then Spine's,
    // then Hips'. Since these rests rotate and scale, any other order gives a different transform.
    const Transform3D expected =
        skeleton->get_bone_rest(0) * skeleton->get_bone_rest(1) * skeleton->get_bone_rest(2);
    EXPECT_TRUE(near(skeleton->get_bone_global_rest(2), expected, TOL));
}

TEST(Skeleton3DTest, RefusesBadBonesWithAWarning)
{
    test::LogCapture logs;
    auto skeleton = make_skeleton();
    // The three refusals have different causes: a name already in use, an empty name, and a parent
    // index of 9 in a skeleton of 4 bones. Each returns -1 and leaves the bone count alone.
    EXPECT_EQ(skeleton->add_bone("Hips"), -1);
    EXPECT_EQ(skeleton->add_bone(""), -1);
    EXPECT_EQ(skeleton->add_bone("Tail", 9), -1);
    EXPECT_EQ(skeleton->get_bone_count(), 4);
    // Counts one line per refusal, which also shows that building the valid skeleton logged
    // nothing with this prefix. It is read before the out-of-range calls below, so the test leaves
    // open whether those log.
    EXPECT_EQ(logs.count("Skeleton3D: "), 3u);
    // Out-of-range indices read as defaults and are ignored by setters.
    skeleton->set_bone_pose_position(17, {1, 2, 3});
    EXPECT_TRUE(near(skeleton->get_bone_global_pose(-1), Transform3D::IDENTITY));
}

// One global pose to set on one bone of make_skeleton. The label names the case in a failure
// message.
struct GlobalSetCase
{
    const char* label;
    int bone;
    Transform3D pose;
};

// Sets a global pose on a bone whose skeleton is already posed, then checks it from three sides:
// read back as global, rebuilt from the parent and the local pose, and through the children that
// hang from it.
TEST(Skeleton3DTest, GlobalPoseSetWritesTheWholeLocalPose)
{
    // The bones are chosen for their place in the tree: the root has no parent to invert, Neck has
    // a scaled parent, Spine takes a scale of its own and passes it to Neck, and Thigh has no
    // children. The 0.001 scale shrinks Neck's offset of 0.3 to 0.0003, still far above the
    // tolerance of 1e-9.
    const GlobalSetCase cases[] = {
        {"root", 0, {Basis::from_euler_deg({20, 30, 0}), {1, 2, 3}}},
        {"under a scaled parent", 2, {Basis::from_euler_deg({0, -45, 10}), {0.5, 1.5, -0.2}}},
        {"with its own scale",
         1,
         {Basis::from_euler_deg({5, 5, 5}).scaled_local({0.001, 0.001, 0.001}), {0, 1, 0}}},
        {"leaf beside", 3, {Basis::IDENTITY, {0, 0, 0}}},
    };
    for (const GlobalSetCase& c : cases)
    {
        SCOPED_TRACE(c.label);
        auto skeleton = make_skeleton();
        // Pose the ancestors first so the parent is not at rest.
        skeleton->set_bone_pose_rotation(0, Quaternion::from_euler_deg({0, 90, 0}));
        // For the cases on bones 0 and 1 these earlier writes land on the target or its parent, so
        // the test also shows that no earlier rotation or scale survives the global write.
        skeleton->set_bone_pose_scale(1, {1.5, 1.5, 1.5});
        // Children and their local poses are copied before the global write; read afterwards, they
        // could not show whether the write had altered them.
        const std::vector<int> children = skeleton->get_bone_children(c.bone);
        std::vector<Transform3D> child_locals;
        for (int child : children)
        {
            child_locals.push_back(skeleton->get_bone_pose(child));
        }

        skeleton->set_bone_global_pose(c.bone, c.pose);

        EXPECT_TRUE(near(skeleton->get_bone_global_pose(c.bone), c.pose, 1e-9));
        // The local pose is the parent's global inverse times the given pose, nothing layered over it.
        const int parent = skeleton->get_bone_parent(c.bone);
        // The root has no parent, so identity stands in and its local pose must equal the given
        // pose itself.
        const Transform3D parent_global =
            parent >= 0 ? skeleton->get_bone_global_pose(parent) : Transform3D::IDENTITY;
        EXPECT_TRUE(near(parent_global * skeleton->get_bone_pose(c.bone), c.pose, 1e-9));
        // Children keep their local poses and so move along.
        for (size_t i = 0; i < children.size(); ++i)
        {
            EXPECT_TRUE(near(skeleton->get_bone_pose(children[i]), child_locals[i], 1e-9));
            // With the local pose unchanged, the child's new global pose has to be the given pose
            // times that local pose. For Thigh and Neck the list is empty and the loop does
            // nothing.
            EXPECT_TRUE(near(skeleton->get_bone_global_pose(children[i]), c.pose * child_locals[i], 1e-9));
        }
        // A later local write takes full effect.
        skeleton->set_bone_pose_position(c.bone, {7, 7, 7});
        // If the global pose were kept as an override on top of the local one, this origin would
        // still show the old value instead of (7, 7, 7).
        EXPECT_TRUE(near(skeleton->get_bone_pose(c.bone).origin, {7, 7, 7}));
    }
}

TEST(Skeleton3DTest, GlobalPosesFollowEveryLocalChangeAndResetToRest)
{
    auto skeleton = make_skeleton();
    // Taken before the writes, as a baseline. The test requires the version to grow, not by how
    // much.
    const uint64_t version = skeleton->pose_version();
    // The three writes touch a different part of the pose on each bone of the chain Hips, Spine,
    // Neck. Thigh is never written, yet its global pose must turn with Hips.
    skeleton->set_bone_pose_rotation(0, Quaternion::from_euler_deg({0, 0, 90}));
    skeleton->set_bone_pose_position(1, {0, 0.5, 0});
    skeleton->set_bone_pose_scale(2, {2, 2, 2});
    EXPECT_GT(skeleton->pose_version(), version);
    for (int b = 0; b < skeleton->get_bone_count(); ++b)
    {
        SCOPED_TRACE(b);
        const int parent = skeleton->get_bone_parent(b);
        const Transform3D expected = parent >= 0
                                         ? skeleton->get_bone_global_pose(parent) * skeleton->get_bone_pose(b)
                                         : skeleton->get_bone_pose(b);
        EXPECT_TRUE(near(skeleton->get_bone_global_pose(b), expected, TOL));
    }
    EXPECT_TRUE(near(skeleton->get_bone_pose_scale(2), {2, 2, 2}));

    skeleton->reset_bone_pose(2);
    // Hips and Spine are still posed here, so just the local pose can match its rest. Global poses
    // match their rests only after all bones are reset, which the loop below checks.
    EXPECT_TRUE(near(skeleton->get_bone_pose(2), skeleton->get_bone_rest(2), TOL));
    skeleton->reset_bone_poses();
    for (int b = 0; b < skeleton->get_bone_count(); ++b)
    {
        EXPECT_TRUE(near(skeleton->get_bone_global_pose(b), skeleton->get_bone_global_rest(b), TOL));
    }
}

/// A branching skeleton of 40 bones: a spine of 8 with four arms of 8 bones each hanging from it.
std::unique_ptr<Skeleton3D> make_tree_skeleton()
{
    auto skeleton = std::make_unique<Skeleton3D>("Skeleton");
    int spine = skeleton->add_bone("S0", -1, {Basis::IDENTITY, {0, 1, 0}});
    for (int i = 1; i < 8; ++i)
    {
        spine = skeleton->add_bone("S" + std::to_string(i), spine,
                                   {Basis::from_euler_deg({3.0 * i, 0, 0}), {0, 0.1, 0.01}});
        if (i % 2 == 0)
        {
            // The arm advances on its own copy, so spine stays where it was: S3 hangs from S2, not
            // from the arm's tip A2_7. Arms start where i is even, at S2, S4 and S6, which gives 8
            // + 3 * 8 = 32 bones.
            int arm = spine;
            for (int k = 0; k < 8; ++k)
            {
                arm = skeleton->add_bone("A" + std::to_string(i) + "_" + std::to_string(k), arm,
                                         {Basis::from_euler_deg({0, 5.0 * k, 2.0}), {0.08, 0, 0}});
            }
        }
    }
    return skeleton;
}

TEST(Skeleton3DTest, InterleavedWritesAndReadsMatchOneFullPass)
{
    // A solver-like sequence: each step reads some bone's global pose and writes another from it. The same
    // writes replayed without reads in between, then read in one pass, must give the same poses.
    auto interleaved = make_tree_skeleton();
    auto batch = make_tree_skeleton();
    // The factors 7 and 13 below share no divisor with this count, so 200 steps read and write
    // every bone several times. Step 0 reads bone 0 and writes 5; step 1 reads 7 and writes 18.
    const int n = interleaved->get_bone_count();
    std::vector<std::pair<int, Transform3D>> writes;
    for (int step = 0; step < 200; ++step)
    {
        const int read = (step * 7) % n;
        const int write = (step * 13 + 5) % n;
        const Transform3D seen = interleaved->get_bone_global_pose(read);
        // The written pose depends on what was read, so a stale read would change the outcome.
        Transform3D pose{Basis::from_euler_deg({step * 1.5, step * 0.7, 3.0}),
                         Vector3(0.02, 0.1, 0.01) * (1 + step % 5) + seen.basis.x * 0.05};
        if (step % 3 == 0)
        {
            interleaved->set_bone_global_pose(write, pose);
            // Stores the local pose that the global write produced, not the global pose itself.
            // The replay can then use set_bone_pose throughout and needs no parent's global pose
            // along the way.
            pose = interleaved->get_bone_pose(write);
        }
        else
        {
            interleaved->set_bone_pose(write, pose);
        }
        writes.emplace_back(write, pose);
    }
    // The replay keeps the original order because bones are written repeatedly and the last write
    // decides.
    for (const auto& [bone, pose] : writes)
    {
        batch->set_bone_pose(bone, pose);
    }
    // Goes from the last index down because parents have lower indices than their children. The
    // first read is S7, at the end of the spine, so on the batch skeleton its whole chain has to
    // be worked out from unread ancestors.
    for (int b = n - 1; b >= 0; --b)
    {
        SCOPED_TRACE(interleaved->get_bone_name(b));
        EXPECT_TRUE(near(interleaved->get_bone_global_pose(b), batch->get_bone_global_pose(b), 1e-9));
    }
}

TEST(BoneAttachment3DTest, FollowsItsBoneAtTheEndOfTheFrame)
{
    test::TreeHarness harness;
    // The tree takes ownership through the unique_ptr; the raw pointer is valid as long as the
    // node stays in the tree.
    auto* skeleton = static_cast<Skeleton3D*>(harness.root()->add_child(make_skeleton()));
    // Keeps skeleton space and world space apart: belt->transform() is relative to the skeleton
    // and must not contain this offset, while band's global position must.
    skeleton->set_position({0, 0, 5});
    auto* belt = static_cast<BoneAttachment3D*>(
        skeleton->add_child(std::make_unique<BoneAttachment3D>("Belt", "Hips")));
    auto* band = belt->create_child<Node3D>("Band");
    band->set_position({0, 0.02, 0});
    // On entering it already stands on the bone.
    EXPECT_TRUE(near(belt->transform(), skeleton->get_bone_global_pose(0), TOL));

    const Transform3D posed{Basis::from_euler_deg({0, 45, 0}), {0.3, 0.9, 0}};
    skeleton->set_bone_global_pose(0, posed);
    // The attachment follows during the frame, so a step is needed between the pose write and the
    // check.
    harness.step_frames(1);
    EXPECT_TRUE(near(belt->transform(), posed, TOL));
    // Traced: the turn about y leaves (0, 0.02, 0) as it is, posed moves it to (0.3, 0.92, 0), and
    // the skeleton's offset takes it to (0.3, 0.92, 5).
    EXPECT_TRUE(near(band->global_position(),
                     Transform3D{Basis::IDENTITY, {0, 0, 5}}.xform(posed.xform({0, 0.02, 0})), 1e-9));

    // Renaming the bone moves it at once.
    belt->set_bone_name("Neck");
    // No frame is stepped between the rename and these checks, so both the index and the transform
    // must be updated by the setter.
    EXPECT_EQ(belt->bone_index(), 2);
    EXPECT_TRUE(near(belt->transform(), skeleton->get_bone_global_pose(2), TOL));
}

TEST(BoneAttachment3DTest, HaveMovedBeforeTheFramesRenderSyncAndAfterDeferredPoses)
{
    test::TreeHarness harness;
    Transform3D seen_by_sync;
    BoneAttachment3D* belt = nullptr;
    // A renderer's sync hook registered before any skeleton exists.
    harness.tree().add_frame_hook(FrameStage::RENDER, [&](double) {
        // The hook captures belt by reference because it is registered while belt is still null;
        // the assignment further down is what it sees when the frame runs.
        if (belt != nullptr)
        {
            // Copies the transform in the middle of the frame. Reading the belt after step_frames
            // could not tell whether it moved before or after the render stage.
            seen_by_sync = belt->transform();
        }
    });
    auto* skeleton = static_cast<Skeleton3D*>(harness.root()->add_child(make_skeleton()));
    belt = static_cast<BoneAttachment3D*>(
        skeleton->add_child(std::make_unique<BoneAttachment3D>("Belt", "Hips")));

    const Transform3D posed{Basis::from_euler_deg({0, 90, 0}), {0, 0.8, 0}};
    skeleton->set_bone_global_pose(0, posed);
    harness.step_frames(1);
    // Had the belt moved after the hook ran, the copy would still hold the rest of Hips at (0, 1,
    // 0) instead of (0, 0.8, 0).
    EXPECT_TRUE(near(seen_by_sync, posed, TOL));

    // A pose written by a deferred call is in place when the frame ends.
    const Transform3D late{Basis::IDENTITY, {0, 0.5, 0.1}};
    harness.tree().call_deferred(skeleton, [skeleton, late] { skeleton->set_bone_global_pose(0, late); });
    harness.step_frames(1);
    // Reads the belt after the frame rather than seen_by_sync, so this part checks where the frame
    // ends, not what the render hook saw.
    EXPECT_TRUE(near(belt->transform(), late, TOL));
}

TEST(BoneAttachment3DTest, WarnsOnceWithoutSkeletonOrBone)
{
    test::TreeHarness harness;
    test::LogCapture logs;
    // Sits under the root, with no skeleton as its parent, so there is no bone to look up and the
    // index is -1.
    auto* loose = static_cast<BoneAttachment3D*>(
        harness.root()->add_child(std::make_unique<BoneAttachment3D>("Loose", "Hips")));
    EXPECT_EQ(loose->bone_index(), -1);
    auto* skeleton = static_cast<Skeleton3D*>(harness.root()->add_child(make_skeleton()));
    auto* missing = static_cast<BoneAttachment3D*>(
        skeleton->add_child(std::make_unique<BoneAttachment3D>("Missing", "Tail")));
    // Set by hand and expected unchanged after the frames: an attachment whose bone is not found
    // must leave its own transform alone.
    missing->set_position({1, 2, 3});
    skeleton->set_bone_pose_position(0, {0, 2, 0});
    // Three frames with a changed pose, so a warning repeated per frame would raise the counts
    // below above 1.
    harness.step_frames(3);
    EXPECT_TRUE(near(missing->position(), {1, 2, 3}));
    // The German texts are matched literally; rewording the messages in BoneAttachment3D means
    // changing them here too.
    EXPECT_EQ(logs.count("BoneAttachment3D: '" + loose->name() + "' hängt nicht direkt an einem Skelett"),
              1u);
    EXPECT_EQ(logs.count("BoneAttachment3D: Knochen 'Tail' fehlt"), 1u);
}

TEST(Skeleton3DTest, PoseUpdatedHandlerMayFreeTheSkeleton)
{
    test::TreeHarness harness;
    auto* holder = harness.root()->create_child<Node3D>("Holder");
    auto* skeleton = static_cast<Skeleton3D*>(holder->add_child(make_skeleton()));
    skeleton->add_child(std::make_unique<BoneAttachment3D>("A", "Hips"));
    skeleton->add_child(std::make_unique<BoneAttachment3D>("B", "Neck"));
    int calls = 0;
    // Connected through holder, which outlives the skeleton. The handler copies both pointers;
    // after it has run, skeleton dangles and holder alone may still be used.
    skeleton->pose_updated.connect(holder, [&calls, holder, skeleton]() {
        ++calls;
        // The worst case: the skeleton and its attachments are deleted inside the emission.
        std::unique_ptr<Node> gone = holder->remove_child(skeleton);
    });
    skeleton->set_bone_pose_position(0, {0, 3, 0});
    // The second frame shows that nothing still tries to update the deleted skeleton or its two
    // attachments.
    harness.step_frames(2);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(holder->get_child_count(), 0);
}

/// Runs a test-supplied step as its modification.
class ScriptedModifier : public BonePoseModifier3D
{
public:
    // Left empty, the modifier runs and counts but changes nothing.
    std::function<void(Skeleton3D&)> step;
    int calls = 0;

protected:
    void _modify_pose(Skeleton3D& skeleton) override
    {
        // Counted before the step, since a step may delete this modifier along with its skeleton;
        // no member may be touched once it returns.
        ++calls;
        // Calling an empty std::function throws, and tests do create modifiers without a step.
        if (step)
        {
            step(skeleton);
        }
    }
};

TEST(BonePoseModifier3DTest, RunsAfterThePoseAndBeforeTheAttachmentsWhileSwitchedOn)
{
    test::TreeHarness harness;
    auto* skeleton = static_cast<Skeleton3D*>(harness.root()->add_child(make_skeleton()));
    auto* sim = skeleton->create_child<ScriptedModifier>("RagdollSim");
    auto* attach = static_cast<BoneAttachment3D*>(
        skeleton->add_child(std::make_unique<BoneAttachment3D>("Attach", "Neck")));
    const Transform3D driven{Basis::from_euler_deg({0, 0, 80}), {0, 0.4, 0.4}};
    sim->step = [&](Skeleton3D& s) {
        s.set_bone_global_pose(2, driven);
    };
    EXPECT_EQ(sim->get_skeleton(), skeleton);

    sim->set_active(false);
    harness.step_frames(2);
    EXPECT_EQ(sim->calls, 0);
    // Also shows that driven differs from the pose Neck has without the modifier, so the later
    // match cannot come about by chance.
    EXPECT_FALSE(near(attach->transform(), driven, 1e-6));

    sim->set_active(true);
    skeleton->set_bone_pose_rotation(2, Quaternion::IDENTITY);  // what an animation would write
    harness.step_frames(1);
    // One frame gives one call, although the modifier itself writes a pose while running.
    EXPECT_EQ(sim->calls, 1);
    EXPECT_TRUE(near(skeleton->get_bone_global_pose(2), driven, 1e-9));
    // If attachments moved before the modifiers, this one would stand on the pose written above
    // instead of driven.
    EXPECT_TRUE(near(attach->transform(), driven, 1e-9));
}

TEST(BonePoseModifier3DTest, ModificationMayFreeTheSkeleton)
{
    test::TreeHarness harness;
    auto* holder = harness.root()->create_child<Node3D>("Holder");
    auto* skeleton = static_cast<Skeleton3D*>(holder->add_child(make_skeleton()));
    auto* first = skeleton->create_child<ScriptedModifier>("First");
    // Second and the attachment come after First, so the frame still has work lined up on the
    // skeleton at the moment First deletes it.
    skeleton->create_child<ScriptedModifier>("Second");
    skeleton->add_child(std::make_unique<BoneAttachment3D>("Attach", "Hips"));
    first->step = [holder, skeleton](Skeleton3D&) {
        std::unique_ptr<Node> gone = holder->remove_child(skeleton);
    };
    // A zero child count proves the step ran; the further frame shows that nothing keeps using the
    // deleted nodes.
    harness.step_frames(2);
    EXPECT_EQ(holder->get_child_count(), 0);
}

}  // namespace
}  // namespace engine
