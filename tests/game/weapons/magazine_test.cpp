// Tests for the magazine in the free hand: pulling, the magnet and seating, the pouch (its place and what it
// gives), dropping and falling, one cartridge for a pump, the machine-gun belt, and the eject button.
#include "engine/core/scene_tree.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "game/player/controls_map.h"
#include "game/player/settings.h"
#include "game/weapons/mag_eject.h"
#include "game/weapons/manual_action.h"
#include "tests/game/weapons/reload_test_util.h"

#include <gtest/gtest.h>

namespace game::test {
namespace {

using engine::Vector3;
using Hold = ManualAction::Hold;

// Plays reloads with a simulated free hand and checks that the magazine's model, the hand's state
// and the ammo counts move together. A grip at the well starts MAG_PULL, pulling far enough turns
// it into MAG with a copy in the hand, and letting go seats, stows or drops that copy. The eject
// button skips the hand: MagEject slides a copy out and then leaves it to fall. Input takes effect
// only as frames run, so each move or press is followed by some. The free_ helpers work in weapon
// space, while place() takes world positions.
class MagazineTest : public ReloadTest
{
protected:
    /// The free hand takes from the pouch (head at (0, 1.7, 0), hand on the left).
    void take_from_pouch()
    {
        place(left, ma->pouch_position());
        frames(2);
        grip(left, true);
        frames(1);
    }
    /// Pulls the seated magazine out along the magazine direction by `pull` metres.
    void pull_mag(double pull)
    {
        const Vector3 dir = ma->spec.mag_dir.normalized();
        const Vector3 base = ma->mag_seat() + dir * (ma->_mag_length() / 2.0);
        free_to(ma->mag_part() != nullptr ? base : ma->spec.mag_offset, 2);
        free_grip(true);
        ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG_PULL));
        const Vector3 from = local_of(left->global_position());
        free_move(from, from + dir * pull);
    }
    // Looks the node up under the current `ma` at each call, so no pointer is kept from one weapon
    // to the next.
    MagEject* eject() { return ma->find_child<MagEject>(ManualAction::NODE_MAG_EJECT); }
    // Sets only the button's level. The caller has to run frames between press and release, or the
    // press is never seen.
    void press_b(bool on) { sim->set_button("right_hand", "by_button", on); }
};

TEST_F(MagazineTest, PouchHangsOnTheFreeHandsSide)
{
    held("m40");
    ASSERT_NE(ma, nullptr);
    ma->head_override = Vector3{0.0, 1.7, 0.0};
    place(left, {0.3, 1.2, 0.0});
    frames(2);
    // With the head at height 1.7 the pouch hangs 0.38 m lower, at 1.32, and 0.2 m to the side the
    // hand is on.
    EXPECT_TRUE(ma->pouch_position().is_equal_approx({0.2, 1.32, -0.1}));
    EXPECT_TRUE(ma->pouch()->is_visible());
    place(left, {0.03, 1.2, 0.0});  // near the middle: stays
    frames(2);
    EXPECT_TRUE(ma->pouch_position().is_equal_approx({0.2, 1.32, -0.1}));
    // Once the hand is clearly on the other side, only the sign of x changes; height and depth
    // stay the same.
    place(left, {-0.07, 1.2, 0.0});
    frames(2);
    EXPECT_TRUE(ma->pouch_position().is_equal_approx({-0.2, 1.32, -0.1}));
}

