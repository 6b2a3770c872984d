// Tests for the shooting range: the flight against a fine integration, the ends of a flight, target hits,
// the board's lines, the bullet's look and the impact marks.
#include "engine/physics/area.h"
#include "engine/physics/collision_object.h"
#include "engine/physics/collision_shape.h"
#include "engine/physics/physics_shape.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "game/hub/range_ballistics.h"
#include "game/hub/range_target.h"
#include "game/weapons/ballistics.h"
#include "tests/game/weapons/weapon_test_util.h"

#include <gtest/gtest.h>

#include <cmath>

namespace game::test {
namespace {

using engine::Vector3;

/// The hub as the range sees it: it hands every hit to its board.
class RangeHub : public engine::Node3D, public RangeHitReceiver
{
public:
    // Passes the hit on unchanged. Nothing in the fixture hands the hub to the ballistics, so a
    // count on the board also shows that a hit found its own way here.
    void report_hit(double distance_m, double drop_m, std::string_view zone,
                    std::string_view target_name) override
    {
        if (RangeBoard* b = board.get())
        {
            b->update_stats(distance_m, drop_m, zone, target_name);
        }
    }
    // Filled in by SetUp once the board exists. While it refers to no node, report_hit drops the
    // hit.
    engine::ObjectRef<RangeBoard> board;
};

// Builds a small hub with the board under SpawnPlatform and the ballistics under Range. Tests fire
// through `ballistics`, let frames pass with steps_until_done() and then read the result from the
// board, the target or the ballistics' children.
class RangeTest : public WeaponTreeTest
{
protected:
    void SetUp() override
    {
        WeaponTreeTest::SetUp();
        hub = harness.root()->create_child<RangeHub>("Hub");
        board = hub->create_child<engine::Node3D>("SpawnPlatform")->create_child<RangeBoard>("RangeBoard");
        // BoardLines compares against this text at its end, to show that formatting a text leaves
        // the board itself alone.
        board->set_text("Schießstand");
        hub->board = board;
        range = hub->create_child<engine::Node3D>("Range");
        ballistics = range->create_child<RangeBallistics>("Ballistics");
    }

    /// A target 20 m down −Z with a torso zone (1 m box at 1.6 m) and a head zone above it.
    RangeTarget* add_target(double z = -20.0)
    {
        // The target is put together outside the tree and added last, so its meshes and zones are
        // already below it when it enters.
        auto owned = std::make_unique<RangeTarget>("Target1");
        RangeTarget* target = owned.get();
        target->set_position({0.0, 0.0, z});
        for (const char* name : {"Torso", "Head"})
        {
            auto* mesh = target->create_child<engine::MeshInstance3D>(name);
            auto box = std::make_shared<engine::BoxMesh>();
            box->surface_set_material(0, std::make_shared<engine::StandardMaterial3D>());
            mesh->set_mesh(box);
        }
        // The boxes are 0.6 m high, so the torso zone spans 1.3 to 1.9 m and the head zone 2.1 to
        // 2.7 m. The 0.2 m gap keeps a level shot at 1.6 or 2.4 m clearly in one zone.
        const struct
        {
            const char* name;
            double y;
        } zones[] = {{"TorsoZone", 1.6}, {"HeadZone", 2.4}};
        for (const auto& z : zones)
        {
            auto* area = target->create_child<engine::Area>(z.name);
            area->set_collision_layer(RangeBallistics::TARGET_LAYER);
            area->set_position({0.0, z.y, 0.0});
            area->create_child<engine::CollisionShape>("Shape")->set_shape(
                engine::PhysicsShape::box({1, 0.6, 0.2}));
        }
        range->add_child(std::move(owned));
        harness.step_frames(1);
        return target;
    }
    /// A level shot (no zero turn) from (0, y, 0) along −Z.
    void shoot_level(double y)
    {
        // The last argument is the zero angle. With 0.0 the bullet leaves exactly level, so at
        // short range it strikes close to `y`.
        ballistics->fire_profile({engine::Basis::IDENTITY, {0.0, y, 0.0}}, M40Ballistics::MUZZLE_VELOCITY,
                                 M40Ballistics::DRAG_K, 0.0);
    }
    /// Physics steps (one per frame at 60 per second) until no projectile flies; -1 beyond `limit`.
    int steps_until_done(int limit = 2000)
    {
        // The count includes the frame in which the last projectile went. With nothing in flight
        // the result is therefore 1, not 0.
        for (int n = 1; n <= limit; ++n)
        {
            harness.step_frames(1);
            if (ballistics->projectiles().empty())
            {
                return n;
            }
        }
        // Negative, so that the callers' ASSERT_GT(..., 0) stops a test whose projectile never
        // ends.
        return -1;
    }

