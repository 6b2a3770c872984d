// Tests for dropped weapons on physics fixtures: rest, caps, hover guard, pits, the match layer, two weapons
// at one spot, recoveries and restow, the pick-up edge and reach, same-id pairs, owner restore.
#include "tests/game/holsters/holster_fixture.h"
#include "tests/support/log_capture.h"

#include <cmath>

namespace game::test {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// Drops real weapons into the holster fixture's physics world and watches their bodies frame by
// frame. drop() supplies the body, frames() lets it move, and box_bottom() turns its pose into a
// height that can be compared with a floor whatever the weapon's size or tilt. Tests that run
// several rounds clear the loadout in between, so that no body of one round lies in the way of the
// next.
class DroppedTest : public HolsterTest
{
protected:
    /// A weapon let go at `at` (pitched by `pitch` rad) under the hub, lying in its new body.
    DroppedWeapon* drop(std::string_view id, const Vector3& at, double pitch = 0.0)
    {
        std::unique_ptr<WeaponNode> made = WeaponNode::create(id);
        EXPECT_NE(made, nullptr);
        auto* w = static_cast<WeaponNode*>(hub->add_child(std::move(made)));
        w->build_from_def();
        w->set_global_transform(Transform3D{Basis::from_axis_angle({1, 0, 0}, pitch), at});
        // The body exists as soon as this call returns, without a frame in between. The pose is
        // set beforehand so that the body starts where the weapon was let go.
        w->mark_on_ground();
        // A fatal assertion is only possible in a function returning void, so this one records the
        // failure and the caller gets the null pointer.
        EXPECT_NE(w->dropped_body.get(), nullptr);
        return w->dropped_body.get();
    }
    /// The height of a body's box bottom as it lies.
    static double box_bottom(const DroppedWeapon* body)
    {
        const auto* shape = body->find_child<engine::Node3D>(DroppedWeapon::NODE_SHAPE);
        const Transform3D xf = body->global_transform();
        // Dropping any scale leaves pure axes, so box_size alone decides the extent.
        const Basis b = xf.basis.orthonormalized();
        // Half the height of a turned box is the sum of each half side times the vertical part of
        // its axis. For a box 0.2 high and 0.8 long, that is 0.1 lying flat and 0.4 standing on
        // end.
        const double half = std::abs(b.x.y) * body->box_size.x / 2.0 +
                            std::abs(b.y.y) * body->box_size.y / 2.0 +
                            std::abs(b.z.y) * body->box_size.z / 2.0;
        // The box is centred on the shape node, which need not sit at the body's origin.
        return shape->global_position().y - half;
    }
};

TEST_F(DroppedTest, TheBodyAsBuilt)
{
    DroppedWeapon* body = drop("pistol1", {0.0, 1.0, 0.0});
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->collision_layer(), 32U);
    // 545 is 512 + 32 + 1: the floors on bit 1, the match ground on 512, and 32, the layer of the
    // dropped bodies themselves.
    EXPECT_EQ(body->collision_mask(), 545U);
    EXPECT_TRUE(body->is_continuous_collision());
    EXPECT_EQ(body->linear_velocity(), Vector3::ZERO);
    EXPECT_EQ(body->angular_velocity(), Vector3::ZERO);
    frames(180);
    EXPECT_NEAR(box_bottom(body), 0.0, 0.05);
    EXPECT_LE(body->linear_velocity().length(), 0.1);
    EXPECT_LE(body->angular_velocity().length(), 0.1);
    EXPECT_FALSE(body->is_queued_for_deletion());
    EXPECT_NE(body->weapon.get(), nullptr);
}

TEST_F(DroppedTest, LowPitchedDropsNeverRiseOrFly)
{
    for (const char* id : {"m40", "pistol1", "sr1"})
    {
        SCOPED_TRACE(id);
        // So low and pitched by 0.9 rad, about 52 degrees, a long box can start partly inside the
        // floor. Being pushed out must not throw it into the air.
        DroppedWeapon* body = drop(id, {0.0, 0.05, 0.0}, 0.9);
        double top = 0.0;
        for (int i = 0; i < 180; ++i)
        {
            frames(1);
            // Checked after every frame, because a short jump would no longer show in the final
            // speed. The limit is the upward cap of 0.8 with a little slack.
            EXPECT_LE(body->linear_velocity().y, 0.81);
            top = std::max(top, body->global_position().y);
        }
        EXPECT_LT(top, 1.5);
        EXPECT_LT(body->global_position().y, 0.6);
        LoadoutStow::clear(harness.tree());
        frames(1);
    }
}

