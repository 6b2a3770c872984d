// Unit quaternions for rotations.
#pragma once

#include "engine/math/math_funcs.h"
#include "engine/math/vector3.h"

namespace engine {

struct Basis;

/// A rotation quaternion (x, y, z, w); identity is (0, 0, 0, 1).
/// Products compose like matrices: (a * b) rotates by b first, then by a.
/// Rotations assume a unit quaternion; q and -q are the same rotation but not is_equal_approx.
struct Quaternion
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 1.0;

    bool operator==(const Quaternion&) const = default;

    static const Quaternion IDENTITY;

    /// A rotation of angle radians about axis (right-hand rule); identity for a zero axis.
    static Quaternion from_axis_angle(const Vector3& axis, double angle);
    /// The rotation part of a basis (scale and shear are removed first).
    static Quaternion from_basis(const Basis& basis);
    /// Euler angles in radians (x pitch, y yaw, z roll) composed as Ry * Rx * Rz.
    static Quaternion from_euler(const Vector3& euler);
    static Quaternion from_euler_deg(const Vector3& euler_deg);
    /// The shortest rotation turning direction from onto direction to.
    static Quaternion from_arc(const Vector3& from, const Vector3& to);

    /// Needs "engine/math/basis.h" at the call site.
    Basis to_basis() const;
    /// Euler angles in radians in the Y-X-Z order of from_euler; pitch in [-PI/2, PI/2].
    Vector3 get_euler() const;
    Vector3 get_euler_deg() const;

    constexpr double dot(const Quaternion& o) const { return x * o.x + y * o.y + z * o.z + w * o.w; }
    constexpr double length_squared() const { return dot(*this); }
    double length() const { return std::sqrt(length_squared()); }
    /// The unit quaternion; identity when this is zero.
    Quaternion normalized() const;
    bool is_normalized() const { return engine::is_equal_approx(length_squared(), 1.0); }
    /// The reverse rotation (the conjugate; exact for unit quaternions).
    constexpr Quaternion inverse() const { return {-x, -y, -z, w}; }

    /// The rotation axis (unit); +X for the identity.
    Vector3 get_axis() const;
    /// The rotation angle in radians, in [0, 2 PI].
    double get_angle() const;
    /// The angle in radians of the rotation between the two orientations, in [0, PI].
    double angle_to(const Quaternion& to) const;

    /// Spherical interpolation along the shorter arc.
    Quaternion slerp(const Quaternion& to, double weight) const;

    /// v rotated by this quaternion.
    Vector3 xform(const Vector3& v) const;
    /// v rotated by the inverse rotation.
    Vector3 xform_inv(const Vector3& v) const { return inverse().xform(v); }

    bool is_equal_approx(const Quaternion& o) const
    {
        return engine::is_equal_approx(x, o.x) && engine::is_equal_approx(y, o.y) &&
               engine::is_equal_approx(z, o.z) && engine::is_equal_approx(w, o.w);
    }
    bool is_finite() const
    {
        return std::isfinite(x) && std::isfinite(y) && std::isfinite(z) && std::isfinite(w);
    }
};

inline constexpr Quaternion Quaternion::IDENTITY{0.0, 0.0, 0.0, 1.0};

/// Hamilton product: b is applied first.
constexpr Quaternion operator*(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
inline Vector3 operator*(const Quaternion& q, const Vector3& v)
{
    return q.xform(v);
}
constexpr Quaternion operator*(const Quaternion& q, double s)
{
    return {q.x * s, q.y * s, q.z * s, q.w * s};
}
constexpr Quaternion operator*(double s, const Quaternion& q)
{
    return {q.x * s, q.y * s, q.z * s, q.w * s};
}
constexpr Quaternion operator/(const Quaternion& q, double s)
{
    return {q.x / s, q.y / s, q.z / s, q.w / s};
}
constexpr Quaternion operator+(const Quaternion& a, const Quaternion& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr Quaternion operator-(const Quaternion& a, const Quaternion& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
constexpr Quaternion operator-(const Quaternion& q)
{
    return {-q.x, -q.y, -q.z, -q.w};
}

}  // namespace engine
