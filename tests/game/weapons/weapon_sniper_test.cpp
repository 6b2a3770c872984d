// The sniper rifles: the scope geometry of sr1 to sr6, the M40's line of sight, one shot per press with the
// rifle's profile, the M40 passed between the hands starting with either hand, and which attachments keep
// the scope view.
#include "engine/math/basis.h"
#include "engine/scene/camera_3d.h"
#include "engine/scene/viewport.h"
#include "game/weapons/m40_weapon.h"
#include "game/weapons/weapon_children.h"
#include "game/weapons/weapon_node.h"
#include "game/weapons/weapon_scope.h"
#include "tests/game/weapons/weapon_test_util.h"
#include "tests/support/log_capture.h"
#include "tests/support/signal_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace game::test {
namespace {

using engine::Transform3D;
using engine::Vector3;

// Puts weapon nodes into a simulated scene, steers hands and head through the fixture's XR
// interface, and reads the weapon's state once the tree has been stepped. Poses and buttons are
// only noted when set, so a change has to be followed by frames() or physics_steps() before it can
// be checked. The tests that loop over rifles, hands or cases keep one scene for all passes, so
// each pass queues its weapon for deletion and steps a frame before the next one begins.
constexpr double DEG = 3.14159265358979323846 / 180.0;

// Multiplies the local transforms from the node up to, but not including, the weapon, so the
// result maps the node's space into the weapon's and does not depend on where the weapon stands.
// Without rotation, a lens at z -0.1 under a part at y 0.05 gives (0, 0.05, -0.1). A null node
// gives the identity, and if the weapon is not an ancestor the walk runs on to the root.
Transform3D to_weapon(const engine::Node* node, const engine::Node* weapon)
{
    Transform3D rel = Transform3D::IDENTITY;
    for (const engine::Node* n = node; n != nullptr && n != weapon; n = n->parent())
    {
        if (const auto* n3 = dynamic_cast<const engine::Node3D*>(n))
        {
            // The parent goes on the left because the walk climbs from child to parent; swapped,
            // the offsets would be wrong as soon as a parent is rotated or scaled.
            rel = n3->transform() * rel;
        }
    }
    return rel;
}

/// A manual action that always lets the shot go, so the cadence alone decides.
class OpenCycle : public engine::Node3D, public ShotCycle
{
public:
    OpenCycle()
        : engine::Node3D(WeaponNode::NODE_MANUAL_ACTION)
    {
    }
    bool permit_fire() override { return true; }
    // Keeps no state, so permit_fire() still answers true right after a shot and no bolt has to be
    // worked in between.
    void on_fired() override {}
};

class SniperTest : public HandsTest
{
protected:
    // Markers are read in world space while place() sets a controller relative to the XR origin,
    // so a marker position goes through here before a hand is put on it.
    [[nodiscard]] Vector3 to_origin(const Vector3& world) const
    {
        return origin->global_transform().affine_inverse().xform(world);
    }
    // Counts the physics ticks that have really run instead of the calls made, so a step that
    // rounding leaves short of a tick cannot shorten the time simulated.
    void physics_steps(int steps)
    {
        const double dt = 1.0 / harness.tree().physics_ticks_per_second();
        const uint64_t end = harness.tree().physics_frame_count() + static_cast<uint64_t>(steps);
        while (harness.tree().physics_frame_count() < end)
        {
            harness.step_once(dt);
        }
    }
};

TEST_F(SniperTest, EveryRifleCarriesItsScopeAlongTheBarrel)
{
    for (int i = 1; i <= 6; ++i)
    {
        const std::string id = "sr" + std::to_string(i);
        SCOPED_TRACE(id);
        std::unique_ptr<WeaponNode> made = WeaponNode::create(id);
        ASSERT_NE(made, nullptr);
        made->set_position({0.0, 1.0, -2.0});
        // The scene takes ownership here; the raw pointer stays usable until the queued deletion
        // at the end of the pass.
        auto* weapon = static_cast<WeaponNode*>(scene->add_child(std::move(made)));
        frames(1);
        const auto* eye = weapon->find_child<engine::Node3D>(WeaponNode::MARKER_SCOPE_EYE);
        const auto* grip_rear = weapon->find_child<engine::Node3D>(WeaponNode::MARKER_GRIP_REAR);
        const engine::Node* lens = weapon->find_descendant(WeaponScope::NODE_LENS);
        const auto* image = weapon->find_child<engine::Node3D>(WeaponScope::NODE_IMAGE);
        ASSERT_NE(eye, nullptr);
        ASSERT_NE(grip_rear, nullptr);
        ASSERT_NE(lens, nullptr);
        ASSERT_NE(image, nullptr);
        ASSERT_TRUE(weapon->_scope_viewport);
        // The lens may sit deep inside the model, so its position is composed up to the weapon,
        // whereas the eye marker's own position is used as it is.
        const Vector3 lens_at = to_weapon(lens, weapon).origin;
        const Vector3 sight = (lens_at - eye->position()).normalized();
        // A dot product above 0.999 allows about 2.6° between the line of sight and the barrel
        // axis; the absolute value accepts the eye on either side of the lens.
        EXPECT_GT(std::abs(sight.dot(Vector3{0.0, 0.0, -1.0})), 0.999);
        EXPECT_GT(eye->position().y, grip_rear->position().y);
        const engine::AABB extent =
            WeaponNode::mesh_extent(weapon->find_child(WeaponNode::NODE_MODEL),
                                    weapon->find_child<engine::Node3D>(WeaponNode::NODE_MODEL)->transform());
        // The box position is its lower corner, so this is the middle height: a model from -0.1
        // with a height of 0.3 has its middle at 0.05, and the eye must lie above that.
        EXPECT_GT(eye->position().y, extent.position.y + extent.size.y / 2.0);
        // The image sits on the lens, shifted along +Z, which is away from the muzzle and toward
        // the shooter's eye.
        const Vector3 expected = lens_at + Vector3{0.0, 0.0, WeaponScope::SCOPE_IMAGE_LIFT};
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_LT(std::abs(image->position()[axis] - expected[axis]), 0.002) << "axis " << axis;
        }
        weapon->queue_free();
        frames(1);
    }
}

