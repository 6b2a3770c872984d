// Tolerant comparisons for the math tests that print both values on failure.
#pragma once

#include "engine/math/aabb.h"
#include "engine/math/basis.h"
#include "engine/math/color.h"
#include "engine/math/quaternion.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector2.h"
#include "engine/math/vector3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <sstream>
#include <string>

namespace engine::test {

// Compares math values component by component within an absolute tolerance and returns a gtest
// AssertionResult, so a failed EXPECT_TRUE prints both values instead of just "false". Each
// comparison flattens its operands into number lists for near_components, or combines the results
// of simpler comparisons, and passes the verdict to report, which picks the to_text overload for
// the type. A new type therefore needs a to_text overload as well as a comparison.
inline constexpr double TOLERANCE = 1e-9;

inline std::string to_text(const Vector2& v)
{
    std::ostringstream out;
    out.precision(12);
    out << "(" << v.x << ", " << v.y << ")";
    return out.str();
}

inline std::string to_text(const Vector3& v)
{
    std::ostringstream out;
    out.precision(12);
    out << "(" << v.x << ", " << v.y << ", " << v.z << ")";
    return out.str();
}

inline std::string to_text(const Quaternion& q)
{
    std::ostringstream out;
    out.precision(12);
    out << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
    return out.str();
}

inline std::string to_text(const Basis& b)
{
    return "[x=" + to_text(b.x) + " y=" + to_text(b.y) + " z=" + to_text(b.z) + "]";
}

inline std::string to_text(const Transform3D& t)
{
    return to_text(t.basis) + " @" + to_text(t.origin);
}

inline std::string to_text(const AABB& box)
{
    return "{" + to_text(box.position) + " size " + to_text(box.size) + "}";
}

inline std::string to_text(const Color& c)
{
    std::ostringstream out;
    out.precision(12);
    out << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
    return out.str();
}

// Walks both lists in step, with b alone deciding where to stop. Callers must pass lists of equal
// length, because a shorter a would be read past its end.
inline bool near_components(std::initializer_list<double> a, std::initializer_list<double> b,
                            double tolerance)
{
    auto ia = a.begin();
    for (auto ib = b.begin(); ib != b.end(); ++ia, ++ib)
    {
        // The negated comparison matters for NaN: a difference of NaN is not <= tolerance, so it
        // counts as a mismatch, whereas a plain > test would let it pass.
        if (!(std::abs(*ia - *ib) <= tolerance))
        {
            return false;
        }
    }
    return true;
}

template <typename T>
::testing::AssertionResult report(bool ok, const T& actual, const T& expected)
{
    if (ok)
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "actual " << to_text(actual) << "\nexpected " << to_text(expected);
}

inline ::testing::AssertionResult near(const Vector2& a, const Vector2& b, double tolerance = TOLERANCE)
{
    return report(near_components({a.x, a.y}, {b.x, b.y}, tolerance), a, b);
}

inline ::testing::AssertionResult near(const Vector3& a, const Vector3& b, double tolerance = TOLERANCE)
{
    return report(near_components({a.x, a.y, a.z}, {b.x, b.y, b.z}, tolerance), a, b);
}

/// Equal as rotations: q and -q both match.
inline ::testing::AssertionResult same_rotation(const Quaternion& a, const Quaternion& b,
                                                double tolerance = TOLERANCE)
{
    // The second attempt negates all four components of b together. Matching each component by
    // absolute value would wrongly accept different rotations.
    const bool ok = near_components({a.x, a.y, a.z, a.w}, {b.x, b.y, b.z, b.w}, tolerance) ||
                    near_components({a.x, a.y, a.z, a.w}, {-b.x, -b.y, -b.z, -b.w}, tolerance);
    return report(ok, a, b);
}

inline ::testing::AssertionResult near(const Basis& a, const Basis& b, double tolerance = TOLERANCE)
{
    const bool ok =
        near_components({a.x.x, a.x.y, a.x.z, a.y.x, a.y.y, a.y.z, a.z.x, a.z.y, a.z.z},
                        {b.x.x, b.x.y, b.x.z, b.y.x, b.y.y, b.y.z, b.z.x, b.z.y, b.z.z}, tolerance);
    return report(ok, a, b);
}

inline ::testing::AssertionResult near(const Transform3D& a, const Transform3D& b,
                                       double tolerance = TOLERANCE)
{
    // The && reduces both partial results to a bool and drops their messages, so report prints the
    // two complete transforms instead.
    const bool ok = near(a.basis, b.basis, tolerance) && near(a.origin, b.origin, tolerance);
    return report(ok, a, b);
}

inline ::testing::AssertionResult near(const AABB& a, const AABB& b, double tolerance = TOLERANCE)
{
    // Boxes are compared by position and size, so the tolerance applies to the extent and not to
    // the far corner.
    const bool ok = near(a.position, b.position, tolerance) && near(a.size, b.size, tolerance);
    return report(ok, a, b);
}

inline ::testing::AssertionResult near(const Color& a, const Color& b, double tolerance = TOLERANCE)
{
    return report(near_components({a.r, a.g, a.b, a.a}, {b.r, b.g, b.b, b.a}, tolerance), a, b);
}

}  // namespace engine::test
