// Planes as normal and distance.
#pragma once

#include "engine/math/vector3.h"

#include <optional>

namespace engine {

/// The plane of points p with normal.dot(p) == d. The normal is expected to be unit length
/// (the factories guarantee it; normalized() repairs a hand-built plane); its side is "over".
struct Plane
{
    Vector3 normal{0.0, 1.0, 0.0};
    double d = 0.0;

    bool operator==(const Plane&) const = default;

    /// The plane through point with the given normal (normalized here).
    static Plane from_normal_point(const Vector3& normal, const Vector3& point);
    /// The plane through three points; the normal faces the side from which a, b, c run
    /// counter-clockwise (right-hand rule).
    static Plane from_points(const Vector3& a, const Vector3& b, const Vector3& c);

    /// The same plane with a unit normal; unchanged when the normal is zero.
    Plane normalized() const;
    /// The point of the plane closest to the world origin.
    constexpr Vector3 get_center() const { return normal * d; }

    /// Signed distance: positive on the normal's side.
    constexpr double distance_to(const Vector3& p) const { return normal.dot(p) - d; }
    constexpr bool is_point_over(const Vector3& p) const { return distance_to(p) > 0.0; }
    bool has_point(const Vector3& p, double tolerance = CMP_EPSILON) const
    {
        const double dist = distance_to(p);
        return dist <= tolerance && -dist <= tolerance;
    }
    /// The foot of the perpendicular from p.
    constexpr Vector3 project(const Vector3& p) const { return p - normal * distance_to(p); }

    /// Where the ray from `from` along dir crosses the plane (from either side); nothing when it is
    /// parallel or points away.
    std::optional<Vector3> intersects_ray(const Vector3& from, const Vector3& dir) const;
    /// Where the segment crosses the plane; nothing when it stays on one side or lies parallel.
    std::optional<Vector3> intersects_segment(const Vector3& from, const Vector3& to) const;

    bool is_equal_approx(const Plane& o) const
    {
        return normal.is_equal_approx(o.normal) && engine::is_equal_approx(d, o.d);
    }
};

/// The same plane facing the other way.
constexpr Plane operator-(const Plane& p)
{
    return {-p.normal, -p.d};
}

}  // namespace engine
