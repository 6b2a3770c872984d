// Tests for the weapon in the hand: the pose formulas, the support grip, hand-over, grace, the release
// guard, slot states and the dropped body.
#include "engine/math/math_funcs.h"
#include "game/weapons/dropped_weapon.h"
#include "game/weapons/weapon_children.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/weapons/weapon_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>

namespace game::test {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// One millimetre in metres, the unit of the positions here.
constexpr double MM = 0.001;

/// A child that shares the hands, busy or claiming on demand.
class FixtureShare : public engine::Node3D, public HandShare
{
public:
    // Both answers are plain switches and claims() ignores the hand and the position, so a case
    // can block the support grip without any real geometry.
    [[nodiscard]] bool is_busy() const override { return busy; }
    [[nodiscard]] bool claims(const engine::Node3D*, const Vector3&) const override { return claim; }
    bool busy = false;
    bool claim = false;
};

// --- Pose formulas ---

TEST(WeaponPoseTest, OneHandPosePutsTheGripOnTheHand)
{
    const Transform3D grip_local{Basis::IDENTITY, {0.0, 0.05, 0.1}};
    const Transform3D hand{Basis::from_axis_angle(Vector3::UP, engine::deg_to_rad(30.0)), {0.3, 1.2, -0.1}};
    // The formula gives a pose relative to the hand, because the held weapon is its child;
    // multiplying by the hand gives the world pose. With an unrotated grip marker, the weapon must
    // end up turned exactly like the hand and shifted so that the marker lands on it.
    const Transform3D weapon = hand * WeaponNode::one_hand_local(grip_local);
    EXPECT_LT((weapon.xform(grip_local.origin) - hand.origin).length(), MM);
    EXPECT_GT((-weapon.basis.z).dot(-hand.basis.z), 0.999999);
}

TEST(WeaponPoseTest, TwoHandPoseAimsFromRearToFrontAndSplitsTheGap)
{
    const Vector3 r{0.0, 0.05, 0.1};
    const Vector3 f{0.0, 0.04, -0.42};
    const Transform3D rear{Basis::IDENTITY, {0.25, 1.35, -0.25}};
    const Transform3D front{Basis::IDENTITY, {-0.05, 1.3, -0.65}};
    // The result is relative to the rear hand, so it is multiplied by `rear` before it is compared
    // with world positions.
    const Transform3D pose = rear * WeaponNode::two_hand_local(r, f, rear, front);
    const Vector3 hands = (front.origin - rear.origin).normalized();
    // The line between the markers slopes about 1.1° against the barrel (10 mm over 520 mm), which
    // the limit of 0.999, about 2.6°, leaves room for.
    EXPECT_GT((-pose.basis.z).normalized().dot(hands), 0.999);
    // The markers are about 0.520 m apart and the hands about 0.502 m, a gap of 17.6 mm. Split
    // evenly, each marker may miss its hand by 8.8 mm, plus 2 mm of tolerance.
    const double slack = std::abs((front.origin - rear.origin).length() - (f - r).length()) / 2.0 + 0.002;
    EXPECT_LE((pose.xform(r) - rear.origin).length(), slack);
    EXPECT_LE((pose.xform(f) - front.origin).length(), slack);
    EXPECT_TRUE(pose.basis.is_orthonormal());
    // x cross y must point along z. A mirrored basis is orthonormal too and would pass the check
    // above, but gives -1 here.
    EXPECT_GT(pose.basis.x.cross(pose.basis.y).dot(pose.basis.z), 0.999);
}

TEST(WeaponPoseTest, HandsTooCloseTakeTheRearHandsForward)
{
    // The hands are about 2.4 cm apart, too close for a steady direction. The line between them is
    // some 54° off the rear hand's forward direction, so aiming along it would clearly fail the
    // check.
    const Transform3D rear{Basis::from_axis_angle(Vector3::UP, 0.4), {0.0, 1.3, 0.0}};
    const Transform3D front{Basis::IDENTITY, {0.01, 1.31, -0.02}};
    const Transform3D pose =
        rear * WeaponNode::two_hand_local({0.0, 0.0, 0.1}, {0.0, 0.0, -0.4}, rear, front);
    EXPECT_GT((-pose.basis.z).dot(-rear.basis.z), 0.9999);
}

// --- In the hands ---

class WeaponGripTest : public HandsTest
{
};

TEST_F(WeaponGripTest, AttachHoldsTheRearGripInTheHandWithinAMillimetre)
{
    const Transform3D hand{Basis::from_axis_angle(Vector3::UP, engine::deg_to_rad(30.0)), {0.3, 1.2, -0.1}};
    pose(right, hand);
    grip(right, true);
    frames(1);
    WeaponNode* weapon = bare_weapon(scene);
    weapon->attach(right);
    frames(1);
    // Holding means being a child of the hand, so the weapon follows it through the scene tree.
    EXPECT_EQ(weapon->parent(), right);
    EXPECT_EQ(weapon->grip_mode, WeaponNode::Grip::ONE_HAND);
    EXPECT_EQ(weapon->slot_state, WeaponNode::SlotState::IN_HAND);
    EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_REAR) - right->global_position()).length(), MM);
    EXPECT_EQ(weapon->grip_state(), 1);
    EXPECT_EQ(weapon->grip_trigger_hand(), right);
}

