// Tests for the ballistic profiles, the cartridge library and the casing pool.
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/weapons/ballistics.h"
#include "game/weapons/cartridge_library.h"
#include "game/weapons/casings_pool.h"
#include "game/weapons/weapon_node.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace game::test {
namespace {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

/// The height of a trajectory along −Z where it passes `distance`, interpolated between its points.
std::optional<double> height_at(const std::vector<Vector3>& points, double distance)
{
    // Walks neighbouring pairs, so an empty or one-point trajectory skips the loop and gives
    // nullopt.
    for (size_t i = 1; i < points.size(); ++i)
    {
        // Shots fly towards −Z, so negating z turns a position into a distance that grows
        // downrange.
        const double a = -points[i - 1].z;
        const double b = -points[i].z;
        // The first pair that brackets the distance wins. With y = 1.0 at 10 m and y = 0.8 at 20
        // m, asking for 15 m gives 1.0 − 0.2 · 5 / 10 = 0.9.
        if (a <= distance && b >= distance)
        {
            return points[i - 1].y + (points[i].y - points[i - 1].y) * (distance - a) / (b - a);
        }
    }
    // The trajectory ended short of the distance. Callers assert on the optional before reading
    // it, so a short flight fails the test instead of yielding a made-up height.
    return std::nullopt;
}

TEST(BallisticsTest, ZeroAnglesLieInTheirWindows)
{
    EXPECT_GE(M40Ballistics::zero_elevation_angle(), 0.0005);
    EXPECT_LE(M40Ballistics::zero_elevation_angle(), 0.0012);
    EXPECT_GE(PistolBallistics::zero_elevation_angle(), 0.0);
    EXPECT_LE(PistolBallistics::zero_elevation_angle(), 0.005);
    // Computed once: the cached value comes back unchanged.
    EXPECT_EQ(M40Ballistics::zero_elevation_angle(), M40Ballistics::zero_elevation_angle());
    // Ties the angle to its meaning: a rifle shot raised by it is back at height 0 at a distance
    // of 100.
    EXPECT_NEAR(M40Ballistics::profile().height_at(M40Ballistics::zero_elevation_angle(), 100.0), 0.0, 1e-6);
}

TEST(BallisticsTest, RifleDropAt800MetresAndPistolAt50Metres)
{
    // Drops below are measured from this height, not from y = 0, so a shot may well end at a
    // negative y.
    const Vector3 muzzle{0.0, 1.6, 0.0};
    const auto rifle = M40Ballistics::simulate_trajectory(muzzle, {0.0, 0.0, -1.0}, 1.0 / 120.0, 5.0);
    const std::optional<double> at800 = height_at(rifle, 800.0);
    ASSERT_TRUE(at800);
    // The window is a drop below the muzzle: with the muzzle at 1.6, the height at 800 has to lie
    // between −6.1 and −5.1.
    EXPECT_GE(muzzle.y - *at800, 6.7);
    EXPECT_LE(muzzle.y - *at800, 7.7);

    const auto pistol = PistolBallistics::simulate_trajectory(muzzle, {0.0, 0.0, -1.0}, 1.0 / 120.0, 1.0);
    const std::optional<double> at50 = height_at(pistol, 50.0);
    ASSERT_TRUE(at50);
    EXPECT_LE(muzzle.y - *at50, 0.35);
    // Together with the line above this brackets the pistol at 50: no higher than the muzzle and
    // at most 0.35 below it.
    EXPECT_LE(*at50, muzzle.y);
    for (const Vector3& p : pistol)
    {
        // Checked on each point, not just the last. The extra 1.0 leaves room for a point slightly
        // past the range limit.
        EXPECT_LE((p - muzzle).length(), PistolBallistics::MAX_RANGE + 1.0);
    }
}

TEST(BallisticsTest, StepLimitsEndTheDefaultTrajectories)
{
    EXPECT_EQ(M40Ballistics::profile().step_limit(), 238);
    EXPECT_EQ(PistolBallistics::profile().step_limit(), 108);
    // No step or duration is passed here, so the defaults decide where the flight ends.
    const auto rifle = M40Ballistics::simulate_trajectory({}, {0.0, 0.0, -1.0});
    const double rifle_end = rifle.back().length();
    EXPECT_GT(rifle_end, 1000.0);
    // Ending below MAX_RANGE shows that the range limit is not what stopped the rifle shot.
    EXPECT_LT(rifle_end, M40Ballistics::MAX_RANGE);
    const auto pistol = PistolBallistics::simulate_trajectory({}, {0.0, 0.0, -1.0});
    EXPECT_NEAR(pistol.back().length(), 300.0, 10.0);
}

TEST(BallisticsTest, ZeroAimIsEmptyAndAVerticalAimIsNotRaised)
{
    // A zero aim has no direction to normalise, so the result holds no points at all, not even the
    // muzzle.
    EXPECT_TRUE(M40Ballistics::simulate_trajectory({}, {}).empty());
    const auto up = M40Ballistics::simulate_trajectory({}, {0.0, 1.0, 0.0});
    // Has to be an ASSERT: up[1] is read next and would be out of bounds on a shorter trajectory.
    ASSERT_GE(up.size(), 2U);
    // Any sideways part in the first step would mean that the zero elevation had tilted the
    // vertical aim.
    EXPECT_NEAR(up[1].x, 0.0, 1e-9);
    EXPECT_NEAR(up[1].z, 0.0, 1e-9);
    // Compares addresses, so the lookup must hand out the one shared profile rather than an equal
    // copy. An unknown name falls back to the rifle profile.
    EXPECT_EQ(&WeaponNode::ballistics_class("pistol"), &PistolBallistics::profile());
    EXPECT_EQ(&WeaponNode::ballistics_class("m40"), &M40Ballistics::profile());
    EXPECT_EQ(&WeaponNode::ballistics_class("anything"), &M40Ballistics::profile());
}

class CartridgeTest : public WeaponTreeTest
{
};

TEST_F(CartridgeTest, BulletVisualsMeasureTheirLengthCentredAlongMinusZ)
{
    struct Case
    {
        CartridgeLibrary::Kind kind;
        double length;
    };
    for (const Case& c :
         {Case{CartridgeLibrary::Kind::RIFLE, 0.07}, Case{CartridgeLibrary::Kind::PISTOL, 0.032}})
    {
        SCOPED_TRACE(c.length);
        std::unique_ptr<engine::Node3D> visual = CartridgeLibrary::projectile(c.kind);
        EXPECT_EQ(visual->name(), CartridgeLibrary::NODE_VISUAL);
        ASSERT_EQ(visual->get_child_count(), 1);
        // Passing the visual's own transform measures the box in its parent's space, so a wrong
        // rotation or offset on the visual itself shows up in the checks below.
        const engine::AABB box = WeaponNode::mesh_extent(visual.get(), visual->transform());
        EXPECT_NEAR(box.size.z, c.length, 0.003);
        EXPECT_LE(box.size.x, 0.02);
        EXPECT_LE(box.size.y, 0.02);
        // The box has to be centred on the origin, so that placing the visual at a point puts the
        // middle of the bullet there and not its tip or base.
        EXPECT_LT(box.get_center().length(), 0.003);
    }
}

TEST(CartridgeLibraryTest, FlightBasisAndCasingMeshes)
{
    // A direction along +Z is the exact opposite of the −Z that the visuals point along, so the
    // basis has to make a half turn.
    const Basis along_z = CartridgeLibrary::flight_basis({0.0, 0.0, 1.0});
    EXPECT_GT((-along_z.z).dot({0.0, 0.0, 1.0}), 0.999999);
    EXPECT_EQ(CartridgeLibrary::flight_basis({}), Basis::IDENTITY);
    // Two hard inputs in one: the direction is parallel to UP, where a look-at with UP as its
    // reference has no sideways axis, and its length is 5, which must not end up as scale in the
    // basis.
    const Basis up = CartridgeLibrary::flight_basis({0.0, 5.0, 0.0});
    EXPECT_GT((-up.z).dot(Vector3::UP), 0.999999);
    EXPECT_TRUE(up.is_orthonormal());
    EXPECT_NE(CartridgeLibrary::casing_mesh(CartridgeLibrary::Kind::RIFLE),
              CartridgeLibrary::casing_mesh(CartridgeLibrary::Kind::PISTOL));
    // The same kind gives the same mesh object on each call, so thrown casings can share it.
    EXPECT_EQ(CartridgeLibrary::casing_mesh(CartridgeLibrary::Kind::RIFLE),
              CartridgeLibrary::casing_mesh(CartridgeLibrary::Kind::RIFLE));
    // The casing mesh has its length along Y, whereas the bullet visuals lie along Z.
    EXPECT_NEAR(CartridgeLibrary::casing_mesh(CartridgeLibrary::Kind::RIFLE)->get_aabb().size.y, 0.0527,
                1e-6);
    EXPECT_EQ(CartridgeLibrary::kind_for("pistol"), CartridgeLibrary::Kind::PISTOL);
    EXPECT_EQ(CartridgeLibrary::kind_for("m40"), CartridgeLibrary::Kind::RIFLE);
}

class CasingsPoolTest : public WeaponTreeTest
{
protected:
    /// The visible casing nodes of the pool.
    static std::vector<engine::MeshInstance3D*> shown(const CasingsPool* pool)
    {
        // The pool hides casings instead of removing them, so visibility tells a thrown casing
        // from a waiting one.
        std::vector<engine::MeshInstance3D*> out;
        for (const auto& child : pool->children())
        {
            auto* mi = dynamic_cast<engine::MeshInstance3D*>(child.get());
            if (mi != nullptr && mi->is_visible())
            {
                out.push_back(mi);
            }
        }
        return out;
    }
    void ground(uint32_t layer)
    {
        auto* body = harness.root()->create_child<engine::StaticBody>("Ground");
        body->set_collision_layer(layer);
        // The box is 1 thick and centred at −0.5, which puts its top face at y = 0, the height the
        // tests compare against.
        body->set_position({0.0, -0.5, 0.0});
        body->create_child<engine::CollisionShape>("Shape")->set_shape(
            engine::PhysicsShape::box({50.0, 1.0, 50.0}));
    }
};

TEST_F(CasingsPoolTest, FifteenThrowsKeepTwelveAndAllGoWithoutLeaking)
{
    CasingsPool* pool = CasingsPool::warm(&harness.tree());
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->name(), CasingsPool::NODE_NAME);
    EXPECT_EQ(pool->parent(), harness.root());
    EXPECT_EQ(pool->get_child_count(), 12);
    EXPECT_EQ(CasingsPool::pool_for(&harness.tree()), pool);
    // Three more throws than the pool has nodes: the last three have to take over casings that are
    // still out, since none is free by then.
    for (int i = 0; i < 15; ++i)
    {
        pool->eject(Transform3D{Basis::IDENTITY, {0.0, 1.5, 0.0}}, WeaponNode::EJECT_PORT_LOCAL,
                    i % 2 == 0 ? CartridgeLibrary::Kind::RIFLE : CartridgeLibrary::Kind::PISTOL);
    }
    EXPECT_EQ(pool->active_count(), 12);
    EXPECT_EQ(pool->free_count(), 0);
    EXPECT_EQ(shown(pool).size(), 12U);
    // At 60 steps a second this is 5.5 s, longer than the 4 s a casing may exist, so even the last
    // throw has run out.
    harness.step_frames(330);
    EXPECT_EQ(pool->active_count(), 0);
    // The nodes stay in the pool after their time is up; they are only hidden, ready for the next
    // throw.
    EXPECT_EQ(pool->get_child_count(), 12);
    EXPECT_TRUE(shown(pool).empty());
    // With no casing out, the pool stops its own physics step.
    EXPECT_FALSE(pool->is_physics_processing());
    EXPECT_EQ(CasingsPool::pool_for(nullptr), nullptr);
}

