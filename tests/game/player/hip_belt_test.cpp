// Tests for the hip belt: the take radius and its refusals, which calls announce a stow, the timed refill,
// following the head, and hanging on the body's pelvis.
#include "game/player/hip_belt.h"

#include "engine/core/engine_context.h"
#include "engine/math/basis.h"
#include "engine/scene/bone_attachment_3d.h"
#include "engine/scene/resource_cache.h"
#include "engine/scene/skeleton_3d.h"
#include "engine/xr/simulated_xr_interface.h"
#include "engine/xr/xr_camera_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_server.h"
#include "game/player/player_body.h"
#include "game/player/rig_nodes.h"
#include "tests/support/log_capture.h"
#include "tests/support/package_dir.h"
#include "tests/support/temp_dir.h"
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

// A belt is built under a simulated headset and then driven through its public calls while frames
// are stepped by hand. SetUp makes the origin, the camera and the belt in that order and collects
// each weapon_stowed signal in one list, which the tests compare with what they expect. The slot
// tests take, stow and refill weapons by simulated time. The later tests move the head or add a
// PlayerBody and measure where the belt and its holsters end up.
class HipBeltTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The data and package folders are set before any node is created, so nodes that load
        // something while entering the tree already find the test's own folders.
        context->paths.set_user_data_dir(dir.path());
        harness.tree().set_context(context);
        harness.tree().extension<engine::ResourceCache>().set_package_dir(engine::test::test_package_dir());
        sim = static_cast<engine::SimulatedXRInterface*>(
            engine::XRServer::of(harness.tree())
                .add_interface(std::make_unique<engine::SimulatedXRInterface>()));
        sim->initialize();
        // The head stands at 1.7 m before the belt exists, because a belt takes its starting
        // height from the head when it begins to follow.
        sim->set_head_transform({Basis::IDENTITY, {0.0, 1.7, 0.0}});
        // This state belongs to the class, not to a node, and would otherwise carry over from an
        // earlier test in the same process.
        PlayerBody::reset_class_state();
        origin = harness.root()->create_child<engine::XROrigin3D>(NODE_XR_ORIGIN);
        camera = origin->create_child<engine::XRCamera3D>(NODE_HEAD_CAMERA);
        belt = origin->create_child<HipBelt>(HipBelt::NODE_NAME);
        belt->weapon_stowed.connect(belt, [this](const std::string& slot) { stowed.push_back(slot); });
        // These frames let the belt settle at the head; some tests measure its position without
        // stepping again.
        harness.step_frames(2);
    }

    // Looks the node up through the belt on each call, so it still works after the belt has moved
    // from the origin to the skeleton. It needs a live belt: the refill test sets the pointer to
    // null once the belt is queued for deletion.
    [[nodiscard]] engine::Node3D* display(std::string_view holster) const
    {
        return belt->find_child(holster)->find_child<engine::Node3D>(HipBelt::NODE_DISPLAY);
    }
    [[nodiscard]] Vector3 holster_pos(std::string_view holster) const
    {
        return belt->find_child<engine::Node3D>(holster)->global_position();
    }

    engine::test::TempDir dir;
    std::shared_ptr<engine::EngineContext> context = std::make_shared<engine::EngineContext>();
    engine::test::TreeHarness harness;
    engine::SimulatedXRInterface* sim = nullptr;
    engine::XROrigin3D* origin = nullptr;
    engine::XRCamera3D* camera = nullptr;
    // Nodes belong to the tree; these raw pointers are borrowed and are not deleted here.
    HipBelt* belt = nullptr;
    std::vector<std::string> stowed;
};