TEST_F(MagazineTest, PullCarrySeatExactlyAtRest)
{
    held("m40");
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(ma->mag_part(), nullptr);
    engine::Node3D* part = ma->mag_part();
    // The rest position is kept twice: in the parent's space for the exact comparison at the end,
    // and in weapon space to measure how far the model slides along the magazine direction.
    const Vector3 rest = part->position();
    const Vector3 rest_at = local_of(part->global_position());
    const Vector3 dir = ma->spec.mag_dir.normalized();
    const double length = ma->_mag_length();
    ASSERT_GT(length, 0.0);
    const Vector3 base = ma->mag_seat() + dir * (length / 2.0);
    free_to(base, 2);
    free_grip(true);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG_PULL));
    // After 3 cm the model itself follows the hand; it is not yet swapped for a copy.
    free_move(base, base + dir * 0.03, 3);
    EXPECT_GT((local_of(part->global_position()) - rest_at).dot(dir), 0.02);
    free_move(base + dir * 0.03, base + dir * 0.06, 3);
    EXPECT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG));
    // -1 means that no magazine is seated, which differs from an empty one at 0. The five rounds
    // have moved with the magazine into the hand.
    EXPECT_EQ(ma->ammo.mag(), -1);
    EXPECT_EQ(ma->ammo.held(), 5);
    // The weapon's own part goes back to its rest place and is hidden, while a separate copy is
    // shown in the hand. Seating therefore only has to show the part again.
    EXPECT_TRUE(part->position().is_equal_approx(rest));
    EXPECT_FALSE(part->is_visible());
    ASSERT_NE(ma->held_object(), nullptr);
    EXPECT_EQ(ma->held_object()->name(), ManualAction::NODE_HELD_MAG);
    EXPECT_TRUE(ma->held_object()->is_visible_in_tree());

    // Near the well: the magnet holds the copy on the magazine axis with the weapon's orientation.
    const Vector3 side = std::abs(dir.x) < 0.9 ? Vector3{1.0, 0.0, 0.0} : Vector3{0.0, 0.0, 1.0};
    // Aims one magazine length out and 5 cm off the axis. The sideways direction is picked so that
    // it is never nearly parallel to `dir`, or the offset would not be sideways.
    const Vector3 near = ma->mag_seat() + dir * length + side * 0.05;
    free_move(base + dir * 0.06, near, 4);
    const Vector3 held_at = local_of(ma->held_object()->global_position());
    const Vector3 off = held_at - ma->mag_seat();
    // Subtracting the part along `dir` leaves only the sideways error. The hand is 50 mm off the
    // axis, yet the copy must be within 2 mm, so the magnet and not the hand places it.
    EXPECT_LT((off - dir * off.dot(dir)).length(), 0.002);
    EXPECT_TRUE(ma->held_object()->global_basis().is_equal_approx(weapon->global_basis()));
    free_grip(false);
    EXPECT_EQ(ma->hold_state(), static_cast<int>(Hold::NONE));
    EXPECT_EQ(ma->ammo.mag(), 5);
    EXPECT_TRUE(part->is_visible());
    // The rounds count at once, but the model reappears slightly out of the well and slides home
    // over the next frames.
    EXPECT_GT((local_of(part->global_position()) - rest_at).dot(dir), 0.01);
    frames(12);
    // Compared exactly and not approximately, so that repeated reloads cannot add up to a drift.
    EXPECT_EQ(part->position(), rest);
}