TEST_F(CasingsPoolTest, ACasingBouncesSettlesLiesTwoSecondsAndVanishes)
{
    ground(CasingsPool::GROUND_LAYER);
    CasingsPool* pool = CasingsPool::warm(&harness.tree());
    pool->eject(Transform3D{Basis::IDENTITY, {0.0, 0.5, 0.0}}, {}, CartridgeLibrary::Kind::RIFLE);
    ASSERT_EQ(shown(pool).size(), 1U);
    // This pointer stays usable after the casing vanishes because the pool keeps its nodes.
    engine::MeshInstance3D* casing = shown(pool).front();
    double lowest = 1e9;
    int still_steps = 0;
    // −1 means not yet settled; the first still step replaces it and later ones leave it alone.
    int settled_at = -1;
    Vector3 last = casing->global_position();
    int step = 0;
    // 300 steps are 5 s, so a casing that outlives its 4 s ends the loop and fails the checks
    // below instead of hanging the test.
    for (; step < 300 && casing->is_visible(); ++step)
    {
        harness.step_frames(1);
        // Looked at before measuring, so the position of a casing that has just been hidden counts
        // neither as lowest point nor as a still step.
        if (!casing->is_visible())
        {
            break;
        }
        const Vector3 now = casing->global_position();
        lowest = std::min(lowest, now.y);
        // A flying or bouncing casing moves far more than this in one step, so only a casing at
        // rest is counted.
        if ((now - last).length() < 1e-12)
        {
            ++still_steps;
            if (settled_at < 0)
            {
                settled_at = step;
            }
        }
        last = now;
    }
    EXPECT_GE(lowest, -1e-9);  // never through the ground
    ASSERT_GE(settled_at, 0);
    // `last` is the final position seen while visible, so this is the resting height above the
    // ground's top at y = 0.
    EXPECT_NEAR(last.y, CasingsPool::CASING_GROUND_CLEAR, 1e-9);
    EXPECT_NEAR(still_steps, 120, 2);  // lies 2 s
    EXPECT_LT(step, 240);              // within its 4 s
    EXPECT_FALSE(casing->is_visible());
    EXPECT_EQ(pool->active_count(), 0);
}

TEST_F(CasingsPoolTest, GroundOnAnotherLayerIsNotMet)
{
    ground(2);
    CasingsPool* pool = CasingsPool::warm(&harness.tree());
    pool->eject(Transform3D{Basis::IDENTITY, {0.0, 0.5, 0.0}}, {}, CartridgeLibrary::Kind::PISTOL);
    engine::MeshInstance3D* casing = shown(pool).front();
    // One second of falling from y = 0.5; getting below −1 is possible only by passing through the
    // ground, whose top is at 0.
    harness.step_frames(60);
    EXPECT_LT(casing->global_position().y, -1.0);
}

}  // namespace
}  // namespace game::test
