// The weapon side of the line-up in the hands: every automatic id in the two-hand pose with its muzzle
// margins, every pistol in either hand, and the dropped body handing a picked-up weapon back.
#include "game/weapons/dropped_weapon.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace game::test {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// Puts real weapon nodes into simulated hands and measures where their markers end up. take()
// gives a weapon to a hand; the tests then move or release the hands, step frames, and compare the
// grip and muzzle markers with the hand positions. Poses and grips are set first and frames
// stepped afterwards, since the weapon follows the hands over frames. Weapons are freed at the end
// of each loop pass so that the next one starts with empty hands.
class WeaponFamilyTest : public HandsTest
{
protected:
    // The hand is placed and closed, and a frame is run, before the weapon exists, so it attaches
    // to a hand that is already gripping. The second frame lets the weapon settle in the hand. The
    // scene owns the weapon, and the caller gets a plain pointer to free with queue_free().
    WeaponNode* take(std::string_view id, engine::XRController3D* hand, const Vector3& at)
    {
        place(hand, at);
        grip(hand, true);
        frames(1);
        auto* weapon = static_cast<WeaponNode*>(scene->add_child(WeaponNode::create(id)));
        weapon->attach(hand);
        frames(1);
        return weapon;
    }
    // Undoes the position and turn of the tracking origin. Marker positions are in world space,
    // while place() is given positions relative to the origin.
    [[nodiscard]] Vector3 to_origin(const Vector3& world) const
    {
        return origin->global_transform().affine_inverse().xform(world);
    }
};

TEST_F(WeaponFamilyTest, EveryAutomaticIdInTheTwoHandPose)
{
    // 10 rifles, 12 submachine guns and 6 machine guns make 28 ids, all sent through the same
    // pose.
    std::vector<std::string> ids;
    for (int i = 1; i <= 10; ++i)
    {
        ids.push_back("ar" + std::to_string(i));
    }
    for (int i = 1; i <= 12; ++i)
    {
        ids.push_back("smg" + std::to_string(i));
    }
    for (int i = 1; i <= 6; ++i)
    {
        ids.push_back("mg" + std::to_string(i));
    }
    // The least distance in metres by which the muzzle must lie ahead of the trigger hand. Ids
    // that are not listed get no such check.
    const std::map<std::string, double> muzzle_ahead = {{"mg1", 0.3},   {"mg4", 0.3},   {"mg6", 0.3},
                                                        {"smg1", 0.15}, {"smg7", 0.15}, {"smg12", 0.15}};
    const Vector3 trigger_at{0.0, 1.2, 0.0};
    // The support hand is 30 cm ahead, 8 cm to the left and 5 cm below. That direction has a
    // forward share of 0.30 / 0.314, about 0.95, which is why the forward check below asks for 0.9
    // and not for more.
    const Vector3 support_at = trigger_at + Vector3{-0.08, -0.05, -0.30};
    for (const std::string& id : ids)
    {
        SCOPED_TRACE(id);
        WeaponNode* weapon = take(id, right, trigger_at);
        ASSERT_NE(weapon->find_child(WeaponNode::NODE_MODEL), nullptr);
        ASSERT_NE(weapon->find_child(WeaponNode::MARKER_GRIP_FRONT), nullptr);
        EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_REAR) - right->global_position()).length(),
                  0.001);
        // Take the front grip where it is, then move the support hand to the pose.
        place(left, to_origin(marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT)));
        grip(left, true);
        frames(1);
        ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
        // Closing the second hand must not pull a rifle far from the first one, even before the
        // support hand moves to its final place.
        if (id.starts_with("ar"))
        {
            EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_REAR) - right->global_position()).length(),
                      0.25);
        }
        place(left, support_at);
        // The hand moves while it keeps its grip, so the weapon has to swing round to the new line
        // between the hands before it is measured.
        frames(2);
        EXPECT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
        const Vector3 barrel = -weapon->global_basis().z.normalized();
        const Vector3 hands = (left->global_position() - right->global_position()).normalized();
        // A dot product above 0.99 keeps the barrel within about 8 degrees of the line from the
        // right hand to the left.
        EXPECT_GT(barrel.dot(hands), 0.99);
        EXPECT_GT(barrel.dot({0.0, 0.0, -1.0}), 0.9);
        EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_REAR) - right->global_position()).length(), 0.2);
        EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_FRONT) - left->global_position()).length(), 0.2);
        if (const auto it = muzzle_ahead.find(id); it != muzzle_ahead.end())
        {
            // Forward is -Z, so subtracting the muzzle's z from the hand's gives a positive
            // distance when the muzzle is in front.
            const double ahead = right->global_position().z - weapon->muzzle_transform().origin.z;
            EXPECT_GT(ahead, it->second);
        }
        grip(left, false);
        frames(1);
        EXPECT_EQ(weapon->grip_mode, WeaponNode::Grip::ONE_HAND);
        // queue_free() only marks the node, and the frame after it carries out the removal, before
        // take() brings the next weapon to the same hand.
        weapon->queue_free();
        frames(1);
    }
}

