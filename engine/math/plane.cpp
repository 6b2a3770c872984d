// Plane construction and line crossings.
#include "engine/math/plane.h"

namespace engine {

namespace {

// Below this |normal . dir| a line counts as parallel to the plane.
constexpr double PARALLEL_EPSILON = 1e-12;

}  // namespace

Plane Plane::from_normal_point(const Vector3& normal, const Vector3& point)
{
    // The plane is the set of points p with n.dot(p) == d, so d is the signed distance from the
    // origin along n.
    const Vector3 n = normal.normalized();
    return {n, n.dot(point)};
}

Plane Plane::from_points(const Vector3& a, const Vector3& b, const Vector3& c)
{
    // Seen from the side the normal points to, a, b, c run counter-clockwise; swapping two points
    // flips it.
    return from_normal_point((b - a).cross(c - a), a);
}

Plane Plane::normalized() const
{
    const double len = normal.length();
    if (len == 0.0)
    {
        return *this;
    }
    // d shrinks with the normal to keep the same points: (0, 2, 0) with d = 6 becomes (0, 1, 0)
    // with d = 3.
    return {normal / len, d / len};
}

std::optional<Vector3> Plane::intersects_ray(const Vector3& from, const Vector3& dir) const
{
    const double denom = normal.dot(dir);
    if (std::abs(denom) < PARALLEL_EPSILON)
    {
        return std::nullopt;
    }
    // Solves normal.dot(from + dir * t) == d for t. The sign of denom is not tested, so both sides
    // of the plane can be hit.
    const double t = (d - normal.dot(from)) / denom;
    if (t < 0.0)
    {
        return std::nullopt;
    }
    return from + dir * t;
}

std::optional<Vector3> Plane::intersects_segment(const Vector3& from, const Vector3& to) const
{
    const Vector3 dir = to - from;
    const double denom = normal.dot(dir);
    // A segment lying in the plane also counts as parallel and gives nothing.
    if (std::abs(denom) < PARALLEL_EPSILON)
    {
        return std::nullopt;
    }
    const double t = (d - normal.dot(from)) / denom;
    if (t < 0.0 || t > 1.0)
    {
        return std::nullopt;
    }
    return from + dir * t;
}

}  // namespace engine