TEST_F(WeaponGripTest, SupportGripConditions)
{
    // The first row is the working case, and the others differ from it in one field, so a failing
    // row names the condition that broke. The two offsets put the limit of the reach between 0.16
    // m and 0.2 m.
    struct Case
    {
        const char* name;
        bool two_hands;
        bool grips;
        double offset;  ///< of the support hand from GripFront, metres
        bool busy;
        bool claim;
        bool holds_other;
        WeaponNode::Grip expected;
    };
    const Case cases[] = {
        {"at GripFront", true, true, 0.0, false, false, false, WeaponNode::Grip::TWO_HANDS},
        {"within reach", true, true, 0.16, false, false, false, WeaponNode::Grip::TWO_HANDS},
        {"beyond reach", true, true, 0.2, false, false, false, WeaponNode::Grip::ONE_HAND},
        {"not gripping", true, false, 0.0, false, false, false, WeaponNode::Grip::ONE_HAND},
        {"child busy", true, true, 0.0, true, false, false, WeaponNode::Grip::ONE_HAND},
        {"child claims", true, true, 0.0, false, true, false, WeaponNode::Grip::ONE_HAND},
        {"holds another weapon", true, true, 0.0, false, false, true, WeaponNode::Grip::ONE_HAND},
        {"one-handed weapon", false, true, 0.0, false, false, false, WeaponNode::Grip::ONE_HAND},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        place(right, {0.0, 1.2, 0.0});
        grip(right, true);
        // The left hand starts open, so closing it further down is a new grip in each round,
        // whatever the previous case left behind.
        grip(left, false);
        frames(1);
        WeaponNode* weapon = bare_weapon(scene);
        weapon->two_hands_enabled = c.two_hands;
        // Stands where a manual action would be, and is in place before attach(), so the weapon
        // finds it when it looks for children that share the hands.
        auto* share = weapon->create_child<FixtureShare>(WeaponNode::NODE_MANUAL_ACTION);
        share->busy = c.busy;
        share->claim = c.claim;
        WeaponNode* other = nullptr;
        if (c.holds_other)
        {
            other = bare_weapon(scene);
            // The other weapon is put in the left hand first, so the check for a support grip
            // meets a hand that is already taken.
            other->attach(left);
        }
        weapon->attach(right);
        frames(1);
        // Read after the frame above, once the weapon has settled in the right hand; earlier the
        // marker would still be where the weapon was created.
        const Vector3 front = marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT);
        place(left, origin->global_transform().affine_inverse().xform(front) + Vector3{c.offset, 0.0, 0.0});
        grip(left, c.grips);
        frames(1);
        EXPECT_EQ(weapon->grip_mode, c.expected);
        if (c.expected == WeaponNode::Grip::TWO_HANDS)
        {
            // Joining as support must not change who holds the trigger.
            EXPECT_EQ(weapon->_support_hand.get(), left);
            EXPECT_EQ(weapon->_trigger_hand.get(), right);
        }
        weapon->queue_free();
        if (other != nullptr)
        {
            other->queue_free();
        }
        frames(1);
    }
}