TEST_F(MagazineTest, DefaultSpecMagazineStory)
{
    // Gives the dropped magazine something to land on; the landing height below is measured from
    // its top.
    auto* ground = scene->create_child<engine::StaticBody>("Ground");
    ground->create_child<engine::CollisionShape>("Shape")->set_shape(
        engine::PhysicsShape::box({40.0, 1.0, 40.0}));
    ground->set_position({0.0, -0.5, 0.0});  // top at y = 0
    held("m40");
    ASSERT_NE(ma, nullptr);
    ma->head_override = Vector3{0.0, 1.7, 0.0};
    // One bolt cycle: the magazine holds 4.
    ASSERT_TRUE(ma->ammo.load_snapshot({4, 1, 0, -1, 0, 5, 5, 5, 5}));
    // The shipped rifle's well is its `mag_offset`: a hand there takes the magazine.
    const Vector3 dir = ma->spec.mag_dir.normalized();
    const Vector3 well = ma->spec.mag_offset;
    free_to(well, 2);
    free_grip(true);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG_PULL));
    free_move(well, well + dir * 0.06, 3);
    // The pulled magazine keeps its own count of 4 and is not rounded up to a full 5.
    ASSERT_EQ(ma->ammo.held(), 4);
    // Let go half a metre aside and 0.9 m down: it falls and lands.
    free_move(well + dir * 0.06, well + Vector3{0.5, -0.9, 0.0}, 4);
    free_grip(false);
    EXPECT_EQ(ma->ammo.held(), -1);
    // A dropped magazine does not go back into the pouch, and the pouch loses nothing either.
    EXPECT_EQ(ma->ammo.reserve().size(), 4U);
    ASSERT_EQ(ma->falling_objects().size(), 1U);
    engine::Node3D* dropped = ma->falling_objects().front();
    const double start_y = dropped->global_position().y;
    frames(90);
    EXPECT_LT(dropped->global_position().y, start_y);
    // The ground's top is at 0, so the resting height is just FALL_REST_LIFT.
    EXPECT_NEAR(dropped->global_position().y, ManualAction::FALL_REST_LIFT, 0.01);
    // Another 480 frames are enough for the fallen copy to be removed from the list, so `dropped`
    // must not be used after this.
    frames(8 * 60);
    EXPECT_TRUE(ma->falling_objects().empty());

    // From the pouch: a full one, seated when let go at `mag_offset`.
    take_from_pouch();
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG));
    // The pouch hands out a full magazine, not the one with 4 rounds that was dropped.
    EXPECT_EQ(ma->ammo.held(), 5);
    free_move(local_of(left->global_position()), well, 6);
    free_grip(false);
    EXPECT_EQ(ma->ammo.mag(), 5);
    // Changing the magazine leaves the live round in the chamber alone.
    EXPECT_EQ(ma->ammo.chamber(), WeaponAmmo::CH_LIVE);

    // Pulled again and let go at the pouch: stowed.
    free_to(well, 2);
    free_grip(true);
    free_move(well, well + dir * 0.06, 3);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG));
    free_move(well + dir * 0.06, local_of(ma->pouch_position()), 6);
    free_grip(false);
    EXPECT_EQ(ma->ammo.held(), -1);
    // The count was 4 before one was taken and is 4 after one is stowed: taking does not use up an
    // entry, and stowing does not add one.
    EXPECT_EQ(ma->ammo.reserve().size(), 4U);
    EXPECT_TRUE(ma->falling_objects().empty());
}

TEST_F(MagazineTest, PumpTakesOneCartridgeAtATime)
{
    held("shotgun1");
    ASSERT_NE(ma, nullptr);
    ma->head_override = Vector3{0.0, 1.7, 0.0};
    EXPECT_EQ(pull(), 1);
    // One cartridge gone from the tube by a pump stroke.
    ASSERT_TRUE(ma->ammo.load_snapshot({5, 1, 0, -1, 0, 24}));
    // Taken after the snapshot, which leaves room in the tube; a full one could not show the added
    // cartridge.
    const int32_t tube = ma->ammo.mag();
    const std::vector<int32_t> reserve = ma->ammo.reserve();
    take_from_pouch();
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG));
    EXPECT_EQ(ma->ammo.held(), 1);
    ASSERT_NE(ma->held_object(), nullptr);
    // The hand holds a single round here, under a different node name from a magazine.
    EXPECT_EQ(ma->held_object()->name(), ManualAction::NODE_HELD_ROUND);
    free_move(local_of(left->global_position()), ma->spec.mag_offset, 6);
    free_grip(false);
    // Seating adds to what is in the tube, where a magazine would replace the count.
    EXPECT_EQ(ma->ammo.mag(), tube + 1);
    // Ten more, each let go far away: each falls, the pouch unchanged.
    for (int i = 0; i < 10; ++i)
    {
        take_from_pouch();
        ASSERT_EQ(ma->ammo.held(), 1) << i;
        // This point is away from both the well and the pouch, so letting go neither loads nor
        // stows the cartridge.
        free_move(local_of(left->global_position()), Vector3{-0.5, -0.3, 0.5}, 3);
        free_grip(false);
        EXPECT_EQ(ma->ammo.held(), -1);
    }
    // Eleven cartridges were taken in all and only the first was loaded, yet the reserve is the
    // same.
    EXPECT_EQ(ma->ammo.reserve(), reserve);
    EXPECT_EQ(ma->ammo.mag(), tube + 1);
}