TEST_F(DroppedTest, CapsAfterAWildKick)
{
    DroppedWeapon* body = drop("m40", {0.0, 0.3, 0.0});
    frames(60);
    body->set_linear_velocity({80.0, 60.0, 0.0});
    // The fixed tick rate gives the next check its number: one step of gravity adds at most 9.81 /
    // 60, about 0.16 m/s.
    harness.tree().set_physics_ticks_per_second(60);
    frames(1);
    const Vector3 v = body->linear_velocity();
    EXPECT_LE(std::hypot(v.x, v.z), 3.0 + 1e-6 + 9.81 / 60.0);
    EXPECT_LE(v.y, 0.8 + 1e-6);
    frames(1);
    EXPECT_LE(body->linear_velocity().length(), 9.5);
}

TEST_F(DroppedTest, TheHoverGuardSetsAFloatingBodyDown)
{
    DroppedWeapon* body = drop("m40", {0.0, 1.0, 0.0});
    // Without gravity the body hangs at 1 m with no speed, which is the state the guard has to
    // notice.
    body->set_gravity_enabled(false);
    engine::test::LogCapture log;
    frames(120);
    EXPECT_TRUE(log.contains("DROPPED: m40 schwebte"));
    // This is the height of the body's origin, not of its box bottom, hence 0.1 and not 0.
    EXPECT_NEAR(body->global_position().y, 0.1, 0.02);
}

TEST_F(DroppedTest, APitFloorCatchesItAndTheMatchLayerToo)
{
    struct Case
    {
        const char* name;
        uint32_t layer;
    };
    for (const Case& c : {Case{"pit floor on bit 1", 1U}, Case{"ground with bit 512 only", 512U}})
    {
        SCOPED_TRACE(c.name);
        auto* floor = hub->create_child<engine::StaticBody>("Pit");
        floor->set_collision_layer(c.layer);
        floor->create_child<engine::CollisionShape>("Shape")->set_shape(
            engine::PhysicsShape::box({4, 0.2, 4}));
        // The box is 0.2 high, so its top lies at -3.1 + 0.1 = -3.0, the height the body is
        // measured against below.
        floor->set_position({20.0, -3.1, 0.0});
        frames(1);
        DroppedWeapon* body = drop(c.layer == 1U ? "ar1" : "m40", {20.0, -1.0, 0.0});
        // The body starts below the height of the main floor. A rescue that went by height alone
        // would lift it, so the highest point is tracked to show that it only fell.
        const double start = body->global_position().y;
        double top = start;
        for (int i = 0; i < 240; ++i)
        {
            frames(1);
            top = std::max(top, body->global_position().y);
        }
        EXPECT_LT(top, start + 0.05);
        EXPECT_LT(body->linear_velocity().length(), 0.2);
        EXPECT_NEAR(box_bottom(body), -3.0, 0.06);
        floor->queue_free();
        LoadoutStow::clear(harness.tree());
        frames(1);
    }
}

TEST_F(DroppedTest, TwoPistolsAtOneSpotBothComeToRest)
{
    DroppedWeapon* a = drop("pistol1", {0.0, 0.05, 0.0});
    frames(1);
    DroppedWeapon* b = drop("pistol2", {0.0, 0.05, 0.0});
    frames(180);
    ASSERT_FALSE(a->is_queued_for_deletion());
    ASSERT_FALSE(b->is_queued_for_deletion());
    // Dropped at the same point, the two must have parted, not settled inside each other.
    EXPECT_GT((a->global_position() - b->global_position()).length(), 0.01);
    EXPECT_LT(a->linear_velocity().length(), 0.1);
    EXPECT_LT(b->linear_velocity().length(), 0.1);
    // The limit is looser than for a single body, as one pistol may come to rest partly on the
    // other.
    EXPECT_LT(box_bottom(a), 0.12);
    EXPECT_LT(box_bottom(b), 0.12);
}