TEST_F(WeaponGripTest, TwoHandsAsFarApartAsTheMarkersHoldBothMarkers)
{
    place(right, {0.0, 1.2, 0.0});
    grip(right, true);
    frames(1);
    WeaponNode* weapon = bare_weapon(scene);
    weapon->attach(right);
    frames(1);
    // The left hand goes exactly onto the front marker, so the hands are as far apart as the
    // markers and there is no gap to split. Both markers must then fit closely, unlike in the pose
    // test with unequal distances.
    place(left, origin->global_transform().affine_inverse().xform(
                    marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT)));
    grip(left, true);
    frames(2);
    ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
    EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_REAR) - right->global_position()).length(), 0.005);
    EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT) - left->global_position()).length(), 0.005);
}

/// Hand-over both ways, starting with either hand: no `dropped` until both let go, then exactly one.
TEST_F(WeaponGripTest, HandOverBothWaysThenDroppedOnce)
{
    for (bool left_first : {true, false})
    {
        SCOPED_TRACE(left_first ? "left first" : "right first");
        engine::XRController3D* first = left_first ? left : right;
        engine::XRController3D* second = left_first ? right : left;
        place(first, {0.0, 1.2, 0.0});
        grip(first, true);
        grip(second, false);
        frames(1);
        WeaponNode* weapon = bare_weapon(scene);
        engine::test::SignalRecorder<> drops(weapon->dropped);
        weapon->attach(first);
        frames(1);
        // Direction and marker positions are taken while the first hand holds the weapon alone.
        // They serve later as the place to which that hand returns and as the direction the barrel
        // must still have after both changes.
        const Vector3 barrel = -weapon->global_basis().z;
        const Vector3 front_at = marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT);
        const Vector3 rear_at = marker_at(weapon, WeaponNode::MARKER_GRIP_REAR);
        const Transform3D to_origin = origin->global_transform().affine_inverse();
        place(second, to_origin.xform(front_at));
        grip(second, true);
        frames(1);
        ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
        // A release during the grace after attach() is held back, so the hand-over could not be
        // seen within one frame without this wait.
        frames(15);  // the grace runs out
        grip(first, false);
        frames(1);
        EXPECT_EQ(drops.count(), 0U);
        // The support hand becomes the trigger hand but keeps the front marker as its anchor;
        // anchoring it to the rear grip would make the weapon jump by the distance between the
        // markers.
        EXPECT_EQ(weapon->_trigger_hand.get(), second);
        EXPECT_EQ(weapon->_support_hand.get(), nullptr);
        EXPECT_EQ(weapon->grip_mode, WeaponNode::Grip::ONE_HAND);
        EXPECT_EQ(weapon->parent(), second);
        EXPECT_EQ(weapon->_trigger_anchor_name, WeaponNode::MARKER_GRIP_FRONT);
        EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT) - second->global_position()).length(),
                  0.01);

        // The first hand comes back to the rear marker, now as the support hand. Role and place no
        // longer match, so the two-hand pose must go by the markers the hands hold; otherwise the
        // barrel would point backwards.
        place(first, to_origin.xform(rear_at));
        grip(first, true);
        frames(1);
        ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
        EXPECT_EQ(weapon->_support_hand.get(), first);
        EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_REAR) - first->global_position()).length(),
                  0.005);
        EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT) - second->global_position()).length(),
                  0.005);
        EXPECT_GT((-weapon->global_basis().z).dot(barrel), 0.999);

        grip(second, false);
        frames(1);
        EXPECT_EQ(drops.count(), 0U);
        EXPECT_EQ(weapon->_trigger_hand.get(), first);
        EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_REAR) - first->global_position()).length(),
                  0.01);

        // One frame after the second hand-over this release already drops the weapon, so the grace
        // counts from attach() and a hand-over does not start it again.
        grip(first, false);
        frames(1);
        EXPECT_EQ(drops.count(), 1U);
        EXPECT_EQ(weapon->grip_mode, WeaponNode::Grip::NONE);
        weapon->enter_slot(nullptr);
        // Freed right away, because a released weapon nobody takes becomes a dropped body a few
        // frames later and would reach into the next round.
        weapon->queue_free();
        frames(1);
    }
}