TEST_F(HipBeltTest, TakeAtExactlyTheRadiusAndItsRefusals)
{
    const Vector3 at = holster_pos(HipBelt::NODE_RIGHT_HOLSTER);
    EXPECT_EQ(harness.tree().first_node_in_group(HipBelt::GROUP), belt);
    EXPECT_TRUE(display(HipBelt::NODE_RIGHT_HOLSTER)->is_visible());
    EXPECT_FALSE(belt->try_take(at + Vector3{1.5, 0.0, 0.0}, "rifle"));
    EXPECT_FALSE(belt->try_take(at, "knife"));
    // An unknown slot is infinitely far away, so a comparison with any finite radius refuses it
    // without a special case.
    EXPECT_TRUE(std::isinf(belt->holster_distance(at, "knife")));
    EXPECT_FALSE(belt->is_taken("knife"));
    EXPECT_NEAR(belt->holster_distance(at + Vector3{0.0, 0.0, 0.18}, "rifle"), 0.18, 1e-12);
    // Exactly 0.18 from the holster still counts, so the bound is inclusive; the attempt from 1.5
    // away was refused above.
    EXPECT_TRUE(belt->try_take(at + Vector3{0.0, 0.0, 0.18}, "rifle"));
    EXPECT_TRUE(belt->is_taken("rifle"));
    EXPECT_FALSE(display(HipBelt::NODE_RIGHT_HOLSTER)->is_visible());
    // Taken: refused, nothing changes.
    EXPECT_FALSE(belt->try_take(at, "rifle"));
    EXPECT_TRUE(belt->is_taken("rifle"));
    EXPECT_FALSE(belt->is_taken("pistol"));
    // Neither the successful take nor the refusals may announce anything; the signal is for stows.
    EXPECT_TRUE(stowed.empty());
}

TEST_F(HipBeltTest, OnlyTryStowAnnouncesAStow)
{
    struct Case
    {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> signals;
    };
    // The rows share one belt and depend on their order: "force_take" leaves the rifle taken,
    // which is what lets the next row stow it without force. Moving or removing a row changes what
    // the following ones test.
    const std::vector<Case> cases = {
        {"try_stow on a free slot", [this] { EXPECT_FALSE(belt->try_stow("pistol")); }, {}},
        {"forced try_stow on a free slot",
         [this] { EXPECT_TRUE(belt->try_stow("pistol", true)); },
         {"pistol"}},
        {"force_take", [this] { belt->force_take("rifle"); }, {}},
        {"try_stow on a taken slot", [this] { EXPECT_TRUE(belt->try_stow("rifle")); }, {"rifle"}},
        {"force_take then force_stow",
         [this] {
             belt->force_take("pistol");
             belt->force_stow("pistol");
         },
         {}},
        {"refill",
         [this] {
             belt->force_take("rifle");
             belt->schedule_refill("rifle", 0.1);
             // The step is longer than the 0.1 s delay, so the refill has come due; the slot is
             // filled again but no signal is expected.
             harness.step(0.3);
             EXPECT_FALSE(belt->is_taken("rifle"));
         },
         {}},
        {"try_stow of an unknown slot", [this] { EXPECT_FALSE(belt->try_stow("knife", true)); }, {}},
    };
    for (const Case& c : cases)
    {
        // Cleared before each action, so a row is judged by its own signals and not by those of
        // the rows before.
        stowed.clear();
        c.act();
        EXPECT_EQ(stowed, c.signals) << c.what;
    }
    // The last rows leave both slots filled, and the shown weapons have to agree with that however
    // the slot was filled.
    EXPECT_TRUE(display(HipBelt::NODE_LEFT_HOLSTER)->is_visible());
    EXPECT_TRUE(display(HipBelt::NODE_RIGHT_HOLSTER)->is_visible());
}

TEST_F(HipBeltTest, RefillTimeSinglePendingEntryAndCancelForGood)
{
    // On a free slot it does nothing.
    belt->schedule_refill("rifle", 0.15);
    EXPECT_FALSE(belt->is_refill_pending("rifle"));

    // The slot must be taken before a refill is scheduled; the call on a free slot above left
    // nothing pending.
    belt->force_take("rifle");
    belt->schedule_refill("rifle", 0.15);
    belt->schedule_refill("rifle", 5.0);  // the first keeps its time
    EXPECT_TRUE(belt->is_refill_pending("rifle"));
    // Tells the two delays apart: had the second call replaced the first, 5.0 s would be running
    // and the rifle would still be missing after this half second.
    harness.step(0.5);
    EXPECT_FALSE(belt->is_taken("rifle"));
    EXPECT_TRUE(display(HipBelt::NODE_RIGHT_HOLSTER)->is_visible());
    EXPECT_FALSE(belt->is_refill_pending("rifle"));

    // A take before the end cancels it for good, also when a new refill follows before the old one's time.
    belt->force_take("rifle");
    // Counted from here: the first refill is due at 0.3 s. At 0.2 s the slot is stowed, taken
    // again and given a new refill, due at 0.7 s. At 0.4 s the rifle must still be missing, so the
    // old timer may not fill the slot on behalf of the new one. At 0.8 s it is back.
    belt->schedule_refill("rifle", 0.3);
    harness.step(0.2);
    EXPECT_TRUE(belt->try_take(holster_pos(HipBelt::NODE_RIGHT_HOLSTER), "rifle") == false);  // taken
    belt->force_stow("rifle");
    belt->force_take("rifle");
    belt->schedule_refill("rifle", 0.5);
    harness.step(0.2);  // the old timer's time has passed
    EXPECT_TRUE(belt->is_taken("rifle"));
    harness.step(0.4);  // the new one's full delay
    EXPECT_FALSE(belt->is_taken("rifle"));

    // A refill pending when the belt goes does nothing.
    belt->force_take("pistol");
    belt->schedule_refill("pistol", 0.1);
    // The belt is deleted with a timer still running, and the step goes past that timer's end.
    // There is nothing left to compare; the timer's callback must simply not touch the dead belt.
    // The pointer is cleared so that no later line uses it.
    belt->queue_free();
    belt = nullptr;
    harness.step(0.3);
}