TEST_F(WeaponFamilyTest, EveryPistolInEitherHand)
{
    for (int i = 1; i <= 6; ++i)
    {
        const std::string id = "pistol" + std::to_string(i);
        for (engine::XRController3D* hand : {left, right})
        {
            SCOPED_TRACE(id + " " + hand->name());
            // The hand is turned by 0.3 rad and set off to the side, so a grip that ignored the
            // hand's pose would miss the tight limit of 0.1 mm.
            const Transform3D pose_xf{Basis::from_axis_angle(Vector3::UP, 0.3), {0.2, 1.1, -0.2}};
            pose(hand, pose_xf);
            grip(hand, true);
            frames(1);
            auto* weapon = static_cast<WeaponNode*>(scene->add_child(WeaponNode::create(id)));
            weapon->attach(hand);
            frames(1);
            EXPECT_LT((marker_at(weapon, WeaponNode::MARKER_GRIP_REAR) - hand->global_position()).length(),
                      0.0001);
            // Positions local to the weapon are used here, so the pose of the hand does not affect
            // the shape checks that follow.
            const Vector3 grip_local =
                weapon->find_child<engine::Node3D>(WeaponNode::MARKER_GRIP_REAR)->position();
            const Vector3 muzzle_local =
                weapon->find_child<engine::Node3D>(WeaponNode::MARKER_MUZZLE)->position();
            // The muzzle must sit more than 5 cm in front of the grip, and by the next check less
            // than 3 cm to either side of it. A model facing backwards or sideways would fail.
            EXPECT_GT(grip_local.z - muzzle_local.z, 0.05);
            EXPECT_LT(std::abs(grip_local.x - muzzle_local.x), 0.03);
            EXPECT_EQ(weapon->cartridge_kind(), CartridgeLibrary::Kind::PISTOL);
            weapon->queue_free();
            frames(1);
        }
    }
}

TEST_F(WeaponFamilyTest, PickedUpWeaponForgetsItsBody)
{
    WeaponNode* weapon = take("ar1", right, {0.0, 1.2, 0.0});
    // The weapon leaves the hand and moves under the scene before it is marked as lying on the
    // ground, which is the step that gives it its body.
    weapon->detach();
    weapon->reparent(scene);
    weapon->mark_on_ground();
    DroppedWeapon* body = weapon->dropped_body.get();
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->name(), "DroppedWeapon_ar1");
    // Three kilograms per metre, kept between 0.8 and 4. A length of 0.9 m gives 2.7 kg, while 0.2
    // m would give 0.6 and is raised to 0.8.
    EXPECT_DOUBLE_EQ(body->mass(), std::clamp(weapon->weapon_def()->target_length_m * 3.0, 0.8, 4.0));
    // A side is capped by the target length, every side at least 0.05 m.
    const double cap = std::max(weapon->weapon_def()->target_length_m * 1.2, 0.3);
    for (double side : {body->box_size.x, body->box_size.y, body->box_size.z})
    {
        EXPECT_GE(side, 0.05);
        EXPECT_LE(side, cap);
    }
    weapon->attach(left);
    // The signal is sent by hand, after the weapon is already in the left hand. The weapon must
    // let go of its body in answer and still remain a child of that hand.
    body->weapon_picked_up.emit(weapon, left);
    EXPECT_FALSE(weapon->dropped_body);
    EXPECT_EQ(weapon->parent(), left);
}

}  // namespace
}  // namespace game::test