TEST_F(WeaponGripTest, GraceHoldsAReleaseUntilItRunsOut)
{
    place(right, {0.0, 1.2, 0.0});
    grip(right, true);
    frames(1);
    WeaponNode* weapon = bare_weapon(scene);
    engine::test::SignalRecorder<> drops(weapon->dropped);
    weapon->attach(right);
    // Let go with no frame since attach(), so the release falls wholly inside the grace.
    grip(right, false);
    frames(6);  // 0.1 s
    EXPECT_EQ(drops.count(), 0U);
    EXPECT_EQ(weapon->grip_mode, WeaponNode::Grip::ONE_HAND);
    // 13 frames in all, about 0.22 s, against 0.1 s at the check above. The release is not
    // forgotten: once the grace ends with the hand still open, the drop follows by itself.
    frames(7);
    EXPECT_EQ(drops.count(), 1U);
    EXPECT_EQ(weapon->grip_mode, WeaponNode::Grip::NONE);
    // A drop only announces that nobody grips the weapon. It stays under the hand and keeps its
    // slot state, so whoever listens to `dropped` has to move it.
    EXPECT_EQ(weapon->parent(), right);
    EXPECT_EQ(weapon->slot_state, WeaponNode::SlotState::IN_HAND);
}

TEST_F(WeaponGripTest, SupportGripInTheReleaseFrameHandsOver)
{
    place(right, {0.0, 1.2, 0.0});
    grip(right, true);
    frames(1);
    WeaponNode* weapon = bare_weapon(scene);
    engine::test::SignalRecorder<> drops(weapon->dropped);
    weapon->attach(right);
    frames(15);
    place(left, origin->global_transform().affine_inverse().xform(
                    marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT)));
    // Both changes arrive in the same frame, and the left hand was not yet the support hand. The
    // weapon therefore has to look for a new support grip before it decides that it was dropped.
    grip(left, true);
    grip(right, false);
    frames(1);
    EXPECT_EQ(drops.count(), 0U);
    EXPECT_EQ(weapon->_trigger_hand.get(), left);
    EXPECT_EQ(weapon->parent(), left);
}

TEST_F(WeaponGripTest, WithoutGripFrontLettingGoAlwaysDrops)
{
    place(right, {0.0, 1.2, 0.0});
    grip(right, true);
    frames(1);
    WeaponNode* weapon = bare_weapon(scene, false);
    engine::test::SignalRecorder<> drops(weapon->dropped);
    weapon->attach(right);
    frames(15);
    // The left hand grips half a metre ahead in the barrel's direction, but without the front
    // marker there is nothing to take hold of, so the release finds no successor.
    place(left, {0.0, 1.2, -0.5});
    grip(left, true);
    grip(right, false);
    frames(1);
    EXPECT_EQ(drops.count(), 1U);
}

TEST_F(WeaponGripTest, ReleaseGuardPutsAnUnclaimedWeaponOnTheGroundOnce)
{
    place(right, {0.0, 1.2, 0.0});
    grip(right, true);
    frames(1);
    WeaponNode* weapon = bare_weapon(scene);
    weapon->attach(right);
    frames(15);
    // Capturing starts after the setup, so the count below covers the release alone.
    engine::test::LogCapture log;
    grip(right, false);
    frames(1);  // dropped
    ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::NONE);
    // The guard leaves time for an owner: one frame after the drop the weapon is still in the
    // hand, and by the third it lies on the ground.
    frames(1);
    EXPECT_EQ(weapon->slot_state, WeaponNode::SlotState::IN_HAND);
    frames(2);
    EXPECT_EQ(weapon->slot_state, WeaponNode::SlotState::ON_GROUND);
    ASSERT_TRUE(weapon->dropped_body);
    EXPECT_EQ(weapon->parent(), weapon->dropped_body.get());
    // The harness has no current scene, so the weapon went under the root.
    EXPECT_EQ(weapon->dropped_body->parent(), harness.root());
    // Ten more frames show that the guard is finished: no second message and no second body.
    frames(10);
    EXPECT_EQ(log.count("nach dem Loslassen ohne Besitzer an der Hand — fällt zu Boden"), 1U);
    EXPECT_EQ(harness.tree().get_nodes_in_group(DroppedWeapon::GROUP).size(), 1U);
}

