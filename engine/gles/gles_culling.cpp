// View volumes for culling: frustum planes from a camera's corners, the volume of a pair of eyes, and the
// box and sphere tests.
#include "engine/gles/gles_culling.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace engine::gles {

Vector3 view_point(const Projection& p, double x, double y, double d)
{
    // Clip x / w = x and y / w = y at camera-space z = −d: two linear equations in the point's x and y.
    const auto& m = p.m;
    const double z = -d;
    const double a11 = m[0][0] - x * m[0][3];
    const double a12 = m[1][0] - x * m[1][3];
    const double b1 = x * (m[2][3] * z + m[3][3]) - (m[2][0] * z + m[3][0]);
    const double a21 = m[0][1] - y * m[0][3];
    const double a22 = m[1][1] - y * m[1][3];
    const double b2 = y * (m[2][3] * z + m[3][3]) - (m[2][1] * z + m[3][1]);
    const double det = a11 * a22 - a12 * a21;
    if (std::abs(det) < 1e-15)
    {
        return {0.0, 0.0, z};
    }
    return {(b1 * a22 - a12 * b2) / det, (a11 * b2 - b1 * a21) / det, z};
}

Frustum Frustum::of_view(const Transform3D& camera_xf, const Projection& projection, double d0, double d1)
{
    Frustum f;
    f.corners.resize(8);
    Vector3 inside;
    for (int i = 0; i < 8; ++i)
    {
        const Vector3 c = camera_xf.xform(
            view_point(projection, (i & 1) ? 1.0 : -1.0, (i & 2) ? 1.0 : -1.0, (i & 4) ? d1 : d0));
        f.corners[static_cast<size_t>(i)] = c;
        inside = inside + c * 0.125;
    }
    // Three corners of each face: left, right, bottom, top, near, far.
    constexpr int FACES[6][3] = {{0, 2, 4}, {1, 3, 5}, {0, 1, 4}, {2, 3, 6}, {0, 1, 2}, {4, 5, 6}};
    for (size_t k = 0; k < 6; ++k)
    {
        const Vector3& a = f.corners[static_cast<size_t>(FACES[k][0])];
        Vector3 n = (f.corners[static_cast<size_t>(FACES[k][1])] - a)
                        .cross(f.corners[static_cast<size_t>(FACES[k][2])] - a);
        n = n.length() > 1e-12 ? n.normalized() : Vector3{};
        if (n.dot(inside - a) < 0.0)
        {
            n = n * -1.0;
        }
        f.planes[k] = {n, -n.dot(a)};
    }
    return f;
}

Frustum Frustum::enclosing(const Frustum& a, const Frustum& b)
{
    Frustum f;
    f.corners = a.corners;
    f.corners.insert(f.corners.end(), b.corners.begin(), b.corners.end());
    const auto holds_every_corner = [&f](const InwardPlane& p) {
        return std::all_of(f.corners.begin(), f.corners.end(), [&p](const Vector3& c) {
            return p.normal.dot(c) + p.offset >= -1e-9 * (1.0 + c.length());
        });
    };
    for (size_t k = 0; k < 6; ++k)
    {
        // The outer eye's plane where it holds the other eye's frustum too (the sides of a pair of eyes, and
        // every plane of parallel ones); else the mean of both pushed out over every corner.
        if (holds_every_corner(a.planes[k]))
        {
            f.planes[k] = a.planes[k];
            continue;
        }
        if (holds_every_corner(b.planes[k]))
        {
            f.planes[k] = b.planes[k];
            continue;
        }
        Vector3 n = a.planes[k].normal + b.planes[k].normal;
        n = n.length() > 1e-9 ? n.normalized() : a.planes[k].normal;
        double lowest = std::numeric_limits<double>::infinity();
        for (const Vector3& c : f.corners)
        {
            lowest = std::min(lowest, n.dot(c));
        }
        f.planes[k] = {n, std::isfinite(lowest) ? -lowest : 0.0};
    }
    return f;
}

bool Frustum::may_see_box(const Transform3D& xf, const Vector3& box_min, const Vector3& box_max) const
{
    const Vector3 half = (box_max - box_min) * 0.5;
    const Vector3 centre = xf.xform((box_min + box_max) * 0.5);
    const Basis& b = xf.basis;
    const Vector3 extent{std::abs(b.x.x) * half.x + std::abs(b.y.x) * half.y + std::abs(b.z.x) * half.z,
                         std::abs(b.x.y) * half.x + std::abs(b.y.y) * half.y + std::abs(b.z.y) * half.z,
                         std::abs(b.x.z) * half.x + std::abs(b.y.z) * half.y + std::abs(b.z.z) * half.z};
    for (const InwardPlane& p : planes)
    {
        const double reach = std::abs(p.normal.x) * extent.x + std::abs(p.normal.y) * extent.y +
                             std::abs(p.normal.z) * extent.z;
        if (p.normal.dot(centre) + p.offset < -reach)
        {
            return false;
        }
    }
    return true;
}

bool Frustum::may_see_sphere(const Vector3& centre, double radius) const
{
    return std::none_of(planes.begin(), planes.end(),
                        [&](const InwardPlane& p) { return p.normal.dot(centre) + p.offset < -radius; });
}

}  // namespace engine::gles