TEST_F(MagazineTest, MachineGunBeltUnderTheCover)
{
    held("mg3");
    ASSERT_NE(ma, nullptr);
    ma->head_override = Vector3{0.0, 1.7, 0.0};
    // An empty answer from apply() means that the step was accepted; the cover has to be open
    // before the belt is handled.
    ASSERT_TRUE(ma->ammo.apply("cover_open").empty());
    const std::vector<int32_t> reserve = ma->ammo.reserve();
    const Vector3 dir = ma->spec.mag_dir.normalized();
    // A weapon model may have no separate magazine part. Then there is no length to halve, and the
    // spec's offset serves as the grab point.
    const Vector3 grab =
        ma->mag_part() != nullptr ? ma->mag_seat() + dir * (ma->_mag_length() / 2.0) : ma->spec.mag_offset;
    free_to(grab, 2);
    free_grip(true);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG_PULL));
    free_move(grab, grab + dir * 0.07, 4);
    ASSERT_EQ(ma->hold_state(), static_cast<int>(Hold::MAG));
    EXPECT_EQ(ma->ammo.held(), ma->ammo.mag_size());
    free_move(grab + dir * 0.07, local_of(ma->pouch_position()), 6);
    free_grip(false);
    EXPECT_EQ(ma->ammo.held(), -1);
    // The full belt went into the pouch, and the reserve still has the same entries as before.
    EXPECT_EQ(ma->ammo.reserve(), reserve);
    take_from_pouch();
    free_move(local_of(left->global_position()), ma->spec.mag_offset, 6);
    free_grip(false);
    EXPECT_EQ(ma->ammo.mag(), ma->ammo.mag_size());
}

TEST_F(MagazineTest, RepeatedEjectTakeSeatKeepsTheReserve)
{
    held("m40");
    ASSERT_NE(ma, nullptr);
    ma->head_override = Vector3{0.0, 1.7, 0.0};
    const std::vector<int32_t> reserve = ma->ammo.reserve();
    // Runs five times more often than the reserve has entries, so a pouch that was used up by
    // taking would run out before the end.
    for (size_t i = 0; i < reserve.size() + 5; ++i)
    {
        SCOPED_TRACE(i);
        ASSERT_TRUE(eject()->try_eject());
        frames(14);
        take_from_pouch();
        EXPECT_EQ(ma->ammo.held(), ma->ammo.mag_size());
        free_move(local_of(left->global_position()), ma->mag_seat(), 6);
        free_grip(false);
        EXPECT_EQ(ma->ammo.mag(), ma->ammo.mag_size());
        // Moves the open hand away from the well, so that the next round does not begin with it
        // there.
        free_to({-0.6, 0.0, 0.3}, 1);
    }
    EXPECT_EQ(ma->ammo.reserve(), reserve);
}

TEST_F(MagazineTest, EjectButtonThrowsTheMagazineOut)
{
    held("ar1");
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(ma->mag_part(), nullptr);
    ASSERT_TRUE(ma->ammo.load_snapshot({5, 1, 0, -1, 0, 40, 40, 40, 40}));
    press_b(true);
    frames(2);
    press_b(false);
    // The magazine has left the weapon without passing through the hand, so both counts are -1.
    EXPECT_EQ(ma->ammo.mag(), -1);
    EXPECT_EQ(ma->ammo.held(), -1);
    engine::Node3D* copy = eject()->sliding();
    ASSERT_NE(copy, nullptr);
    // mag_dir is given in weapon space; the weapon's basis turns it into the world direction that
    // the copy has to follow.
    const Vector3 world_dir = weapon->global_basis().xform(ma->spec.mag_dir).normalized();
    const Vector3 start = copy->global_position();
    frames(4);
    EXPECT_GT((copy->global_position() - start).dot(world_dir), 0.01);
    frames(12);
    // The slide is over and the same node has moved to the falling list, which is why `copy` can
    // still be read below.
    EXPECT_EQ(eject()->sliding(), nullptr);
    ASSERT_EQ(ma->falling_objects().size(), 1U);
    const double y = copy->global_position().y;
    frames(3);
    EXPECT_LT(copy->global_position().y, y);
    // A second press: nothing seated, nothing happens.
    const int64_t seq = ma->_seq;
    press_b(true);
    frames(2);
    press_b(false);
    frames(1);
    EXPECT_EQ(ma->_seq, seq);
    EXPECT_EQ(eject()->sliding(), nullptr);
}

