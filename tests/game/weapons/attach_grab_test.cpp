// Tests for attachments by hand on the shipped catalog: the child's presence, the state table on "ar1",
// mandatory slots, a part falling and resting, letting the weapon go mid-carry, the map loadout, and the
// overlay rifle's muzzle marker.
#include "game/weapons/attach_grab.h"

#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/render/material.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/weapons/grab_glow.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/weapons/weapon_test_util.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace game::test {
namespace {

void each_geometry(engine::Node* node, const std::function<void(engine::GeometryInstance3D*)>& fn)
{
    if (auto* g = dynamic_cast<engine::GeometryInstance3D*>(node))
    {
        fn(g);
    }
    for (const std::unique_ptr<engine::Node>& child : node->children())
    {
        each_geometry(child.get(), fn);
    }
}

using engine::Vector3;

class AttachGrabTest : public HandsTest
{
protected:
    void SetUp() override
    {
        HandsTest::SetUp();
        LoadoutStore::clear_map_loadout();
        LoadoutStore::set_store_path(dir.file("veltrane_loadout.cfg"));
        WeaponNode::attach_grab_enabled = true;
        auto* ground = scene->create_child<engine::StaticBody>("Ground");
        ground->set_collision_layer(1);
        ground->create_child<engine::CollisionShape>("Shape")->set_shape(
            engine::PhysicsShape::box({40, 1, 40}));
        ground->set_position({0.0, -0.5, 0.0});
        place(right, {0.3, 1.2, -0.3});
        place(left, {-0.4, 1.2, -0.3});
        frames(1);
    }
    void TearDown() override
    {
        WeaponNode::attach_grab_enabled = false;
        LoadoutStore::clear_map_loadout();
        HandsTest::TearDown();
    }

    /// The weapon held in the right hand.
    WeaponNode* hold(std::unique_ptr<WeaponNode> made)
    {
        grip(right, true);
        frames(1);
        auto* weapon = static_cast<WeaponNode*>(right->add_child(std::move(made)));
        weapon->attach(right);
        frames(2);
        return weapon;
    }
    AttachGrab* grab_of(WeaponNode* weapon)
    {
        return weapon->find_child<AttachGrab>(WeaponNode::NODE_ATTACH_GRAB);
    }
    /// Moves the left hand to a world point (the origin sits at the world origin).
    void left_to(const Vector3& at)
    {
        place(left, at);
        frames(1);
    }

