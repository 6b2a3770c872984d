// Tests for the hand visuals: set-up of models and anchors, the render layer, visibility, and the pose table
// driven by legacy weapons in the hands.
#include "game/holsters/hand_visuals.h"

#include "engine/scene/clip_player.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/pistol_weapon.h"
#include "tests/game/weapons/weapon_test_util.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace game::test {
namespace {

using engine::Vector3;

// Places both controllers in front of the player, lets the visuals set themselves up and then
// compares the chosen pose, offset and clip with what the hands hold. Poses are chosen at
// intervals, not in each frame, so a test changes the hands first and calls poll() before it
// looks.
class HandVisualsTest : public HandsTest
{
protected:
    void SetUp() override
    {
        HandsTest::SetUp();
        HandVisuals::register_scenes(harness.tree().scene_registry());
        place(left, {-0.3, 1.2, -0.3});
        place(right, {0.3, 1.2, -0.3});
        visuals = origin->create_child<HandVisuals>(HandVisuals::NODE_NAME);
        frames(2);
    }

    [[nodiscard]] std::string pose(std::string_view side) const { return visuals->hand(side)->pose; }
    [[nodiscard]] Vector3 offset(std::string_view side) const
    {
        // This is the position relative to the parent, so it shows the pose's offset alone and not
        // where the controller is.
        return visuals->hand(side)->hand_root->position();
    }
    /// Long enough for at least one pose choice.
    void poll() { harness.step(HandVisuals::CONTEXT_POLL + 0.05); }

    M40Weapon* rifle_in(engine::XRController3D* hand)
    {
        // The grip must be down before attach, or the rifle would find an open hand in its first
        // frame.
        grip(hand, true);
        frames(1);
        auto* rifle = static_cast<M40Weapon*>(hand->add_child(M40Weapon::instantiate_scene()));
        rifle->attach(hand);
        return rifle;
    }

    HandVisuals* visuals = nullptr;
};

TEST_F(HandVisualsTest, SetsUpModelsAndAnchorsOnTheHandLayer)
{
    ASSERT_EQ(visuals->hands().size(), 2U);
    EXPECT_EQ(visuals->hands()[0].side, "left");
    EXPECT_EQ(visuals->hands()[1].side, "right");
    auto* anchor = origin->find_child<engine::XRController3D>("RightHandGripPose");
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(anchor->pose_name(), HandVisuals::GRIP_ACTION);
    EXPECT_EQ(anchor->tracker(), "right_hand");
    auto* root = right->find_child<engine::Node3D>("HandVisuals_right");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root, visuals->hand("right")->hand_root.get());
    ASSERT_TRUE(visuals->hand("right")->anim);
    EXPECT_EQ(visuals->hand("right")->anim->current_clip(), HandVisuals::POSE_FREE);
    int geometry = 0;
    // The walk calls itself, which a plain lambda held in auto could not do by name; hence the
    // std::function.
    std::function<void(engine::Node*)> walk = [&](engine::Node* n) {
        if (auto* g = dynamic_cast<engine::GeometryInstance3D*>(n))
        {
            ++geometry;
            EXPECT_EQ(g->layers(), HandVisuals::VIS_LAYER);
            EXPECT_EQ(g->cast_shadow(), engine::GeometryInstance3D::ShadowCasting::OFF);
        }
        for (const auto& c : n->children())
        {
            walk(c.get());
        }
    };
    walk(root);
    // Without this check the walk would also pass for a model with no geometry at all.
    EXPECT_GT(geometry, 0);
    // show_meshes is off by default: tracked, yet hidden.
    EXPECT_FALSE(visuals->show_meshes);
    EXPECT_FALSE(root->is_visible());
    visuals->show_meshes = true;
    frames(1);
    EXPECT_TRUE(root->is_visible());
    // Losing the controller hides the model even though show_meshes is still on, so both
    // conditions have to hold.
    sim->set_controller_connected("right_hand", false);
    frames(2);
    EXPECT_FALSE(root->is_visible());
}

TEST_F(HandVisualsTest, NotUnderTheOriginStaysInert)
{
    engine::test::LogCapture log;
    auto* stray = scene->create_child<HandVisuals>("Stray");
    frames(2);
    EXPECT_TRUE(stray->hands().empty());
    // Two frames have passed, so a single warning shows that it is not repeated in every frame.
    EXPECT_EQ(log.warnings().size(), 1U);
}