TEST_F(HipBeltTest, FollowsTheHeadAtHipHeightAheadOfIt)
{
    EXPECT_EQ(belt->mode(), HipBelt::Mode::FOLLOW);
    const Vector3 p = belt->global_position();
    EXPECT_NEAR(p.y, 1.7 * HipBelt::HIP_RATIO, 1e-3);
    // The head looks along -Z, so a belt ahead of it has a negative z.
    EXPECT_NEAR(p.z, -HipBelt::BODY_BACK_OFFSET, 1e-3);
    EXPECT_GT(holster_pos(HipBelt::NODE_RIGHT_HOLSTER).y, 0.3);
    EXPECT_GT(holster_pos(HipBelt::NODE_RIGHT_HOLSTER).x, 0.0);
    EXPECT_LT(holster_pos(HipBelt::NODE_LEFT_HOLSTER).x, 0.0);

    // Turned 90° left (looking along -X): the belt follows, smoothed, and ends up ahead of the head.
    sim->set_head_transform({Basis::from_axis_angle(Vector3::UP, engine::PI / 2), {0.4, 1.2, 0.0}});
    // The belt approaches its target a part at a time, so 120 frames are run to bring it within
    // the 1e-3 tolerance; fewer could fail without the target being wrong.
    harness.step_frames(120);
    const Vector3 q = belt->global_position();
    // After the turn, ahead means -X, so the offset is now taken from x: the head's 0.4 minus the
    // offset. The head's height of 1.2 goes through hip_height separately.
    EXPECT_NEAR(q.x, 0.4 - HipBelt::BODY_BACK_OFFSET, 1e-3);
    EXPECT_NEAR(q.y, HipBelt::hip_height(1.2), 1e-3);
    // Column 2 of the basis is the local Z axis and forward is its negative, so a belt turned with
    // the head points to (-1, 0, 0).
    EXPECT_NEAR((-belt->global_basis().column(2) - Vector3{-1, 0, 0}).length(), 0.0, 1e-3);

    // Clamps of the height, and the first-height fallback.
    EXPECT_DOUBLE_EQ(HipBelt::hip_height(0.1), HipBelt::HIP_MIN);
    EXPECT_DOUBLE_EQ(HipBelt::hip_height(3.0), HipBelt::HIP_MAX);
    // No elapsed time gives a factor of zero, so a frame with a zero delta leaves the belt where
    // it is.
    EXPECT_DOUBLE_EQ(HipBelt::smooth_factor(10.0, 0.0), 0.0);
}

TEST_F(HipBeltTest, FirstHeadHeightNearTheFloorCountsAsStanding)
{
    // A first reading of 0.1 m is too low for a standing player. Starting there would put a new
    // belt near the floor, so it assumes 1.7 m and moves from there.
    sim->set_head_transform({Basis::IDENTITY, {0.0, 0.1, 0.0}});
    auto* late = origin->create_child<HipBelt>("Belt2");
    // Exactly one frame of known length, because the expected value below is worked out for a
    // single smoothing step.
    harness.step_once(1.0 / 60.0);
    // Started at 1.7 m and moved one step toward 0.1 m.
    const double k = HipBelt::smooth_factor(HipBelt::HEAD_HEIGHT_TAU, 1.0 / 60.0);
    // The head height is smoothed first and turned into a hip height afterwards: 1.7 + (0.1 - 1.7)
    // * k is 1.7 - 1.6 * k, and that result goes into hip_height. Smoothing the finished hip
    // height would differ wherever its clamps apply.
    EXPECT_NEAR(late->global_position().y, HipBelt::hip_height(1.7 + (0.1 - 1.7) * k), 1e-6);
}