    engine::test::TempDir dir;
};

TEST_F(AttachGrabTest, TheSwitchDecidesTheChild)
{
    WeaponNode::attach_grab_enabled = false;
    auto* ar2 = scene->add_child(WeaponNode::create("ar2"));
    frames(1);
    EXPECT_EQ(ar2->find_child(WeaponNode::NODE_ATTACH_GRAB), nullptr);
    WeaponNode::attach_grab_enabled = true;
    auto* ar1 = scene->add_child(WeaponNode::create("ar1"));
    frames(1);
    EXPECT_NE(ar1->find_child(WeaponNode::NODE_ATTACH_GRAB), nullptr);
    WeaponNode::attach_grab_enabled = false;
    std::unique_ptr<WeaponNode> built = WeaponNode::create("ar1");
    built->set_attachments({{"muzzle", "muzzle_suppressor_02"}, {"sight", "sight_03"}});
    auto* modular = static_cast<WeaponNode*>(scene->add_child(std::move(built)));
    frames(1);
    EXPECT_EQ(modular->find_child(WeaponNode::NODE_ATTACH_GRAB), nullptr);
    EXPECT_TRUE(modular->is_assembled());
}

TEST_F(AttachGrabTest, StateTableOnAr1)
{
    WeaponNode* weapon = hold(WeaponNode::create("ar1"));
    AttachGrab* grab = grab_of(weapon);
    ASSERT_NE(grab, nullptr);
    int changes = 0;
    grab->state_changed.connect(grab, [&] { ++changes; });
    EXPECT_EQ(grab->hold_state(), 0);
    EXPECT_TRUE(weapon->attachments.empty());
    EXPECT_FALSE(weapon->is_assembled());

    // The magazine is never offered, not even at the magazine itself.
    EXPECT_NE(grab->nearest(grab->part_centre("magazine")).slot, "magazine");

    const Vector3 part = grab->part_centre("muzzle");
    EXPECT_EQ(grab->nearest(part).slot, "muzzle");
    EXPECT_DOUBLE_EQ(grab->nearest(part).distance, 0.0);

    // A grip already held when the hand arrives grabs nothing.
    grip(left, true);
    frames(1);
    left_to(part);
    frames(1);
    EXPECT_EQ(grab->hold_state(), 0);
    grip(left, false);
    frames(1);

    // The open hand shows the preview, drawn in the grab glow; 0.6 m away it goes.
    ASSERT_NE(grab->find_child(AttachGrab::NODE_GHOST), nullptr);
    ASSERT_NE(GrabGlow::material(), nullptr);
    int ghost_meshes = 0;
    each_geometry(grab->find_child(AttachGrab::NODE_GHOST), [&](engine::GeometryInstance3D* g) {
        ++ghost_meshes;
        EXPECT_EQ(g->material_override().get(), static_cast<engine::Material*>(GrabGlow::material().get()))
            << g->name();
    });
    EXPECT_GT(ghost_meshes, 0);
    left_to(part + Vector3{0.0, 0.6, 0.0});
    EXPECT_EQ(grab->find_child(AttachGrab::NODE_GHOST), nullptr);

    // A fresh grip at the part: PENDING, nothing changed yet.
    left_to(part);
    grip(left, true);
    frames(1);
    EXPECT_EQ(grab->hold_state(), 1);
    EXPECT_TRUE(weapon->attachments.empty());

    // Pulled 0.14 m down relative to the trigger hand: off, carried.
    left_to(part - Vector3{0.0, 0.14, 0.0});
    ASSERT_EQ(grab->hold_state(), 2);
    EXPECT_EQ(weapon->grip_mode, WeaponNode::Grip::ONE_HAND);
    EXPECT_EQ(weapon->attachments, (AttachmentSelection{{"muzzle", ""}}));
    EXPECT_TRUE(weapon->is_assembled());
    EXPECT_TRUE(weapon->attachments_dirty());
    EXPECT_EQ(grab->held_part(), "muzzle_flash_hider_01");
    EXPECT_EQ(LoadoutStore::attachments_for("ar1"), (AttachmentSelection{{"muzzle", ""}}));
    ASSERT_NE(grab->carried(), nullptr);
    EXPECT_TRUE(GrabGlow::is_glowing(grab->carried()));

    // Carried back to where it sat: the preview shows; let go there, it is mounted (factory state).
    left_to(part);
    EXPECT_NE(grab->find_child(AttachGrab::NODE_GHOST), nullptr);
    grip(left, false);
    frames(1);
    EXPECT_EQ(grab->hold_state(), 0);
    EXPECT_TRUE(weapon->attachments.empty());
    EXPECT_FALSE(weapon->is_assembled());
    EXPECT_TRUE(LoadoutStore::attachments_for("ar1").empty());
    EXPECT_EQ(changes, 3);  // PENDING, CARRY, NONE

    // Off again, let go 0.8 m lower and 0.4 m back: it falls and rests on the ground, the slot stays empty.
    frames(1);
    grip(left, true);
    frames(1);
    left_to(part - Vector3{0.0, 0.14, 0.0});
    ASSERT_EQ(grab->hold_state(), 2);
    left_to(part + Vector3{0.0, -0.8, 0.4});
    grip(left, false);
    frames(1);
    EXPECT_EQ(grab->hold_state(), 0);
    ASSERT_EQ(grab->dropped_parts().size(), 1U);
    EXPECT_FALSE(GrabGlow::is_glowing(grab->dropped_parts()[0].first));
    EXPECT_EQ(weapon->attachments, (AttachmentSelection{{"muzzle", ""}}));
    harness.step(1.5);
    ASSERT_EQ(grab->dropped_parts().size(), 1U);
    EXPECT_TRUE(grab->dropped_parts()[0].second);
    EXPECT_NEAR(grab->dropped_parts()[0].first->global_position().y, AttachGrab::REST_LIFT, 1e-6);
    harness.step(AttachGrab::FALL_LIFETIME);
    EXPECT_TRUE(grab->dropped_parts().empty());
}

TEST_F(AttachGrabTest, LettingTheWeaponGoMidCarryDropsThePart)
{
    WeaponNode* weapon = hold(WeaponNode::create("ar1"));
    AttachGrab* grab = grab_of(weapon);
    harness.step(WeaponNode::RELEASE_GRACE_S);  // past the grace after the attach
    const Vector3 part = grab->part_centre("muzzle");
    left_to(part);
    grip(left, true);
    frames(1);
    left_to(part - Vector3{0.0, 0.14, 0.0});
    ASSERT_EQ(grab->hold_state(), 2);
    grip(right, false);
    frames(2);
    EXPECT_EQ(grab->hold_state(), 0);
    EXPECT_EQ(grab->dropped_parts().size(), 1U);
}

TEST_F(AttachGrabTest, MapLoadoutStartsNothingAndNotPersistedStaysInTheHand)
{
    ASSERT_TRUE(LoadoutStore::set_map_loadout(
        engine::Dictionary{{"mode", "fixed"}, {"primary", "ar1"}, {"secondary", "pistol1"}}));
    WeaponNode* weapon = hold(WeaponNode::create("ar1"));
    AttachGrab* grab = grab_of(weapon);
    const Vector3 part = grab->part_centre("muzzle");
    left_to(part);
    grip(left, true);
    frames(2);
    EXPECT_EQ(grab->hold_state(), 0);
    EXPECT_EQ(grab->find_child(AttachGrab::NODE_GHOST), nullptr);
}

TEST_F(AttachGrabTest, Sr1KeepsOneScopeWhenAnotherPartComesOff)
{
    WeaponNode* weapon = hold(WeaponNode::create("sr1"));
    AttachGrab* grab = grab_of(weapon);
    ASSERT_NE(grab, nullptr);
    EXPECT_TRUE(weapon->has_scope());
    // Its scope slot is mandatory on the shipped catalog: the hand at the scope is offered another part.
    EXPECT_NE(grab->nearest(grab->part_centre("sight")).slot, "sight");
    const Vector3 part = grab->part_centre("muzzle");
    left_to(part);
    grip(left, true);
    frames(1);
    left_to(part - Vector3{0.0, 0.14, 0.0});
    ASSERT_EQ(grab->hold_state(), 2);
    EXPECT_TRUE(weapon->is_assembled());
    EXPECT_TRUE(weapon->has_scope());
    int eyes = 0;
    for (const auto& c : weapon->children())
    {
        eyes += c->name() == WeaponNode::MARKER_SCOPE_EYE ? 1 : 0;
    }
    EXPECT_EQ(eyes, 1);
}

TEST_F(AttachGrabTest, OverlayRifleMuzzleMovesBackAndReturns)
{
    std::unique_ptr<M40Weapon> m40 = M40Weapon::instantiate_scene();
    m40->set_attachments({{"muzzle", "muzzle_suppressor_01"}});
    WeaponNode* weapon = hold(std::move(m40));
    AttachGrab* grab = grab_of(weapon);
    ASSERT_NE(grab, nullptr);
    const bool scope_before = weapon->has_scope();
    const double z0 = weapon->find_child<engine::Node3D>(WeaponNode::MARKER_MUZZLE)->position().z;
    const Vector3 part = grab->part_centre("muzzle");
    left_to(part);
    grip(left, true);
    frames(1);
    left_to(part - Vector3{0.0, 0.14, 0.0});
    ASSERT_EQ(grab->hold_state(), 2);
    const double z1 = weapon->find_child<engine::Node3D>(WeaponNode::MARKER_MUZZLE)->position().z;
    EXPECT_GT(z1 - z0, 0.05);
    EXPECT_EQ(weapon->has_scope(), scope_before);
    left_to(part);
    grip(left, false);
    frames(1);
    EXPECT_EQ(grab->hold_state(), 0);
    const double z2 = weapon->find_child<engine::Node3D>(WeaponNode::MARKER_MUZZLE)->position().z;
    EXPECT_NEAR(z2, z0, 0.002);
}

}  // namespace
}  // namespace game::test