TEST_F(MagazineTest, EjectBindingNoneAndTable)
{
    // The tree takes ownership of the service; the raw pointer is kept only to change the binding
    // between cases.
    auto* settings = static_cast<Settings*>(harness.tree().add_service(std::make_unique<Settings>()));
    held("pistol1");
    ASSERT_NE(ma, nullptr);
    struct Case
    {
        const char* binding;
        const char* tracker;
        const char* button;
        bool ejects;
    };
    // The second row presses the right button on the wrong hand, so nothing may happen. "none"
    // switches the button off, while an unknown text such as "garbage" acts like "r_b".
    const Case cases[] = {
        {"none", "right_hand", "by_button", false},       {"r_b", "left_hand", "by_button", false},
        {"r_b", "right_hand", "by_button", true},         {"l_x", "left_hand", "ax_button", true},
        {"r_stick", "right_hand", "primary_click", true}, {"garbage", "right_hand", "by_button", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.binding);
        settings->set_value("controls/eject", engine::Variant(std::string(c.binding)));
        // An earlier case may have ejected the magazine, so each one starts with 12 rounds seated
        // again, and `_show_mag()` brings the model back in step with the counts.
        ASSERT_TRUE(ma->ammo.load_snapshot({12, 1, 0, -1, 0, 12, 12}));
        ma->_show_mag();
        frames(1);
        sim->set_button(c.tracker, c.button, true);
        frames(2);
        sim->set_button(c.tracker, c.button, false);
        // Leaves time for the slide to end, so that a copy still moving cannot block the next
        // case.
        frames(20);
        EXPECT_EQ(ma->ammo.mag() < 0, c.ejects);
    }
}

TEST_F(MagazineTest, PistolEjectStartsAtTheSeatWithTheModelsScale)
{
    held("pistol1");
    ASSERT_NE(ma, nullptr);
    ASSERT_NE(ma->mag_part(), nullptr);
    const std::vector<int32_t> reserve = ma->ammo.reserve();
    ASSERT_TRUE(eject()->try_eject());
    engine::Node3D* copy = eject()->sliding();
    ASSERT_NE(copy, nullptr);
    // The copy has to appear where the magazine was seated, within 2 cm, or it would visibly jump
    // at the start.
    EXPECT_LT(local_of(copy->global_position()).distance_to(ma->mag_seat()), 0.02);
    // The copy's box in weapon space is the seated magazine's box.
    const engine::AABB box = (weapon->global_transform().affine_inverse() * copy->global_transform()) *
                             ManualAction::_aabb_of(copy);
    // The box is carried from the copy's own space into weapon space, so any scale on the copy
    // counts. A copy that lost the model's scale would give another size.
    EXPECT_TRUE(box.size.is_equal_approx(ma->mag_rest_box().size));
    const Vector3 start = copy->global_position();
    frames(8);
    const Vector3 moved = (copy->global_position() - start).normalized();
    // Both vectors have length 1, so a dot product above 0.99 means the path is within about 8
    // degrees of the magazine direction.
    EXPECT_GT(moved.dot(weapon->global_basis().xform(ma->spec.mag_dir).normalized()), 0.99);
    // Refused twice for different reasons: here the copy is still sliding out, and ten frames
    // later there is no magazine left to eject.
    EXPECT_FALSE(eject()->try_eject());
    frames(10);
    EXPECT_FALSE(eject()->try_eject());
    EXPECT_EQ(ma->ammo.reserve(), reserve);
}

}  // namespace
}  // namespace game::test