TEST_F(HandVisualsTest, RifleGripSupportAndHandOver)
{
    M40Weapon* rifle = rifle_in(right);
    poll();
    EXPECT_EQ(pose("right"), HandVisuals::POSE_GRIP);
    EXPECT_EQ(pose("left"), HandVisuals::POSE_FREE);
    EXPECT_EQ(offset("right"), HandVisuals::GRIP_OFFSET_TRIGGER);
    EXPECT_EQ(visuals->hand("right")->anim->current_clip(), HandVisuals::POSE_GRIP);

    // A free left hand near the fore-end: 0.17 m stays open, 0.16 m shows the shaft grip before gripping.
    const Vector3 front = marker_at(rifle, WeaponNode::MARKER_GRIP_FRONT) - origin->global_position();
    place(left, front + Vector3{0.0, 0.17, 0.0});
    poll();
    EXPECT_EQ(pose("left"), HandVisuals::POSE_FREE);
    // 0.159 stays just inside the limit of 0.16, so rounding in the positions cannot tip the
    // result.
    place(left, front + Vector3{0.0, 0.159, 0.0});
    poll();
    EXPECT_EQ(pose("left"), HandVisuals::POSE_SHAFT);
    EXPECT_EQ(offset("left"), HandVisuals::GRIP_OFFSET_SUPPORT) << "the same offsets for both hands";

    // The left hand takes the support grip.
    place(left, marker_at(rifle, WeaponNode::MARKER_GRIP_FRONT) - origin->global_position());
    // The moved hand gets one frame at the fore-end before it grips, so that the press happens
    // within reach of the marker.
    frames(1);
    grip(left, true);
    poll();
    // The weapon's own state is checked first; without a real support grip, the pose below could
    // come from mere nearness.
    ASSERT_EQ(rifle->_support_hand.get(), left);
    EXPECT_EQ(pose("left"), HandVisuals::POSE_SHAFT);
    EXPECT_EQ(pose("right"), HandVisuals::POSE_GRIP);

    // Hand-over: the right hand lets go, the left now holds the rifle.
    grip(right, false);
    poll();
    ASSERT_EQ(rifle->_trigger_hand.get(), left);
    EXPECT_EQ(pose("left"), HandVisuals::POSE_GRIP);
    EXPECT_EQ(pose("right"), HandVisuals::POSE_FREE);
    // A free hand returns to no offset at all, so nothing is left over from the trigger grip.
    EXPECT_EQ(offset("right"), Vector3{});
}

TEST_F(HandVisualsTest, PistolUnderAnOwnerNodeOnTheLeft)
{
    M40Weapon* rifle = rifle_in(right);
    (void)rifle;
    // The pistol hangs one level below the controller, so the search for a held weapon has to look
    // past the direct children.
    auto* owner = left->create_child<engine::Node3D>("PistolOwner");
    owner->create_child<PistolWeapon>("Pistol");
    poll();
    EXPECT_EQ(pose("left"), HandVisuals::POSE_PISTOL);
    EXPECT_EQ(offset("left"), HandVisuals::GRIP_OFFSET_TRIGGER);
    EXPECT_EQ(pose("right"), HandVisuals::POSE_GRIP) << "the left pistol leaves the right hand alone";
    // Hidden models still change pose.
    EXPECT_FALSE(visuals->hand("left")->hand_root->is_visible());
    // The clip has to follow while the model is hidden, so that the right pose is there once it is
    // shown.
    EXPECT_EQ(visuals->hand("left")->anim->current_clip(), HandVisuals::POSE_PISTOL);
}

TEST_F(HandVisualsTest, DefinitionWeaponsAndUnchangedChoicesPlayNothing)
{
    grip(right, true);
    frames(1);
    // The ar1 is a plain WeaponNode built from its definition. Although it is attached and the
    // grip is held, the hand stays in the free pose, with no offset and no log line.
    auto* weapon = static_cast<WeaponNode*>(right->add_child(WeaponNode::create("ar1")));
    weapon->attach(right);
    engine::test::LogCapture log;
    poll();
    poll();
    EXPECT_EQ(pose("right"), HandVisuals::POSE_FREE);
    EXPECT_EQ(offset("right"), Vector3{});
    EXPECT_EQ(log.count("HANDVIS: Pose"), 0U);

    // A legacy rifle: one change, logged once; further choices with the same result log nothing.
    weapon->queue_free();
    // The freed weapon leaves the tree within this frame, so the hand holds nothing but the rifle
    // afterwards.
    frames(1);
    rifle_in(right);
    poll();
    poll();
    poll();
    EXPECT_EQ(log.count("HANDVIS: Pose -> Grip (right)"), 1U);
    // The total over all poses is 1 as well, so no other pose was chosen in between.
    EXPECT_EQ(log.count("HANDVIS: Pose"), 1U);
}

}  // namespace
}  // namespace game::test
