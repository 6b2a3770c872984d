// Axis-aligned boxes.
#pragma once

#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"

#include <optional>

namespace engine {

/// An axis-aligned box from its minimum corner and size. Queries expect a non-negative size
/// (call abs() on boxes built from arbitrary corners); faces belong to the box.
struct AABB
{
    Vector3 position;
    Vector3 size;

    bool operator==(const AABB&) const = default;

    /// The maximum corner.
    constexpr Vector3 end() const { return position + size; }
    constexpr Vector3 get_center() const { return position + size / 2.0; }
    constexpr double get_volume() const { return size.x * size.y * size.z; }
    /// True when every side is longer than zero.
    constexpr bool has_volume() const { return size.x > 0.0 && size.y > 0.0 && size.z > 0.0; }

    /// Inside or on a face.
    bool has_point(const Vector3& p) const;
    /// True when the boxes share volume; boxes that only touch do not intersect.
    bool intersects(const AABB& o) const;
    /// True when o lies inside this box (faces may coincide).
    bool encloses(const AABB& o) const;

    /// The smallest box holding both.
    AABB merge(const AABB& o) const;
    /// The smallest box holding this one and point p.
    AABB expand(const Vector3& p) const;
    /// Grown by amount on every side (shrunk for negative amounts).
    AABB grow(double amount) const;
    /// The same box with a non-negative size.
    AABB abs() const;
    /// The shared part; a zero-size box at the origin when they do not intersect.
    AABB intersection(const AABB& o) const;

    /// The first point where the ray from `from` along dir enters the box, or from itself when it
    /// starts inside; nothing when it misses.
    std::optional<Vector3> intersects_ray(const Vector3& from, const Vector3& dir) const;
    /// Like intersects_ray, limited to the segment from `from` to `to`.
    std::optional<Vector3> intersects_segment(const Vector3& from, const Vector3& to) const;

    bool is_equal_approx(const AABB& o) const
    {
        return position.is_equal_approx(o.position) && size.is_equal_approx(o.size);
    }
};

/// The axis-aligned bounds of the transformed box (bigger than the box when rotated).
AABB operator*(const Transform3D& t, const AABB& box);

}  // namespace engine