TEST_F(SniperTest, TheM40LooksAlongItsMuzzleOnceActive)
{
    // Capturing starts before the weapon exists, so what it logs while being set up is caught as
    // well.
    engine::test::LogCapture log;
    // Held in the right hand: only a weapon in a hand renders its scope.
    place(right, {0.0, 1.0, -2.0});
    grip(right, true);
    frames(1);
    auto* weapon = static_cast<M40Weapon*>(scene->add_child(M40Weapon::instantiate_scene()));
    frames(1);
    weapon->attach(right);
    frames(2);
    // The head goes to the eye marker only after the weapon has been attached and stepped, because
    // the marker moves along with the hand.
    sim->set_head_transform(
        weapon->find_child<engine::Node3D>(WeaponNode::MARKER_SCOPE_EYE)->global_transform());
    frames(3);
    ASSERT_TRUE(weapon->_scope_active);
    const Vector3 muzzle = -weapon->find_child<engine::Node3D>(WeaponNode::MARKER_MUZZLE)->global_basis().z;
    // Both nodes look along their own -Z. The angle is in radians, hence the factor: 0.5° is about
    // 0.0087.
    EXPECT_LT(muzzle.angle_to(-weapon->scope_view()->camera()->global_basis().z), 0.5 * DEG);
    EXPECT_TRUE(log.contains("Achs-Abw. 0.00°)"));
}