TEST_F(WeaponGripTest, ReleaseGuardLeavesAWeaponItsOwnerTookCareOf)
{
    place(right, {0.0, 1.2, 0.0});
    grip(right, true);
    frames(1);
    WeaponNode* weapon = bare_weapon(scene);
    // The handlers below hold this slot by reference, so it has to live until the deferred call
    // has run inside frames(5).
    const WeaponSlot holster("hip_r", std::string(WeaponSlot::KIND_HIP_R));
    weapon->dropped.connect(weapon, [&] {
        // The owner takes the weapon in a deferred call and not inside the signal, so the guard
        // must wait longer than that before it judges the weapon abandoned.
        harness.tree().call_deferred(weapon, [&] {
            weapon->reparent(scene);
            weapon->enter_slot(&holster);
        });
    });
    weapon->attach(right);
    frames(15);
    engine::test::LogCapture log;
    grip(right, false);
    frames(5);
    EXPECT_EQ(weapon->slot_state, WeaponNode::SlotState::IN_SLOT);
    EXPECT_FALSE(weapon->dropped_body);
    EXPECT_EQ(log.count("fällt zu Boden"), 0U);
}

TEST_F(WeaponGripTest, ReleaseGuardOfAFreedWeaponDoesNothing)
{
    place(right, {0.0, 1.2, 0.0});
    grip(right, true);
    frames(1);
    WeaponNode* weapon = bare_weapon(scene);
    // The weapon is queued for deletion in its own signal, while the guard is still to come. The
    // guard must notice that its weapon is gone and neither log nor build a body.
    weapon->dropped.connect(weapon, [weapon] { weapon->queue_free(); });
    weapon->attach(right);
    frames(15);
    engine::test::LogCapture log;
    grip(right, false);
    // One more than the four frames the guard took to act in
    // ReleaseGuardPutsAnUnclaimedWeaponOnTheGroundOnce.
    frames(5);
    EXPECT_EQ(log.count("fällt zu Boden"), 0U);
    EXPECT_TRUE(harness.tree().get_nodes_in_group(DroppedWeapon::GROUP).empty());
}

// --- Slot states and the body ---

