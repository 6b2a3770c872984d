// View volumes for culling (internal to engine/gles): a view's frustum as six inward planes in world space,
// the volume that holds both eyes of a stereo view, and the box and sphere tests the passes cull with.
#pragma once

#include "engine/math/projection.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"

#include <array>
#include <vector>

namespace engine::gles {

/// An inward-facing plane: points with normal · p + offset ≥ 0 are inside.
struct InwardPlane
{
    Vector3 normal;
    double offset = 0.0;
};

/// A convex volume of six inward planes (left, right, bottom, top, near, far for a view's frustum) in world
/// space, with the points it is the hull of (a frustum's eight corners).
struct Frustum
{
    std::array<InwardPlane, 6> planes;
    std::vector<Vector3> corners;

    /// The part of a camera's view from `d0` to `d1` metres in front of it (distance along its −Z), for any
    /// projection the camera may have (perspective, off-centre frustum, orthographic).
    [[nodiscard]] static Frustum of_view(const Transform3D& camera_xf, const Projection& projection,
                                         double d0, double d1);
    /// A volume holding both, plane by plane: the one of their two planes that holds every corner of both,
    /// else the mean of the two pushed out until it does. For the two eyes of a headset it is the frustum of
    /// the pair (each side the outer eye's, for parallel eyes every plane exact), and whatever either eye
    /// sees lies inside it.
    [[nodiscard]] static Frustum enclosing(const Frustum& a, const Frustum& b);

    /// Whether a box (a mesh's local bounds under a transform) may reach into the volume; false only when
    /// it lies wholly outside one plane.
    [[nodiscard]] bool may_see_box(const Transform3D& xf, const Vector3& box_min,
                                   const Vector3& box_max) const;
    [[nodiscard]] bool may_see_sphere(const Vector3& centre, double radius) const;
};

/// The camera-space point at NDC (x, y) that lies `d` metres in front of the camera, for the projection.
[[nodiscard]] Vector3 view_point(const Projection& p, double x, double y, double d);

}  // namespace engine::gles
