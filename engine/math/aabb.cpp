// AABB containment, merging and slab-method ray tests.
#include "engine/math/aabb.h"

#include <limits>
#include <utility>

namespace engine {

namespace {

/// The entry parameter of the line from + dir * t, t in [t_min, t_max], into the box, or nothing.
std::optional<double> clip_line(const AABB& box, const Vector3& from, const Vector3& dir, double t_min,
                                double t_max)
{
    // The returned t counts in lengths of dir, so dir need not be normalized; both callers turn it
    // back into a point with from + dir * t.
    const Vector3 lo = box.position;
    const Vector3 hi = box.end();
    for (int axis = 0; axis < 3; ++axis)
    {
        // The exact zero test keeps a start on a face from computing 0 / 0, whose NaN would slip
        // through the comparisons below.
        if (dir[axis] == 0.0)
        {
            // Parallel to this slab: inside it for all t or never.
            if (from[axis] < lo[axis] || from[axis] > hi[axis])
            {
                return std::nullopt;
            }
            continue;
        }
        double t0 = (lo[axis] - from[axis]) / dir[axis];
        double t1 = (hi[axis] - from[axis]) / dir[axis];
        // A negative dir component reaches the high face first. With lo 0, hi 2, from 5 and dir
        // -1, t0 = 5 and t1 = 3 swap to the interval 3..5.
        if (t0 > t1)
        {
            std::swap(t0, t1);
        }
        // The line is in the box only where the three slab intervals and the caller's range
        // overlap, so the range can only shrink.
        t_min = t0 > t_min ? t0 : t_min;
        t_max = t1 < t_max ? t1 : t_max;
        if (t_min > t_max)
        {
            return std::nullopt;
        }
    }
    // For a start inside the box no slab raises t_min, so the caller's lower bound comes back and
    // the hit is from itself.
    return t_min;
}

}  // namespace

bool AABB::has_point(const Vector3& p) const
{
    const Vector3 e = end();
    return p.x >= position.x && p.x <= e.x && p.y >= position.y && p.y <= e.y && p.z >= position.z &&
           p.z <= e.z;
}

bool AABB::intersects(const AABB& o) const
{
    const Vector3 e = end();
    const Vector3 oe = o.end();
    // Strict comparisons exclude mere contact: for 0..1 and 1..2 on one axis, 1 < 1 fails.
    return position.x < oe.x && o.position.x < e.x && position.y < oe.y && o.position.y < e.y &&
           position.z < oe.z && o.position.z < e.z;
}

bool AABB::encloses(const AABB& o) const
{
    const Vector3 e = end();
    const Vector3 oe = o.end();
    return o.position.x >= position.x && o.position.y >= position.y && o.position.z >= position.z &&
           oe.x <= e.x && oe.y <= e.y && oe.z <= e.z;
}

AABB AABB::merge(const AABB& o) const
{
    const Vector3 lo = position.min(o.position);
    // The size is measured again from the new minimum corner, because moving position alone would
    // shift the far faces too.
    return {lo, end().max(o.end()) - lo};
}

AABB AABB::expand(const Vector3& p) const
{
    const Vector3 lo = position.min(p);
    return {lo, end().max(p) - lo};
}

AABB AABB::grow(double amount) const
{
    // The minimum corner moves out by amount, so the size needs twice that to move the far faces
    // as well. Shrinking by more than half a side leaves a negative size.
    return {position - Vector3::ONE * amount, size + Vector3::ONE * (2.0 * amount)};
}

AABB AABB::abs() const
{
    // The smaller of the two corners becomes position: 3 with size -2 turns into 1 with size 2.
    return {position.min(position + size), size.abs()};
}

AABB AABB::intersection(const AABB& o) const
{
    const Vector3 lo = position.max(o.position);
    const Vector3 hi = end().min(o.end());
    // Boxes that only touch pass this test and give a flat box on the shared face.
    if (lo.x > hi.x || lo.y > hi.y || lo.z > hi.z)
    {
        return {};
    }
    return {lo, hi - lo};
}

std::optional<Vector3> AABB::intersects_ray(const Vector3& from, const Vector3& dir) const
{
    const std::optional<double> t = clip_line(*this, from, dir, 0.0, std::numeric_limits<double>::infinity());
    if (!t)
    {
        return std::nullopt;
    }
    return from + dir * *t;
}

std::optional<Vector3> AABB::intersects_segment(const Vector3& from, const Vector3& to) const
{
    const Vector3 dir = to - from;
    // dir spans the whole segment, so t = 1 is exactly `to`. When both ends coincide, every axis
    // takes the parallel branch and the point itself is tested.
    const std::optional<double> t = clip_line(*this, from, dir, 0.0, 1.0);
    if (!t)
    {
        return std::nullopt;
    }
    return from + dir * *t;
}

AABB operator*(const Transform3D& t, const AABB& box)
{
    // Each output axis is the origin plus, per input axis, the smaller and larger of the two corners'
    // contributions, which gives the tight bounds of all eight transformed corners.
    const Vector3 lo = box.position;
    const Vector3 hi = box.end();
    Vector3 out_lo = t.origin;
    Vector3 out_hi = t.origin;
    for (int row = 0; row < 3; ++row)
    {
        for (int col = 0; col < 3; ++col)
        {
            // A negative m swaps which corner is lower: m = -1 with lo 1 and hi 3 adds -3 to
            // out_lo and -1 to out_hi.
            const double m = t.basis.column(col)[row];
            const double a = m * lo[col];
            const double b = m * hi[col];
            out_lo[row] += a < b ? a : b;
            out_hi[row] += a < b ? b : a;
        }
    }
    return {out_lo, out_hi - out_lo};
}

}  // namespace engine
