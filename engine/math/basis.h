// 3x3 rotation-and-scale matrices with column axes x, y, z.
#pragma once

#include "engine/math/quaternion.h"
#include "engine/math/vector3.h"

namespace engine {

/// A 3x3 matrix stored as its three column axes: basis * v = x * v.x + y * v.y + z * v.z.
/// For an object's orientation, x is its right, y its up and -z its forward direction.
struct Basis
{
    Vector3 x{1.0, 0.0, 0.0};
    Vector3 y{0.0, 1.0, 0.0};
    Vector3 z{0.0, 0.0, 1.0};

    bool operator==(const Basis&) const = default;

    static const Basis IDENTITY;

    /// A rotation of angle radians about axis (right-hand rule); identity for a zero axis.
    static Basis from_axis_angle(const Vector3& axis, double angle);
    static Basis from_quaternion(const Quaternion& q);
    /// A diagonal scale matrix.
    static Basis from_scale(const Vector3& scale);
    /// Euler angles in radians (x pitch, y yaw, z roll) composed as Ry * Rx * Rz.
    static Basis from_euler(const Vector3& euler);
    static Basis from_euler_deg(const Vector3& euler_deg);
    static Basis from_rows(const Vector3& row0, const Vector3& row1, const Vector3& row2);
    /// The rotation whose -Z axis points along target_dir and whose Y axis leans towards up.
    /// When up is parallel to target_dir (or zero), -Z is used as up for a vertical target and
    /// +Y otherwise; a zero target_dir gives the identity.
    static Basis looking_at(const Vector3& target_dir, const Vector3& up = Vector3::UP);

    /// Column 0, 1 or 2 (x, y, z).
    Vector3 column(int index) const { return index == 0 ? x : (index == 1 ? y : z); }
    /// Row 0, 1 or 2.
    Vector3 row(int index) const { return {x[index], y[index], z[index]}; }

    constexpr Vector3 xform(const Vector3& v) const
    {
        return {x.x * v.x + y.x * v.y + z.x * v.z, x.y * v.x + y.y * v.y + z.y * v.z,
                x.z * v.x + y.z * v.y + z.z * v.z};
    }
    /// Multiplies by the transpose: the inverse only when the basis is orthonormal (use inverse() otherwise).
    constexpr Vector3 xform_inv(const Vector3& v) const { return {x.dot(v), y.dot(v), z.dot(v)}; }

    constexpr double determinant() const { return x.dot(y.cross(z)); }
    Basis transposed() const { return from_rows(x, y, z); }
    /// The exact inverse; non-finite for a singular basis.
    Basis inverse() const;
    /// Gram-Schmidt on the columns in the order x, y, z.
    Basis orthonormalized() const;

    /// Rotated in the parent frame: R * this.
    Basis rotated(const Vector3& axis, double angle) const;
    /// Rotated about its own axes: this * R.
    Basis rotated_local(const Vector3& axis, double angle) const;
    /// Scaled in the parent frame: S * this.
    Basis scaled(const Vector3& scale) const;
    /// Each column scaled: this * S.
    Basis scaled_local(const Vector3& scale) const;

    /// The column lengths; all negative when the basis mirrors (negative determinant).
    Vector3 get_scale() const;
    /// The rotation left after removing scale, shear and mirroring.
    Quaternion get_rotation_quaternion() const;
    /// Euler angles in radians in the Y-X-Z order of from_euler; pitch in [-PI/2, PI/2].
    /// At pitch +-90 degrees roll is folded into yaw and returned as 0.
    Vector3 get_euler() const;
    Vector3 get_euler_deg() const;

    /// Slerps the rotation and lerps the scale.
    Basis slerp(const Basis& to, double weight) const;

    bool is_equal_approx(const Basis& o) const
    {
        return x.is_equal_approx(o.x) && y.is_equal_approx(o.y) && z.is_equal_approx(o.z);
    }
    bool is_orthonormal() const;
};

inline constexpr Basis Basis::IDENTITY{};

constexpr Vector3 operator*(const Basis& b, const Vector3& v)
{
    return b.xform(v);
}

/// Matrix product: b is applied first.
constexpr Basis operator*(const Basis& a, const Basis& b)
{
    return {a.xform(b.x), a.xform(b.y), a.xform(b.z)};
}

}  // namespace engine