TEST_F(DroppedTest, TwoRecoveriesThenTheBodyGoesAndTheLoadoutIsRestowed)
{
    stow();
    DroppedWeapon* body = drop("ar1", {0.0, 1.0, 0.0});
    frames(30);
    const engine::ObjectRef<DroppedWeapon> ref(body);
    engine::test::LogCapture log;
    for (int fall = 1; fall <= 2; ++fall)
    {
        SCOPED_TRACE(fall);
        body->set_global_position({0.0, -45.0, 0.0});
        frames(1);
        // The body must still be there before it is read, since a recovery moves the same body and
        // does not replace it.
        ASSERT_TRUE(ref);
        EXPECT_NEAR(body->global_position().y, 0.15, 0.02);
        // The capture spans both falls, so the count runs 1, then 2.
        EXPECT_EQ(log.count("ist durch den Boden geraten"), static_cast<size_t>(fall));
    }
    // The third fall is one more than the body is allowed, so it is removed and not lifted again.
    body->set_global_position({0.0, -45.0, 0.0});
    frames(1);
    frames(2);
    EXPECT_FALSE(ref);
    EXPECT_TRUE(back->is_occupied());
    EXPECT_TRUE(hip_r->is_occupied());
    // Restowing fills the back and the hip and leaves no third weapon behind from the drop.
    EXPECT_EQ(weapons().size(), 2U);
}

TEST_F(DroppedTest, NoGroundBelowTheDropPointRestowsAtOnce)
{
    stow();
    // At x = 100 there is no floor to set the body back on, so the very first fall already ends in
    // a restow.
    DroppedWeapon* body = drop("ar1", {100.0, 1.0, 0.0});
    const engine::ObjectRef<DroppedWeapon> ref(body);
    frames(30);
    body->set_global_position({100.0, -45.0, 0.0});
    frames(3);
    EXPECT_FALSE(ref);
    EXPECT_EQ(weapons().size(), 2U);
}

