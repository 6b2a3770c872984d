// Rigid transforms: a basis and an origin.
#pragma once

#include "engine/math/basis.h"
#include "engine/math/vector3.h"

namespace engine {

/// A 3D transform: basis (rotation and scale) then origin. Build one as {basis, origin} or {.origin = p}.
/// The "local" variants act in the transform's own frame (this * op), the others in the parent frame
/// (op * this).
struct Transform3D
{
    Basis basis;
    Vector3 origin;

    bool operator==(const Transform3D&) const = default;

    static const Transform3D IDENTITY;

    /// A point from local space to the parent space.
    constexpr Vector3 xform(const Vector3& p) const { return basis.xform(p) + origin; }
    /// A point from the parent space back to local space; exact only for an orthonormal basis
    /// (use affine_inverse() otherwise).
    constexpr Vector3 xform_inv(const Vector3& p) const { return basis.xform_inv(p - origin); }

    /// The inverse of any invertible transform (scaled or sheared).
    Transform3D affine_inverse() const;
    /// The inverse of a rigid transform (transposes the basis).
    Transform3D inverse() const;
    Transform3D orthonormalized() const;

    /// Moved by offset in the parent frame.
    constexpr Transform3D translated(const Vector3& offset) const { return {basis, origin + offset}; }
    /// Moved by offset along its own axes.
    constexpr Transform3D translated_local(const Vector3& offset) const
    {
        return {basis, origin + basis.xform(offset)};
    }
    /// Rotated about the parent origin (the origin moves too).
    Transform3D rotated(const Vector3& axis, double angle) const;
    /// Rotated about its own origin and axes.
    Transform3D rotated_local(const Vector3& axis, double angle) const;
    /// Scaled about the parent origin (the origin moves too).
    Transform3D scaled(const Vector3& scale) const;
    /// Scaled along its own axes; the origin stays.
    Transform3D scaled_local(const Vector3& scale) const;

    /// The same origin with -Z facing target (a point in the parent frame); scale is dropped.
    /// target at the origin keeps the orientation.
    Transform3D looking_at(const Vector3& target, const Vector3& up = Vector3::UP) const;

    /// Slerps the rotation and lerps scale and origin.
    Transform3D interpolate_with(const Transform3D& to, double weight) const;

    bool is_equal_approx(const Transform3D& o) const
    {
        return basis.is_equal_approx(o.basis) && origin.is_equal_approx(o.origin);
    }
};

inline constexpr Transform3D Transform3D::IDENTITY{};

constexpr Vector3 operator*(const Transform3D& t, const Vector3& p)
{
    return t.xform(p);
}

/// Composition: b is applied first.
constexpr Transform3D operator*(const Transform3D& a, const Transform3D& b)
{
    return {a.basis * b.basis, a.xform(b.origin)};
}

}  // namespace engine