TEST_F(SniperTest, OneShotPerPressWithTheRiflesProfile)
{
    // A fixed rate turns step counts into time: 60 steps are 1 s, 40 steps about 0.67 s and 2
    // steps about 0.03 s.
    harness.tree().set_physics_ticks_per_second(60);
    for (const char* id : {"sr1", "sr2", "sr3", "sr4", "sr5", "sr6", "m40"})
    {
        SCOPED_TRACE(id);
        place(right, {0.0, 1.2, 0.0});
        grip(right, true);
        // Starts with the trigger released, so that the press further down is a fresh one for this
        // rifle.
        trigger(right, false);
        frames(1);
        std::unique_ptr<WeaponNode> made = WeaponNode::create(id);
        ASSERT_NE(made, nullptr);
        made->add_child(std::make_unique<OpenCycle>());
        auto* weapon = static_cast<WeaponNode*>(scene->add_child(std::move(made)));
        weapon->attach(right);
        int shots = 0;
        // The handler refers to a local of this pass, so the weapon has to be gone before the pass
        // ends.
        weapon->fire_requested.connect(weapon, [&shots](const Vector3&, const Vector3&) { ++shots; });
        EXPECT_EQ(weapon->fire_profile_name(), id);
        // The timings below rest on this range: a wait of 1 s outlasts even the longest interval,
        // and a press after 4 steps falls inside even the shortest.
        EXPECT_GE(weapon->fire_interval, 0.45);
        EXPECT_LE(weapon->fire_interval, 0.90);

        trigger(right, true);
        physics_steps(60);  // held 1 s
        EXPECT_EQ(shots, 1);
        trigger(right, false);
        physics_steps(60);
        EXPECT_EQ(shots, 1) << "released";
        trigger(right, true);
        physics_steps(2);
        EXPECT_EQ(shots, 2) << "pressed again after the interval";
        trigger(right, false);
        physics_steps(2);
        trigger(right, true);
        // The press comes about 0.07 s after the second shot. For a rifle with an interval of 0.45
        // s the hold lasts beyond its end, so this also shows that an early press is not saved up
        // and fired later.
        physics_steps(40);
        EXPECT_EQ(shots, 2) << "a press inside the interval is lost";
        trigger(right, false);
        // The support hand's trigger never fires.
        place(
            left,
            to_origin(weapon->find_child<engine::Node3D>(WeaponNode::MARKER_GRIP_FRONT)->global_position()));
        grip(left, true);
        frames(3);
        ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
        EXPECT_EQ(weapon->_trigger_hand.get(), right);
        EXPECT_EQ(weapon->_support_hand.get(), left);
        // Lets the interval run out first; otherwise the left trigger could stay silent merely
        // because the rifle was not ready.
        physics_steps(60);
        trigger(left, true);
        physics_steps(10);
        EXPECT_EQ(shots, 2);
        trigger(left, false);
        // The hands outlive the pass, so the support hand lets go here and the next rifle starts
        // in one hand.
        grip(left, false);
        frames(2);
        weapon->detach();
        weapon->enter_slot(nullptr);
        weapon->queue_free();
        frames(1);
    }
}