TEST_F(DroppedTest, PickUpEdgeAndReach)
{
    struct Case
    {
        const char* name;
        double offset;       ///< metres above GripRear
        bool early_press;    ///< pressed within the grace and held
        bool early_release;  ///< pressed and let go within the grace
        bool picked;
    };
    // The reach includes its limit: 0.3 m picks up, 0.31 m does not. A press made during the grace
    // counts once the grace is over, but only if the grip is still down then.
    const Case cases[] = {
        {"fresh press at 0.1 m", 0.1, false, false, true},    {"exactly 0.3 m", 0.3, false, false, true},
        {"beyond 0.3 m", 0.31, false, false, false},          {"held from the grace", 0.1, true, false, true},
        {"let go within the grace", 0.1, false, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The hand is opened and moved away first, so that neither an old press nor its old place
        // can take the new body.
        grip(right, false);
        move_to(right, {3.0, 2.0, 0.0});
        frames(2);
        DroppedWeapon* body = drop("pistol1", {0.0, 0.3, 0.0});
        WeaponNode* w = body->weapon.get();
        // A frozen body keeps its grip in place, so the offset is still exact after the waiting
        // frames.
        body->set_frozen(true);
        const Vector3 target = grip_of(w) + Vector3{0.0, c.offset, 0.0};
        move_to(right, target);
        frames(1);
        if (c.early_press || c.early_release)
        {
            grip(right, true);
            frames(2);
            if (c.early_release)
            {
                grip(right, false);
            }
            // These frames outlast the grace, so a grip that is still held gets its chance to pick
            // up.
            frames(30);
        }
        else
        {
            frames(30);
            // The hand sits exactly at the target now; press afresh.
            grip(right, true);
            frames(4);
        }
        EXPECT_EQ(w->is_held_by(right), c.picked);
        EXPECT_EQ(bodies().empty(), c.picked);
        grip(right, false);
        LoadoutStow::clear(harness.tree());
        frames(2);
    }
}

TEST_F(DroppedTest, OnePressTakesOneOfTwoAndBothHandsGetOneWinner)
{
    // Two weapons of the same id within reach: exactly one is taken.
    DroppedWeapon* a = drop("pistol1", {0.0, 0.3, 0.0});
    DroppedWeapon* b = drop("pistol1", {0.1, 0.3, 0.0});
    a->set_frozen(true);
    b->set_frozen(true);
    // The midpoint puts both grips at about 0.05 m, well within reach, so distance does not rule
    // out either pistol.
    move_to(right, (grip_of(a->weapon.get()) + grip_of(b->weapon.get())) * 0.5);
    frames(30);
    grip(right, true);
    frames(3);
    EXPECT_EQ(held_by(right), 1);
    EXPECT_EQ(bodies().size(), 1U);
    grip(right, false);
    LoadoutStow::clear(harness.tree());
    frames(2);

    // Different ids: the nearer one.
    DroppedWeapon* near = drop("pistol2", {0.0, 0.3, 0.0});
    DroppedWeapon* far = drop("pistol1", {0.25, 0.3, 0.0});
    near->set_frozen(true);
    far->set_frozen(true);
    WeaponNode* wn = near->weapon.get();
    // The hand is about 0.07 m from the nearer grip, while the other pistol lies 0.25 m further
    // along x.
    move_to(right, grip_of(wn) + Vector3{0.05, 0.05, 0.0});
    frames(30);
    grip(right, true);
    frames(3);
    EXPECT_TRUE(wn->is_held_by(right));
    EXPECT_EQ(held_by(right), 1);
    grip(right, false);
    LoadoutStow::clear(harness.tree());
    frames(2);

    // Both hands on one weapon in one frame: one of them gets it.
    DroppedWeapon* one = drop("pistol1", {0.0, 0.3, 0.0});
    one->set_frozen(true);
    WeaponNode* w = one->weapon.get();
    move_to(right, grip_of(w) + Vector3{0.05, 0.0, 0.0});
    move_to(left, grip_of(w) + Vector3{-0.05, 0.0, 0.0});
    frames(30);
    grip(right, true);
    grip(left, true);
    frames(3);
    // The sum leaves open which hand wins; it only rules out both or neither.
    EXPECT_EQ(held_by(right) + held_by(left), 1);
    EXPECT_TRUE(bodies().empty());
}

TEST_F(DroppedTest, AHandHoldingAWeaponPicksNothingUp)
{
    stow();
    draw(right, hip_r);
    // The grip stays down: when the body's grace ends it counts as a fresh press, of a busy hand.
    ASSERT_NE(pistol->current_weapon(), nullptr);
    // The second pistol lies right at the grip of the held one, so only the busy hand can be the
    // reason it is left alone.
    DroppedWeapon* body = drop("pistol2", grip_of(pistol->current_weapon()));
    body->set_frozen(true);
    const engine::ObjectRef<DroppedWeapon> ref(body);
    frames(30);
    ASSERT_TRUE(ref);
    EXPECT_NE(body->weapon.get(), nullptr);
    EXPECT_EQ(held_by(right), 1);
}

TEST_F(DroppedTest, AWeaponWithoutOwnerIsAdoptedByTheFirstFreeOwnerOfItsId)
{
    stow();
    draw(right, hip_r);  // the right hand's pistol owner is equipped now
    move_to(right, {1.5, 1.0, -1.0});
    release(right);
    ASSERT_EQ(bodies().size(), 1U);
    // Clearing takes the dropped pistol away, so its owner is free again to adopt another weapon.
    LoadoutStow::clear(harness.tree());
    frames(2);
    // A wall copy of pistol1 on the ground: the first owner whose loadout id matches and is not equipped.
    DroppedWeapon* body = drop("pistol1", {0.0, 0.3, 0.0});
    body->set_frozen(true);
    WeaponNode* w = body->weapon.get();
    move_to(left, grip_of(w));
    frames(30);
    grip(left, true);
    frames(3);
    ASSERT_TRUE(w->is_held_by(left));
    // The left hand picks up, yet the owner on the right hand gets the weapon: the choice follows
    // the loadout id and the group order, not the hand.
    EXPECT_TRUE(pistol->equipped) << "the right hand's pistol owner comes first in the group";
    EXPECT_EQ(pistol->current_weapon(), w);
}

}  // namespace
}  // namespace game::test