TEST_F(WeaponGripTest, SlotStateTable)
{
    const WeaponSlot hip("hip_l", std::string(WeaponSlot::KIND_HIP_L));
    const WeaponSlot wall("wall_ar1", std::string(WeaponSlot::KIND_WALL));
    using S = WeaponNode::SlotState;
    // Each row sets up `from`, runs `call` and compares the outcome. The table fixes that a null
    // slot changes nothing, that leave_slot() needs a holster or wall, and that mark_on_ground()
    // works from the hand but leaves a stored weapon where it is.
    struct Case
    {
        const char* name;
        S from;
        std::function<void(WeaponNode*)> call;
        S to;
        std::string slot_id;
        bool body;
    };
    const Case cases[] = {
        {"enter a holster", S::IN_HAND, [&](WeaponNode* w) { EXPECT_TRUE(w->enter_slot(&hip)); }, S::IN_SLOT,
         "hip_l", false},
        {"enter the wall", S::IN_HAND, [&](WeaponNode* w) { EXPECT_TRUE(w->enter_slot(&wall)); }, S::ON_WALL,
         "wall_ar1", false},
        {"enter nothing", S::IN_SLOT, [&](WeaponNode* w) { EXPECT_FALSE(w->enter_slot(nullptr)); },
         S::IN_SLOT, "hip_l", false},
        {"leave a holster", S::IN_SLOT, [](WeaponNode* w) { w->leave_slot(); }, S::ON_GROUND, "", false},
        {"leave the wall", S::ON_WALL, [](WeaponNode* w) { w->leave_slot(); }, S::ON_GROUND, "", false},
        {"leave in the hand", S::IN_HAND, [](WeaponNode* w) { w->leave_slot(); }, S::IN_HAND, "", false},
        {"ground from the hand", S::IN_HAND, [](WeaponNode* w) { w->mark_on_ground(); }, S::ON_GROUND, "",
         true},
        {"ground from a holster", S::IN_SLOT, [](WeaponNode* w) { w->mark_on_ground(); }, S::IN_SLOT, "hip_l",
         false},
        {"ground from the wall", S::ON_WALL, [](WeaponNode* w) { w->mark_on_ground(); }, S::ON_WALL,
         "wall_ar1", false},
        {"attach from the ground", S::ON_GROUND, [&](WeaponNode* w) { w->attach(right); }, S::IN_HAND, "",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WeaponNode* weapon = bare_weapon(scene);
        // A new weapon starts as IN_HAND without attach(), so that state needs no branch; the
        // assertion after the branches confirms it.
        if (c.from == S::IN_SLOT)
        {
            weapon->enter_slot(&hip);
        }
        else if (c.from == S::ON_WALL)
        {
            weapon->enter_slot(&wall);
        }
        else if (c.from == S::ON_GROUND)
        {
            // Goes through a holster because leave_slot() reaches ON_GROUND without a body.
            // mark_on_ground() would build one, and the row that attaches from the ground expects
            // none.
            weapon->enter_slot(&hip);
            weapon->leave_slot();
        }
        ASSERT_EQ(weapon->slot_state, c.from);
        // Connected after the setup, so it counts the change made by the call alone.
        engine::test::SignalRecorder<int> changes(weapon->state_changed);
        c.call(weapon);
        EXPECT_EQ(weapon->slot_state, c.to);
        EXPECT_EQ(weapon->current_slot_id, c.slot_id);
        // A call that leaves the state as it was must also stay silent.
        EXPECT_EQ(changes.count(), c.from == c.to ? 0U : 1U);
        EXPECT_EQ(static_cast<bool>(weapon->dropped_body), c.body);
        if (weapon->dropped_body)
        {
            // The weapon is a child of its body, so freeing the body frees both; queueing the
            // weapon instead would leave an empty body for the next case.
            weapon->dropped_body->queue_free();
        }
        else
        {
            weapon->queue_free();
        }
        frames(1);
    }
}

TEST_F(WeaponGripTest, MarkOnGroundTwiceBuildsOneBodyAndABareWeaponGetsTheSmallestBox)
{
    WeaponNode* weapon = bare_weapon(scene);
    weapon->set_position({1.0, 2.0, 3.0});
    weapon->mark_on_ground();
    DroppedWeapon* body = weapon->dropped_body.get();
    ASSERT_NE(body, nullptr);
    // attach() sets the state back to IN_HAND, and reparent() then moves the weapon into the old
    // body without touching that state. The second mark_on_ground() thus passes the state check
    // and must find the existing body instead of building another.
    weapon->attach(right);
    weapon->reparent(body);
    weapon->mark_on_ground();
    EXPECT_EQ(weapon->dropped_body.get(), body);
    EXPECT_EQ(harness.tree().get_nodes_in_group(DroppedWeapon::GROUP).size(), 1U);
    EXPECT_EQ(body->name(), "DroppedWeapon_m40");
    EXPECT_EQ(body->collision_layer(), DroppedWeapon::DROPPED_LAYER);
    EXPECT_EQ(body->collision_mask(), 545U);
    EXPECT_EQ(body->box_size, (Vector3{0.05, 0.05, 0.05}));
    // The body remembers where it was made, which is the weapon's position at the first call,
    // before the trip through the hand.
    EXPECT_LT((body->_spawn_xf.origin - Vector3{1.0, 2.0, 3.0}).length(), 1e-9);
}

// --- Handlers of the weapon's own moves ---

enum class Move
{
    ATTACH,         ///< into the gripping hand
    HAND_OVER,      ///< into the support hand as the trigger hand lets go
    GUARD_RELEASE,  ///< to the root when nobody took a weapon let go
    DROP,           ///< into its dropped body
};
enum class MoveVictim
{
    WEAPON,
    NEW_PARENT,  ///< the hand or the body it moves into
};
struct MoveCase
{
    const char* name;
    Move move;
    MoveVictim victim;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MoveCase. Failures then show the case name instead of raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class WeaponMoveFreesTest : public HandsTest, public ::testing::WithParamInterface<MoveCase>
{
};

TEST_P(WeaponMoveFreesTest, AnEnterHandlerMayFreeTheWeaponOrWhereItGoes)
{
    // The weapon's `tree_entered` under its new parent frees the weapon or that parent (discarding what
    // remove_child hands out); the weapon's step must not touch either afterwards (ASan).
    const MoveCase& c = GetParam();
    place(right, {0.0, 1.2, 0.0});
    grip(right, true);
    frames(1);
    WeaponNode* weapon = bare_weapon(scene);
    // For ATTACH the weapon stays outside the hand, because the first attach() is the very move
    // under test and the handler must be connected before it.
    if (c.move != Move::ATTACH)
    {
        weapon->attach(right);
        frames(15);  // past the grace
    }
    engine::Node* into = c.move == Move::ATTACH          ? static_cast<engine::Node*>(right)
                         : c.move == Move::HAND_OVER     ? static_cast<engine::Node*>(left)
                         : c.move == Move::GUARD_RELEASE ? harness.root()
                                                         : nullptr;  // the body, made by the move
    const bool free_weapon = c.victim == MoveVictim::WEAPON;
    // Shared, because the handler can be destroyed together with the weapon while the test still
    // needs the result. The reference keeps the victim's id after its death, which tells "freed"
    // from "not run".
    auto freed = std::make_shared<engine::NodeRef>();
    weapon->tree_entered.connect(nullptr, [weapon, into, free_weapon, freed] {
        engine::Node* parent = weapon->parent();
        // The handler must act on the move under test and on no other entry. The dropped body does
        // not exist yet, so for DROP the parent is recognised by its type.
        const bool there = into != nullptr ? parent == into : dynamic_cast<DroppedWeapon*>(parent) != nullptr;
        if (!there || freed->id() != engine::NULL_OBJECT_ID)
        {
            return;
        }
        // Freeing the new parent takes the weapon with it, since it has just become its child; in
        // both variants the weapon is gone when the handler returns.
        engine::Node* victim = free_weapon ? weapon : parent;
        *freed = engine::NodeRef(victim);
        // The returned pointer destroys the victim at the end of this handler, while the move that
        // emitted the signal is still running. queue_free() would put it off and miss the case.
        std::unique_ptr<engine::Node> gone = victim->parent()->remove_child(victim);
    });
    // Tells afterwards whether the weapon is still alive; the raw pointer must not be used once
    // the move has run.
    const engine::ObjectRef<WeaponNode> weapon_ref(weapon);
    switch (c.move)
    {
    case Move::ATTACH:
        weapon->attach(right);
        break;
    case Move::HAND_OVER:
        place(left, origin->global_transform().affine_inverse().xform(
                        marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT)));
        grip(left, true);
        frames(1);
        ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
        grip(right, false);
        frames(1);
        break;
    case Move::GUARD_RELEASE:
        grip(right, false);
        // One frame for the drop and three for the guard to act.
        frames(4);
        break;
    case Move::DROP:
        // Builds the body and moves the weapon into it within this call, so the handler runs
        // before it returns and no frame is needed.
        weapon->mark_on_ground();
        break;
    }
    EXPECT_FALSE(weapon_ref);
    // Checked apart from the weapon's death: if the handler had not run, the null reference would
    // make the next check pass for nothing.
    ASSERT_NE(freed->id(), engine::NULL_OBJECT_ID) << "the handler never ran";
    EXPECT_FALSE(*freed);
    frames(5);
    // Holds for DROP with the weapon as victim too: the body made for it must not stay behind
    // empty.
    EXPECT_TRUE(harness.tree().get_nodes_in_group(DroppedWeapon::GROUP).empty());
}

// Seven of the eight pairings. GUARD_RELEASE with NEW_PARENT is left out, since that parent is the
// root of the tree and the handler would have to remove it from a parent of its own. The names
// serve as test names, so they must be unique and use letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Moves, WeaponMoveFreesTest,
    ::testing::Values(MoveCase{"AttachFreesTheWeapon", Move::ATTACH, MoveVictim::WEAPON},
                      MoveCase{"AttachFreesTheHand", Move::ATTACH, MoveVictim::NEW_PARENT},
                      MoveCase{"HandOverFreesTheWeapon", Move::HAND_OVER, MoveVictim::WEAPON},
                      MoveCase{"HandOverFreesTheNewHand", Move::HAND_OVER, MoveVictim::NEW_PARENT},
                      MoveCase{"GuardReleaseFreesTheWeapon", Move::GUARD_RELEASE, MoveVictim::WEAPON},
                      MoveCase{"DropFreesTheWeapon", Move::DROP, MoveVictim::WEAPON},
                      MoveCase{"DropFreesTheBody", Move::DROP, MoveVictim::NEW_PARENT}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace game::test
