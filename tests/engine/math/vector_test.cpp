// Tests for the scalar helpers and the vector types.
#include "engine/math/math_funcs.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"

#include "tests/engine/math/math_expect.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace engine {
namespace {

using test::near;

// Checks the scalar helpers and vector types against values worked out by hand. Simple functions
// run through tables whose row name is put into the failure trace, while properties such as step
// independence get their own tests. Angles are handed to the code in radians, though several
// tables list them in degrees. Exact comparison is used where a value must come back untouched or
// a zero input has a fixed result; other results are compared with a tolerance.
struct ScalarCase
{
    const char* name;
    double actual;
    double expected;
};

TEST(MathFuncsTest, WrapsIntoRangesAndTakesShortestAngles)
{
    // The calls run while this array is being built, before the loop sets a trace. In the tiny
    // negative row, adding the period to -1e-20 rounds to exactly 3.0, which lies outside the
    // half-open range, so 0 is expected. The lerp_angle row goes from 350 by half of +40 degrees,
    // and fposmod makes 370 and 10 equivalent. Snapping 7.4 to steps of 0.5 rounds 14.8 to 15
    // steps, hence 7.5.
    const ScalarCase cases[] = {
        {"fposmod of a negative", fposmod(-1.0, 3.0), 2.0},
        {"fposmod above the period", fposmod(7.5, 3.0), 1.5},
        {"fposmod of a tiny negative stays below the period", fposmod(-1e-20, 3.0), 0.0},
        {"posmod of a negative", static_cast<double>(posmod(-1, 3)), 2.0},
        {"posmod of a negative multiple", static_cast<double>(posmod(-6, 3)), 0.0},
        {"wrapf above", wrapf(370.0, 0.0, 360.0), 10.0},
        {"wrapf below", wrapf(-10.0, 0.0, 360.0), 350.0},
        {"wrapf max maps to min", wrapf(360.0, 0.0, 360.0), 0.0},
        {"wrapf offset range", wrapf(190.0, -180.0, 180.0), -170.0},
        {"angle_difference across zero", angle_difference(deg_to_rad(350.0), deg_to_rad(10.0)),
         deg_to_rad(20.0)},
        {"angle_difference across PI", angle_difference(PI - 0.1, -PI + 0.1), 0.2},
        {"angle_difference backwards", angle_difference(deg_to_rad(10.0), deg_to_rad(350.0)),
         deg_to_rad(-20.0)},
        {"lerp_angle the short way", fposmod(lerp_angle(deg_to_rad(350.0), deg_to_rad(30.0), 0.5), TAU),
         deg_to_rad(10.0)},
        {"snapped rounds to the step", snapped(7.4, 0.5), 7.5},
        {"snapped negative", snapped(-7.3, 0.5), -7.5},
        {"snapped zero step", snapped(7.3, 0.0), 7.3},
        {"move_toward steps", move_toward(0.0, 10.0, 3.0), 3.0},
        {"move_toward does not overshoot", move_toward(9.0, 10.0, 3.0), 10.0},
        {"move_toward downwards", move_toward(0.0, -10.0, 3.0), -3.0},
        {"smoothstep middle", smoothstep(0.0, 2.0, 1.0), 0.5},
        {"smoothstep clamps low", smoothstep(0.0, 2.0, -1.0), 0.0},
        {"smoothstep clamps high", smoothstep(0.0, 2.0, 3.0), 1.0},
        {"inverse_lerp", inverse_lerp(2.0, 4.0, 3.0), 0.5},
        {"inverse_lerp empty range", inverse_lerp(2.0, 2.0, 3.0), 0.0},
        {"clamp", clamp(5.0, -1.0, 1.0), 1.0},
        {"sign", sign(-0.5), -1.0},
    };
    for (const ScalarCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(c.actual, c.expected, 1e-12);
    }
}

TEST(MathFuncsTest, SmoothFactorIsFrameRateIndependent)
{
    // Two half steps must blend exactly as far as one full step.
    const double rate = 7.0;
    const double dt = 1.0 / 30.0;
    const double half = smooth_factor(rate, dt / 2.0);
    // What remains after two half steps is the product of both remainders. A plain rate * dt
    // factor fails this: two halves give about 0.220, one full step 0.233. A factor of the form 1
    // - exp(-rate * dt) satisfies it.
    EXPECT_NEAR(1.0 - (1.0 - half) * (1.0 - half), smooth_factor(rate, dt), 1e-15);
    EXPECT_DOUBLE_EQ(smooth_factor(rate, 0.0), 0.0);
}

// Near zero the tolerance stays at an absolute 1e-5, so 1e-6 equals 0 but 2e-5 does not. A purely
// relative test would reject both, as it shrinks with the values.
TEST(MathFuncsTest, IsEqualApproxIsRelativeAboveOne)
{
    struct Case
    {
        double a;
        double b;
        bool equal;
    };
    const Case cases[] = {
        {1e6, 1e6 + 1.0, true},  // relative: 1e-5 of 1e6 is 10
        {0.0, 1e-6, true},      {0.0, 2e-5, false}, {1.0, 1.00002, false}, {-3.0, -3.0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
        EXPECT_EQ(is_equal_approx(c.a, c.b), c.equal);
    }
}

// A zero vector has no direction, and dividing by its length would give NaN. The result must be
// exactly zero, also for direction_to between identical points.
TEST(Vector3Test, NormalizedKeepsZeroAndScalesToUnit)
{
    EXPECT_EQ(Vector3::ZERO.normalized(), Vector3::ZERO);
    EXPECT_EQ((Vector3{1, 2, 3}).direction_to({1, 2, 3}), Vector3::ZERO);
    EXPECT_TRUE(near((Vector3{3, 0, -4}).normalized(), {0.6, 0.0, -0.8}));
    // The offset is (0, 3, 4) with length 5.
    EXPECT_TRUE(near((Vector3{1, 1, 1}).direction_to({1, 4, 5}), {0.0, 0.6, 0.8}));
    EXPECT_EQ(Vector2::ZERO.normalized(), Vector2::ZERO);
}

// Directions may have any length, but must be horizontal and non-zero: from_yaw and the turned
// FORWARD are compared with the normalized direction, and a y part would break that match.
struct YawCase
{
    const char* name;
    Vector3 direction;
    double yaw_deg;
};

// yaw = atan2(-x, -z): 0 faces -Z and positive yaw turns left (counter-clockwise seen from above).
const YawCase YAW_CASES[] = {
    {"forward", {0, 0, -1}, 0.0},
    {"left", {-1, 0, 0}, 90.0},
    {"right", {1, 0, 0}, -90.0},
    {"back", {0, 0, 1}, 180.0},
    {"forward left, long", {-5, 0, -5}, 45.0},
};

TEST(Vector3Test, YawFollowsTheForwardConvention)
{
    for (const YawCase& c : YAW_CASES)
    {
        SCOPED_TRACE(c.name);
        const double yaw = deg_to_rad(c.yaw_deg);
        // Straight back may come out as -PI or +PI.
        EXPECT_NEAR(angle_difference(c.direction.yaw(), yaw), 0.0, 1e-12);
        // Repeats the formula independently of yaw(), so a change of convention there cannot go
        // unnoticed.
        EXPECT_NEAR(angle_difference(std::atan2(-c.direction.x, -c.direction.z), yaw), 0.0, 1e-12);
        // The same yaw as a right-handed turn of FORWARD about +Y.
        EXPECT_TRUE(near(Vector3::FORWARD.rotated(Vector3::UP, yaw), c.direction.normalized()));
        EXPECT_TRUE(near(Vector3::from_yaw(yaw), c.direction.normalized()));
    }
}

TEST(Vector3Test, RotatedFollowsTheRightHandRule)
{
    struct Case
    {
        const char* name;
        Vector3 v;
        Vector3 axis;
        double angle_deg;
        Vector3 expected;
    };
    // For {1, 2, 0} about up, the part along the axis stays at 2 while (1, 0, 0) turns to (0, 0,
    // -1), giving (0, 2, -1). A zero axis returns the input unchanged instead of dividing by zero.
    const Case cases[] = {
        {"right about up turns forward", Vector3::RIGHT, Vector3::UP, 90.0, Vector3::FORWARD},
        {"up about right turns back", Vector3::UP, Vector3::RIGHT, 90.0, Vector3::BACK},
        {"right about back turns up", Vector3::RIGHT, Vector3::BACK, 90.0, Vector3::UP},
        {"axis need not be unit", Vector3::RIGHT, {0, 5, 0}, 180.0, Vector3::LEFT},
        {"component along the axis stays", {1, 2, 0}, Vector3::UP, 90.0, {0, 2, -1}},
        {"zero axis is a no-op", {1, 2, 3}, Vector3::ZERO, 90.0, {1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(near(c.v.rotated(c.axis, deg_to_rad(c.angle_deg)), c.expected));
    }
    // The third direction supplies the sign: a turn that is counter-clockwise about UP counts as
    // positive. The unsigned angle_to has no such reference and gives PI for opposite vectors.
    EXPECT_NEAR(Vector3::FORWARD.signed_angle_to(Vector3::LEFT, Vector3::UP), PI / 2.0, 1e-12);
    EXPECT_NEAR(Vector3::FORWARD.signed_angle_to(Vector3::RIGHT, Vector3::UP), -PI / 2.0, 1e-12);
    EXPECT_NEAR(Vector3::FORWARD.angle_to(Vector3::BACK), PI, 1e-12);
}

// The part of v along n is -1. Removing it once gives the slide (1, 0, 0), and removing it twice
// gives the bounce (1, 1, 0). Here reflect is the negated bounce, so the two must not be swapped.
TEST(Vector3Test, SurfaceOperationsSplitAlongTheNormal)
{
    const Vector3 v{1, -1, 0};
    const Vector3 n = Vector3::UP;
    EXPECT_TRUE(near(v.slide(n), {1, 0, 0}));
    EXPECT_TRUE(near(v.bounce(n), {1, 1, 0}));
    EXPECT_TRUE(near(v.reflect(n), {-1, -1, 0}));
    // The length of the target vector must cancel out: projecting onto (0, 4, 0) gives the same as
    // projecting onto UP.
    EXPECT_TRUE(near(v.project({0, 4, 0}), {0, -1, 0}));
    EXPECT_EQ(v.project(Vector3::ZERO), Vector3::ZERO);
}

TEST(Vector3Test, InterpolationAndLimitsStopAtTheTarget)
{
    // Slerp turns the direction and interpolates the length.
    const Vector3 mid = Vector3{1, 0, 0}.slerp({0, 2, 0}, 0.5);
    EXPECT_TRUE(near(mid, Vector3{1, 1, 0}.normalized() * 1.5));
    // Zero has no direction to turn from, so the blend must fall back to a straight line. The
    // parallel case below has no unique turning axis either and must still blend the length from 1
    // to 3.
    EXPECT_TRUE(near(Vector3::ZERO.slerp({0, 2, 0}, 0.5), {0, 1, 0}));
    EXPECT_TRUE(near(Vector3{1, 0, 0}.slerp({3, 0, 0}, 0.5), {2, 0, 0}));

    EXPECT_TRUE(near(Vector3::ZERO.move_toward({10, 0, 0}, 3.0), {3, 0, 0}));
    // The target is 1.41 away, less than the step of 3, so the result must be the target itself,
    // without rounding error.
    EXPECT_EQ(Vector3::ZERO.move_toward({1, 1, 0}, 3.0), (Vector3{1, 1, 0}));
    EXPECT_TRUE(near(Vector3{0, 3, 4}.limit_length(1.0), {0, 0.6, 0.8}));
    // A length of 0.5 is under the limit, so the vector must come back bit for bit and not be
    // rescaled.
    EXPECT_EQ((Vector3{0, 0.3, 0.4}).limit_length(1.0), (Vector3{0, 0.3, 0.4}));
}

TEST(Vector2Test, RotatesCounterClockwiseAndMeasuresSignedAngles)
{
    EXPECT_TRUE(near(Vector2{1, 0}.rotated(PI / 2.0), {0, 1}));
    EXPECT_NEAR((Vector2{1, 0}).angle_to({0, 1}), PI / 2.0, 1e-12);
    EXPECT_NEAR((Vector2{1, 0}).angle_to({0, -1}), -PI / 2.0, 1e-12);
    EXPECT_TRUE(near(Vector2{3, 4}.limit_length(2.5), {1.5, 2.0}));
    EXPECT_TRUE(near(Vector2::from_angle(PI), {-1, 0}));
}

TEST(Vector2iTest, ConvertsByTruncationAndOrdersForMapKeys)
{
    // Conversion cuts towards zero, so -1.7 becomes -1, where flooring would give -2. Integer
    // division below behaves the same way: -7 / 2 is -3.
    EXPECT_EQ((Vector2{-1.7, 2.7}).to_vector2i(), (Vector2i{-1, 2}));
    EXPECT_EQ((Vector3{-1.7, 2.7, 0.2}).to_vector3i(), (Vector3i{-1, 2, 0}));
    EXPECT_EQ((Vector2i{3, -4}).to_vector2(), (Vector2{3.0, -4.0}));
    EXPECT_EQ((Vector2i{3, -4} + Vector2i{1, 1}) * 2, (Vector2i{8, -6}));
    EXPECT_EQ((Vector3i{7, -7, 1} / 2), (Vector3i{3, -3, 0}));
    EXPECT_EQ((Vector2i{3, -4}).length_squared(), 25);

    // The order compares x before y, so {0, 5} sorts ahead of {1, 0}. Comparing y first would put
    // "b" at the front.
    std::map<Vector2i, std::string> cells;
    cells[{1, 0}] = "b";
    cells[{0, 5}] = "a";
    EXPECT_EQ(cells.begin()->second, "a");
}

}  // namespace
}  // namespace engine
