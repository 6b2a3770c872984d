// Tests for the reflex sight arithmetic: zeroing, the ray angle and the dot coverage model.
#include "game/catalog/reflex_sight.h"

#include "game/catalog/attachment_catalog.h"
#include "game/catalog/game_package.h"
#include "tests/support/package_dir.h"

#include <gtest/gtest.h>

#include <cmath>

namespace game {
namespace {

using engine::Vector3;

const Vector3 AXIS = Vector3{0.0, -0.0007, -1.0}.normalized();
const Vector3 EYE = {0.0, 0.07, 0.4};

/// The glass point 0.2 m ahead of an eye along the axis.
Vector3 ahead(const Vector3& eye)
{
    return eye + AXIS * 0.2;
}

/// An axis turned by `mrad` about X, for rays a given angle off the axis.
Vector3 off_axis(double mrad)
{
    const double a = mrad * 0.001;
    return Vector3{0.0, std::sin(a), -std::cos(a)};
}

TEST(ReflexSightTest, EyesAnywhereBehindTheGlassSeeTheDot)
{
    for (const Vector3& shift :
         {Vector3{}, Vector3{0.008, 0.0, 0.0}, Vector3{-0.012, 0.006, 0.0}, Vector3{0.0, -0.01, 0.1}})
    {
        SCOPED_TRACE(shift.x + shift.y * 10 + shift.z * 100);
        const Vector3 eye = EYE + shift;
        EXPECT_GT(ReflexSight::dot_coverage(eye, ahead(eye), AXIS, ReflexSight::DOT_RADIUS_MRAD), 0.99);
    }
}

TEST(ReflexSightTest, TheDotIsNotPaintedOnTheGlass)
{
    const Vector3 left = EYE + Vector3{-0.032, 0.0, 0.0};
    const Vector3 right = EYE + Vector3{0.032, 0.0, 0.0};
    EXPECT_NEAR(ahead(right).distance_to(ahead(left)), 0.064, 0.0001);
    EXPECT_LT(ReflexSight::dot_coverage(right, ahead(left), AXIS, ReflexSight::DOT_RADIUS_MRAD), 0.01);
}

TEST(ReflexSightTest, CoverageEdgeAndFloor)
{
    struct Case
    {
        double off_mrad;
        double radius_mrad;
        double pixel_rad;
        double lo;
        double hi;
    };
    const Case cases[] = {
        {0.4, 0.58, 0.0001, 0.99, 1.0},    // inside the dot
        {0.53, 0.58, 0.0001, 0.999, 1.0},  // full up to half a pixel inside the edge
        {0.58, 0.58, 0.0001, 0.49, 0.51},  // one half on the edge
        {0.63, 0.58, 0.0001, 0.0, 0.001},  // none from half a pixel outside
        {0.9, 0.58, 0.0001, 0.0, 0.01},
        {0.4, 0.2, 0.0005, 0.3, 0.6},  // raised to three quarters of a pixel (about 0.43)
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.off_mrad);
        const double coverage = ReflexSight::dot_coverage({}, off_axis(c.off_mrad), Vector3{0.0, 0.0, -1.0},
                                                          c.radius_mrad, c.pixel_rad);
        EXPECT_GE(coverage, c.lo);
        EXPECT_LE(coverage, c.hi);
    }
    EXPECT_NEAR(ReflexSight::dot_coverage({}, off_axis(0.4), {0.0, 0.0, -1.0}, 0.2, 0.0005), 0.432, 0.01);
}

TEST(ReflexSightTest, RaysAgainstTheAxisSeeNothing)
{
    EXPECT_EQ(ReflexSight::ray_angle({0.0, 0.0, 1.0}, {0.0, 0.0, -1.0}), -1.0);
    EXPECT_EQ(ReflexSight::ray_angle({1.0, 0.0, 0.0}, {0.0, 0.0, -1.0}), -1.0) << "a ray across the axis";
    EXPECT_EQ(ReflexSight::dot_coverage(EYE, EYE - AXIS * 0.2, AXIS, ReflexSight::DOT_RADIUS_MRAD), 0.0);
    EXPECT_EQ(ReflexSight::dot_coverage(EYE, EYE, AXIS, ReflexSight::DOT_RADIUS_MRAD), 0.0) << "a zero ray";
    EXPECT_NEAR(ReflexSight::ray_angle({0.001, 0.0, -1.0}, {0.0, 0.0, -1.0}), 0.001, 1e-12);
    // A pixel size of zero gives a hard edge instead of a division by zero.
    EXPECT_EQ(ReflexSight::dot_coverage({}, off_axis(0.4), {0.0, 0.0, -1.0}, 0.58, 0.0), 1.0);
    EXPECT_EQ(ReflexSight::dot_coverage({}, off_axis(0.7), {0.0, 0.0, -1.0}, 0.58, 0.0), 0.0);
}

TEST(ReflexSightTest, AxisMeetsTheBoreAtTheZeroDistance)
{
    const Vector3 glass = {0.0, 0.07, 0.1};
    const Vector3 muzzle = {0.0, 0.02, -0.7};
    const Vector3 axis = ReflexSight::sight_axis(glass, muzzle, {0.0, 0.0, -2.0}, 100.0);
    EXPECT_NEAR(axis.length(), 1.0, 1e-12);
    const Vector3 target = muzzle + Vector3{0.0, 0.0, -100.0};
    const Vector3 to_target = target - glass;
    const Vector3 closest = glass + axis * to_target.dot(axis);
    EXPECT_LT(closest.distance_to(target), 0.001);
    EXPECT_LT(axis.y, 0.0) << "a glass above the bore looks slightly down";
    const double off_deg = std::acos(axis.dot({0.0, 0.0, -1.0})) * 180.0 / M_PI;
    EXPECT_GT(off_deg, 0.0);
    EXPECT_LT(off_deg, 0.1);
    EXPECT_NEAR(off_deg, 0.028, 0.001);
}

TEST(ReflexSightTest, ZeroDistanceFollowsTheCatalogCategory)
{
    set_game_package_dir(engine::test::test_package_dir());
    AttachmentCatalog::reset();
    EXPECT_EQ(ReflexSight::zero_distance("ar2"), 100.0);
    EXPECT_EQ(ReflexSight::zero_distance("smg1"), 25.0);
    EXPECT_EQ(ReflexSight::zero_distance("gl2"), 30.0);
    EXPECT_EQ(ReflexSight::zero_distance("shotgun1"), 25.0);
    EXPECT_EQ(ReflexSight::zero_distance("pistol1"), 25.0);
    EXPECT_EQ(ReflexSight::zero_distance("mg1"), 100.0);
    EXPECT_EQ(ReflexSight::zero_distance("knife1"), 100.0) << "no catalog entry";
    EXPECT_EQ(ReflexSight::zero_distance_for_category("special"), 100.0);
    EXPECT_EQ(ReflexSight::ring_radius_mrad("sight_holographic"), 9.45);
    EXPECT_EQ(ReflexSight::ring_radius_mrad("sight_collimator"), 0.0);
    AttachmentCatalog::reset();
}

}  // namespace
}  // namespace game