TEST_F(SniperTest, TheM40PassesBetweenTheHandsStartingWithEither)
{
    for (const bool left_first : {true, false})
    {
        SCOPED_TRACE(left_first ? "left first" : "right first");
        engine::XRController3D* first = left_first ? left : right;
        engine::XRController3D* second = left_first ? right : left;
        place(first, {0.0, 1.2, 0.0});
        grip(first, true);
        grip(second, false);
        frames(1);
        auto* weapon = static_cast<M40Weapon*>(scene->add_child(M40Weapon::instantiate_scene()));
        engine::test::SignalRecorder<> drops(weapon->dropped);
        weapon->attach(first);
        frames(1);
        EXPECT_EQ(weapon->_trigger_hand.get(), first);
        const auto marker = [weapon](std::string_view name) {
            return weapon->find_child<engine::Node3D>(name)->global_position();
        };
        EXPECT_LT((marker(WeaponNode::MARKER_GRIP_REAR) - first->global_position()).length(), 0.001);
        // Both grip points are noted while the weapon rests in the first hand, because they serve
        // as fixed targets for the hands later on.
        const Vector3 front_at = to_origin(marker(WeaponNode::MARKER_GRIP_FRONT));
        const Vector3 rear_at = to_origin(marker(WeaponNode::MARKER_GRIP_REAR));

        place(second, front_at);
        grip(second, true);
        frames(1);
        ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
        EXPECT_EQ(weapon->_trigger_hand.get(), first);
        // Direction of the barrel under two hands, kept to compare with the second two-handed
        // hold.
        const Vector3 barrel = -weapon->global_basis().z;
        frames(15);  // past the grace
        grip(first, false);
        frames(1);
        EXPECT_EQ(drops.count(), 0U);
        // When the trigger hand lets go, the support hand takes over its role without a drop, and
        // the weapon stays with its front grip in that hand.
        EXPECT_EQ(weapon->_trigger_hand.get(), second);
        EXPECT_EQ(weapon->_support_hand.get(), nullptr);
        EXPECT_LT((marker(WeaponNode::MARKER_GRIP_FRONT) - second->global_position()).length(), 0.01);

        // The second hand has not moved, so the old rear grip position is still the place to reach
        // for.
        place(first, rear_at);
        grip(first, true);
        frames(1);
        ASSERT_EQ(weapon->grip_mode, WeaponNode::Grip::TWO_HANDS);
        EXPECT_GT((-weapon->global_basis().z).dot(barrel), 0.999) << "pointing as before";

        grip(second, false);
        frames(1);
        EXPECT_EQ(drops.count(), 0U);
        EXPECT_EQ(weapon->_trigger_hand.get(), first);
        EXPECT_LT((marker(WeaponNode::MARKER_GRIP_REAR) - first->global_position()).length(), 0.01);

        grip(first, false);
        frames(1);
        // Only the release of the last hand counts as a drop; the two handovers before left the
        // counter at 0.
        EXPECT_EQ(drops.count(), 1U);
        EXPECT_EQ(weapon->grip_mode, WeaponNode::Grip::NONE);
        weapon->enter_slot(nullptr);
        weapon->queue_free();
        frames(1);
    }
}

TEST_F(SniperTest, WhichAttachmentsKeepTheScopeView)
{
    struct Case
    {
        const char* what;
        // A factory, so that each weapon is built in its own pass and has its attachments before
        // it enters the tree.
        std::function<std::unique_ptr<WeaponNode>()> make;
        bool view;
    };
    const Case cases[] = {
        {"sr1 with a collimator",
         [] {
             auto w = WeaponNode::create("sr1");
             w->set_attachments({{"sight", "sight_collimator"}});
             return w;
         },
         false},
        {"sr1 with only a muzzle part",
         [] {
             auto w = WeaponNode::create("sr1");
             w->set_attachments({{"muzzle", "muzzle_compensator_01"}});
             return w;
         },
         true},
        {"the M40 with attachments",
         [] {
             std::unique_ptr<WeaponNode> w = M40Weapon::instantiate_scene();
             w->set_attachments({{"muzzle", "muzzle_suppressor_01"}, {"bar_bottom", "foregrip_vertical_01"}});
             return w;
         },
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::unique_ptr<WeaponNode> made = c.make();
        made->set_position({0.0, 1.0, -2.0});
        auto* weapon = static_cast<WeaponNode*>(scene->add_child(std::move(made)));
        frames(1);
        // Viewport, view node and image must agree: all three exist, or none does.
        EXPECT_EQ(static_cast<bool>(weapon->_scope_viewport), c.view);
        EXPECT_EQ(weapon->find_child(WeaponScope::NODE_VIEW) != nullptr, c.view);
        EXPECT_EQ(weapon->find_child(WeaponScope::NODE_IMAGE) != nullptr, c.view);
        weapon->queue_free();
        frames(1);
    }
}

}  // namespace
}  // namespace game::test
