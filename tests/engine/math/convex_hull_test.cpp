// Tests for the 2D convex hull.
#include "engine/math/convex_hull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace engine {
namespace {

// Checks convex_hull_2d first against exact vertex lists for small inputs, where the result must
// begin at the expected point and run in the expected order, and then against a generated cloud of
// points, where geometric properties are tested instead of exact vertices.
struct HullCase
{
    const char* name;
    std::vector<Vector2> points;
    std::vector<Vector2> hull;
};

TEST(ConvexHullTest, HullsOfPointSets)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const HullCase cases[] = {
        {"empty", {}, {}},
        {"single", {{1, 2}}, {{1, 2}}},
        {"duplicates collapse", {{1, 2}, {1, 2}, {1, 2}}, {{1, 2}}},
        {"two points", {{3, 0}, {0, 0}}, {{0, 0}, {3, 0}}},
        {"collinear keeps the ends", {{0, 0}, {1, 1}, {2, 2}, {3, 3}}, {{0, 0}, {3, 3}}},
        {"square with inner and edge points",
         {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}, {1, 0}, {2, 1}},
         {{0, 0}, {2, 0}, {2, 2}, {0, 2}}},
        {"non-finite ignored", {{0, 0}, {nan, 1}, {4, 0}, {0, 4}}, {{0, 0}, {4, 0}, {0, 4}}},
    };
    for (const HullCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(convex_hull_2d(c.points), c.hull);
    }
}

TEST(ConvexHullTest, HullOfCircleSamplesIsCounterClockwiseAndContainsEveryPoint)
{
    std::vector<Vector2> pts;
    for (int i = 0; i < 64; ++i)
    {
        // Radii cycle through 1.0, 1.2, 1.4, 1.6 and 1.8, so the inner samples must not become
        // hull vertices.
        pts.push_back(Vector2::from_angle(i * 0.37) * (1.0 + (i % 5) * 0.2));
    }
    const std::vector<Vector2> hull = convex_hull_2d(pts);
    ASSERT_GE(hull.size(), 3u);
    for (size_t i = 0; i < hull.size(); ++i)
    {
        const Vector2& a = hull[i];
        const Vector2& b = hull[(i + 1) % hull.size()];
        for (const Vector2& p : pts)
        {
            // The cross product is positive when p lies left of the edge from a to b and zero when
            // it lies on the line. The small negative bound allows for rounding.
            EXPECT_GE((b - a).cross(p - a), -1e-12);
        }
    }
}

}  // namespace
}  // namespace engine