    RangeHub* hub = nullptr;
    RangeBoard* board = nullptr;
    engine::Node3D* range = nullptr;
    RangeBallistics* ballistics = nullptr;
};

TEST_F(RangeTest, RifleShotAt800MetresAgreesWithFineIntegration)
{
    // The same model integrated in 0.2 ms steps.
    const double zero = M40Ballistics::zero_elevation_angle();
    // Sine and cosine of one angle give a unit vector, tilted up from −Z, so the product has
    // exactly the muzzle speed.
    Vector3 v = Vector3{0.0, std::sin(zero), -std::cos(zero)} * M40Ballistics::MUZZLE_VELOCITY;
    Vector3 p{0.0, 1.6, 0.0};
    double t = 0.0;
    // Stops at the first step past 800 m. At the mean speed of about 580 m/s a step covers some
    // 0.12 m, so the overshoot hardly matters against the tolerances below.
    while (p.z > -800.0)
    {
        // Drag points against the velocity and grows with the square of the speed: one factor is
        // in `v`, the other in its length. Gravity then acts on y alone.
        Vector3 a = v * (-M40Ballistics::DRAG_K * v.length());
        a.y -= M40Ballistics::GRAVITY;
        v += a * 0.0002;
        p += v * 0.0002;
        t += 0.0002;
    }
    const double fine_t = t;
    const double fine_drop = 1.6 - p.y;
    // Pins the reference itself, so a changed ballistic constant shows up here and not only in the
    // comparison with the game's flight.
    EXPECT_NEAR(fine_t, 1.375, 0.01);
    EXPECT_NEAR(fine_drop, 7.10, 0.05);

    ballistics->fire({engine::Basis::IDENTITY, {0.0, 1.6, 0.0}});
    int steps = 0;
    bool passed = false;
    Vector3 prev{0.0, 1.6, 0.0};
    double prev_age = 0.0;
    while (steps < 1500 && !ballistics->projectiles().empty())
    {
        harness.step_frames(1);
        ++steps;
        // The step just made may have ended the flight, and front() needs an element. Leaving here
        // keeps `passed` false, which fails the test at the end.
        if (ballistics->projectiles().empty())
        {
            break;
        }
        const RangeBallistics::Projectile& shot = ballistics->projectiles().front();
        if (shot.position.z <= -800.0)
        {
            // Where the step crossed 800 m.
            const double f = (-800.0 - prev.z) / (shot.position.z - prev.z);
            // Position and age are interpolated to the crossing. With steps from z = -795 to -804,
            // f is 5/9 = 0.56. Taking the step's end instead could be late by up to 1/60 s, more
            // than the 0.01 s allowed below.
            const double age = prev_age + (shot.age - prev_age) * f;
            const double y = prev.y + (shot.position.y - prev.y) * f;
            EXPECT_NEAR(age, fine_t, 0.1);
            EXPECT_NEAR(1.6 - y, fine_drop, 0.35);
            // The two checks above bound the error against the fine integration; these two pin the
            // game's own result per frame. It lies 0.009 s and 0.21 m from the reference, so a
            // changed integration scheme shows here first.
            EXPECT_NEAR(age, 1.384, 0.01);
            EXPECT_NEAR(1.6 - y, 7.31, 0.05);
            passed = true;
            break;
        }
        // Updated only after the crossing test, so at the crossing `prev` is still the last point
        // short of 800 m.
        prev = shot.position;
        prev_age = shot.age;
    }
    EXPECT_TRUE(passed);
}

TEST_F(RangeTest, FlightEndsBelowTheFloorOrWhenTooOld)
{
    ballistics->fire({engine::Basis::IDENTITY, {0.0, 1.6, 0.0}});
    const int level = steps_until_done();
    // 146 steps are about 2.4 s, well short of the 240 steps of the second shot, so this flight is
    // ended by the floor and not by its age.
    EXPECT_NEAR(level, 146, 1);

    // 30° up: it never falls below −20 m within its life.
    ballistics->fire_profile({engine::Basis::from_axis_angle({1, 0, 0}, 0.5236), {0.0, 1.6, 0.0}},
                             M40Ballistics::MUZZLE_VELOCITY, M40Ballistics::DRAG_K, 0.0);
    // 240 steps at 60 per second are a life of 4 s. The count is exact because the age limit does
    // not depend on the path.
    EXPECT_EQ(steps_until_done(), 240);
}

TEST_F(RangeTest, TargetHitsAreCountedAlsoWhileFallen)
{
    RangeTarget* target = add_target();
    shoot_level(1.6);
    ASSERT_GT(steps_until_done(), 0);
    EXPECT_TRUE(target->is_fallen());
    EXPECT_TRUE(target->is_flashing());
    EXPECT_EQ(board->hits(), 1);
    EXPECT_NE(board->text().find("Zone: Körper"), std::string::npos);
    EXPECT_NE(board->text().find("Ziel: Target1"), std::string::npos);
    EXPECT_NE(board->text().find("Letzte Distanz: 20 m"), std::string::npos);
    EXPECT_EQ(ballistics->last_hit_sound(), RangeBallistics::SOUND_HIT);
    // Waits out the fallen time and then the rise, so the next shots meet an upright target.
    harness.step(RangeTarget::RESPAWN_TIME + 1.0);
    ASSERT_FALSE(target->is_fallen());

    // Two shots meeting in one step: the second finds the target fallen already.
    shoot_level(1.6);
    // Fired second, and so handled second. Both hits count, which takes the board from 1 to 3,
    // while its zone line and the sound are those of the later head hit.
    shoot_level(2.4);
    ASSERT_GT(steps_until_done(), 0);
    EXPECT_EQ(board->hits(), 3);
    EXPECT_NE(board->text().find("Zone: KOPF!"), std::string::npos);
    EXPECT_EQ(ballistics->last_hit_sound(), RangeBallistics::SOUND_HIT_HEAD);
    EXPECT_TRUE(target->is_fallen());
    // It flashes in the colour of the hit it reacted to (the body), not the head's.
    EXPECT_TRUE(target->is_flashing());
}

TEST_F(RangeTest, TargetRisesAfterThreeSecondsAndCanBeHitAgainAtOnce)
{
    RangeTarget* target = add_target();
    target->on_hit("body", 20.0);
    harness.step(RangeTarget::RESPAWN_TIME + 0.1);
    EXPECT_FALSE(target->is_fallen());
    const double rising = target->tilt_deg();
    // is_fallen() turns false when the rise begins, not when it ends: the target counts as
    // standing while it is still tilted.
    EXPECT_LT(rising, -1.0);  // still on its way up
    target->on_hit("head", 20.0);
    EXPECT_TRUE(target->is_fallen());
    harness.step(1.0);
    EXPECT_NEAR(target->tilt_deg(), RangeTarget::FALLEN_DEG, 1.0);
    harness.step(RangeTarget::RESPAWN_TIME + 1.0);
    EXPECT_NEAR(target->tilt_deg(), 0.0, 1e-9);
}

TEST_F(RangeTest, BoardLines)
{
    struct Case
    {
        double distance;
        double drop;
        const char* zone;
        const char* distance_line;
        const char* drop_line;
        const char* zone_line;
    };
    // 24.5 becoming 25 and 24.49 becoming 24 show that halves round up. A negative drop is shown
    // as 0.0, and a zone other than body or head gets a dash.
    const Case cases[] = {
        {24.5, 0.26, "body", "Letzte Distanz: 25 m", "Fallhöhe: 0.3 m", "Zone: Körper"},
        {24.49, -0.4, "head", "Letzte Distanz: 24 m", "Fallhöhe: 0.0 m", "Zone: KOPF!"},
        {800.0, 7.1, "legs", "Letzte Distanz: 800 m", "Fallhöhe: 7.1 m", "Zone: —"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.distance_line);
        const std::string text = RangeBoard::board_text(3, c.distance, c.drop, c.zone, "T");
        // rfind with start position 0 can match only at the very beginning, so this is a prefix
        // test.
        EXPECT_EQ(text.rfind("SCHIESSSTAND\n\nTreffer: 3\n", 0), 0U);
        EXPECT_NE(text.find(c.distance_line), std::string::npos);
        EXPECT_NE(text.find(c.drop_line), std::string::npos);
        EXPECT_NE(text.find(c.zone_line), std::string::npos);
        EXPECT_NE(text.find("Ziel: T"), std::string::npos);
    }
    EXPECT_EQ(board->text(), "Schießstand");
}

TEST_F(RangeTest, BulletLookAndZeroTurn)
{
    const engine::Transform3D muzzle{engine::Basis::IDENTITY, {0.0, 1.6, 0.0}};
    // This shot and the next differ only in muzzle velocity, so the `kind` follows from that:
    // 360.5 gives 1 and 362.0 gives 0. No frame runs before the checks, so the three projectiles
    // are still there in firing order.
    ballistics->fire_profile(muzzle, 360.5, 0.0005, 0.0);
    ballistics->fire_profile(muzzle, 362.0, 0.0005, 0.0);
    ballistics->fire(muzzle);
    ASSERT_EQ(ballistics->projectiles().size(), 3U);
    EXPECT_EQ(ballistics->projectiles()[0].kind, 1);
    EXPECT_EQ(ballistics->projectiles()[1].kind, 0);
    EXPECT_EQ(ballistics->projectiles()[2].kind, 0);
    // The muzzle is level, so the upward part comes from the zero angle that fire() adds by
    // itself.
    EXPECT_GT(ballistics->projectiles()[2].velocity.y, 0.0);

    const engine::Transform3D up{engine::Basis::from_axis_angle({1, 0, 0}, M_PI / 2.0), {}};
    // A barrel pointing straight up gets no zero turn. Turning by 0.01 rad would give about
    // 0.99995 for y and 0.01 in size for z, far outside the tolerance.
    const Vector3 dir = RangeBallistics::launch_direction(up, 0.01);
    EXPECT_NEAR(dir.x, 0.0, 1e-12);
    EXPECT_NEAR(dir.y, 1.0, 1e-12);
    EXPECT_NEAR(dir.z, 0.0, 1e-12);
}

TEST_F(RangeTest, MissesLeaveMarksThatFade)
{
    auto* wall = range->create_child<engine::StaticBody>("Wall");
    wall->set_collision_layer(RangeBallistics::WORLD_LAYER);
    // The wall is 0.5 m thick, so its near face is at z = -9.75. A mark sits 1 cm in front of
    // that, at -9.74, clear of the surface.
    wall->set_position({0.0, 1.6, -10.0});
    wall->create_child<engine::CollisionShape>("Shape")->set_shape(engine::PhysicsShape::box({4, 4, 0.5}));
    harness.step_frames(1);
    shoot_level(1.6);
    shoot_level(1.0);
    ASSERT_GT(steps_until_done(), 0);
    std::vector<engine::MeshInstance3D*> marks;
    for (const auto& n : ballistics->children())
    {
        if (auto* m = dynamic_cast<engine::MeshInstance3D*>(n.get()))
        {
            marks.push_back(m);
        }
    }
    ASSERT_EQ(marks.size(), 2U);
    // Both marks point to the same mesh object, so a change made to that mesh for one mark would
    // show on the other.
    EXPECT_EQ(marks[0]->mesh(), marks[1]->mesh());
    EXPECT_NEAR(marks[0]->global_position().z, -9.75 + 0.01, 1e-6);
    EXPECT_NEAR(marks[0]->global_basis().y.z, 1.0, 1e-9);  // flat on the wall, facing the shooter
    // Hits on the world layer leave a mark but are not reported to the hub.
    EXPECT_EQ(board->hits(), 0);
    harness.step(5.6);
    for (const auto& n : ballistics->children())
    {
        EXPECT_EQ(dynamic_cast<engine::MeshInstance3D*>(n.get()), nullptr);
    }
}

}  // namespace
}  // namespace game::test