TEST_F(HipBeltTest, HangsOnThePelvisOnceWithHolstersOnOppositeSides)
{
    engine::test::LogCapture log;
    // Stands for anything hung on the belt: it has to stay a child of the belt when the belt
    // changes its parent.
    auto* pouch = belt->create_child<engine::Node3D>("Pouch");
    pouch->set_position({0.0, 0.01, -0.26});
    // No body yet: nothing happens, no retry needed.
    belt->_try_attach_body();
    EXPECT_EQ(belt->mode(), HipBelt::Mode::FOLLOW);

    auto* body = origin->create_child<PlayerBody>(HipBelt::NODE_BODY_VISUALS);
    // The body gets two frames to bring up its skeleton. The belt may already have attached itself
    // in that time; the explicit call below is harmless then, and the log count of one holds
    // either way.
    harness.step_frames(2);
    ASSERT_NE(body->skeleton(), nullptr);
    belt->_try_attach_body();
    ASSERT_TRUE(belt->is_body_anchored());
    EXPECT_EQ(log.count(HipBelt::LOG_ATTACHED), 1U);
    // The belt's own band is hidden once it hangs on the body, which has a band of its own on the
    // same bone; two would overlap.
    EXPECT_FALSE(belt->find_child<engine::Node3D>(HipBelt::NODE_BAND)->is_visible());
    // The chain is skeleton, bone attachment, bone frame, belt. The belt's local transform is the
    // identity, so placing and turning it relative to the bone is left to the nodes above it.
    EXPECT_EQ(belt->parent()->name(), HipBelt::NODE_BONE_FRAME);
    EXPECT_EQ(belt->parent()->parent()->name(), HipBelt::NODE_BELT_ATTACH);
    EXPECT_EQ(belt->transform(), Transform3D{});
    EXPECT_EQ(pouch->parent(), belt);
    belt->_try_attach_body();  // no second attach
    EXPECT_EQ(log.count(HipBelt::LOG_ATTACHED), 1U);
    EXPECT_EQ(body->skeleton()->find_child(HipBelt::NODE_BELT_ATTACH), belt->parent()->parent());
    EXPECT_EQ(body->skeleton()->find_child<engine::BoneAttachment3D>(HipBelt::NODE_BELT_ATTACH)->bone_name(),
              HipBelt::BONE_HIPS);
    // Lets the attachment follow the bone's pose before world positions are measured.
    harness.step_frames(3);

    belt->force_stow("rifle");
    belt->force_stow("pistol");
    EXPECT_TRUE(display(HipBelt::NODE_RIGHT_HOLSTER)->is_visible());
    EXPECT_TRUE(display(HipBelt::NODE_LEFT_HOLSTER)->is_visible());
    const engine::Skeleton3D* skeleton = body->skeleton();
    // Bone poses are relative to the skeleton, so the origin goes through the skeleton's global
    // transform before it can be compared with world positions.
    const Vector3 hips = skeleton->global_transform().xform(
        skeleton->get_bone_global_pose(skeleton->find_bone("Hips")).origin);
    const Vector3 r = holster_pos(HipBelt::NODE_RIGHT_HOLSTER) - hips;
    const Vector3 l = holster_pos(HipBelt::NODE_LEFT_HOLSTER) - hips;
    // A negative dot product means that the two offsets from the hips point to opposite sides,
    // whichever way the body is turned.
    EXPECT_LT(r.dot(l), 0.0);
    EXPECT_GT(holster_pos(HipBelt::NODE_RIGHT_HOLSTER).y, 0.3);
    EXPECT_GT(holster_pos(HipBelt::NODE_LEFT_HOLSTER).y, 0.3);
    // The right holster on the body's right: the body faces -Z with the head looking along -Z.
    EXPECT_GT(r.x, 0.0);
    // The pouch sits about 0.26 from the belt (the root of 0.01² + 0.26²). A bone frame that
    // passed on a scale of 2 would put it at 0.52 and fail, so this guards against a scale
    // inherited from the skeleton.
    EXPECT_LT((pouch->global_position() - belt->global_position()).length(), 0.3);
    // The body's own band rides on the same bone.
    auto* band = body->skeleton()->find_child<engine::BoneAttachment3D>(PlayerBody::NODE_BELT);
    ASSERT_NE(band, nullptr);
    EXPECT_EQ(band->bone_name(), HipBelt::BONE_HIPS);
    EXPECT_LT((band->global_position() - hips).length(), 1e-6);
}

}  // namespace
}  // namespace game
