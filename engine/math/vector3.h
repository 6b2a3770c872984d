// Three-component vectors: Vector3 (double) and Vector3i (integer).
#pragma once

#include "engine/math/math_funcs.h"

#include <cmath>
#include <compare>
#include <cstdint>

namespace engine {

struct Vector3i;

/// A 3D vector in double precision; metres unless a name says otherwise.
/// Axes: +X right, +Y up, -Z forward (right-handed).
struct Vector3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    bool operator==(const Vector3&) const = default;

    static const Vector3 ZERO;
    static const Vector3 ONE;
    static const Vector3 UP;       ///< (0, 1, 0)
    static const Vector3 DOWN;     ///< (0, -1, 0)
    static const Vector3 FORWARD;  ///< (0, 0, -1)
    static const Vector3 BACK;     ///< (0, 0, 1)
    static const Vector3 LEFT;     ///< (-1, 0, 0)
    static const Vector3 RIGHT;    ///< (1, 0, 0)

    /// The horizontal unit direction for a yaw in radians; yaw 0 faces -Z, positive yaw turns left.
    static Vector3 from_yaw(double yaw) { return {-std::sin(yaw), 0.0, -std::cos(yaw)}; }

    double& operator[](int axis) { return axis == 0 ? x : (axis == 1 ? y : z); }
    double operator[](int axis) const { return axis == 0 ? x : (axis == 1 ? y : z); }

    constexpr Vector3& operator+=(const Vector3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vector3& operator-=(const Vector3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vector3& operator*=(const Vector3& o)
    {
        x *= o.x;
        y *= o.y;
        z *= o.z;
        return *this;
    }
    constexpr Vector3& operator*=(double s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr Vector3& operator/=(double s)
    {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    constexpr double dot(const Vector3& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr Vector3 cross(const Vector3& o) const
    {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    constexpr double length_squared() const { return x * x + y * y + z * z; }
    double length() const { return std::sqrt(length_squared()); }
    /// The unit vector in the same direction; the zero vector stays zero.
    Vector3 normalized() const;
    bool is_normalized() const { return engine::is_equal_approx(length_squared(), 1.0); }
    double distance_to(const Vector3& o) const { return std::sqrt(distance_squared_to(o)); }
    constexpr double distance_squared_to(const Vector3& o) const
    {
        return (o.x - x) * (o.x - x) + (o.y - y) * (o.y - y) + (o.z - z) * (o.z - z);
    }
    /// The unit vector pointing from this point to o; zero when they coincide.
    Vector3 direction_to(const Vector3& o) const;
    /// The heading of this direction about +Y: atan2(-x, -z), so -Z is 0 and -X is +PI/2.
    double yaw() const { return std::atan2(-x, -z); }

    constexpr Vector3 lerp(const Vector3& to, double weight) const
    {
        return {x + (to.x - x) * weight, y + (to.y - y) * weight, z + (to.z - z) * weight};
    }
    /// Rotates towards to along the great circle while interpolating the length;
    /// falls back to lerp when either vector is zero or they are (anti)parallel.
    Vector3 slerp(const Vector3& to, double weight) const;
    /// Steps towards to by at most delta (a distance), never overshooting.
    Vector3 move_toward(const Vector3& to, double delta) const;
    /// This vector shortened to at most max_length.
    Vector3 limit_length(double max_length = 1.0) const;
    /// Rotated by angle radians about axis (right-hand rule; axis need not be unit, zero axis = no-op).
    Vector3 rotated(const Vector3& axis, double angle) const;

    /// The unsigned angle between the vectors in radians, in [0, PI].
    double angle_to(const Vector3& to) const;
    /// The angle from this vector to `to`, positive when the turn is counter-clockwise about axis.
    double signed_angle_to(const Vector3& to, const Vector3& axis) const;

    /// The part of this vector along b; zero when b is zero.
    Vector3 project(const Vector3& b) const;
    /// The part of this vector along the plane with unit normal n.
    constexpr Vector3 slide(const Vector3& n) const { return *this - n * dot(n); }
    /// Mirrored about the line through unit vector n (the n component is kept, the rest flips).
    constexpr Vector3 reflect(const Vector3& n) const { return n * (2.0 * dot(n)) - *this; }
    /// Bounced off a surface with unit normal n (the n component flips, the rest is kept).
    constexpr Vector3 bounce(const Vector3& n) const { return *this - n * (2.0 * dot(n)); }

    Vector3 abs() const { return {std::abs(x), std::abs(y), std::abs(z)}; }
    Vector3 floor() const { return {std::floor(x), std::floor(y), std::floor(z)}; }
    Vector3 ceil() const { return {std::ceil(x), std::ceil(y), std::ceil(z)}; }
    /// Halves round away from zero.
    Vector3 round() const { return {std::round(x), std::round(y), std::round(z)}; }
    constexpr Vector3 sign() const { return {engine::sign(x), engine::sign(y), engine::sign(z)}; }
    constexpr Vector3 min(const Vector3& o) const
    {
        return {x < o.x ? x : o.x, y < o.y ? y : o.y, z < o.z ? z : o.z};
    }
    constexpr Vector3 max(const Vector3& o) const
    {
        return {x > o.x ? x : o.x, y > o.y ? y : o.y, z > o.z ? z : o.z};
    }
    constexpr Vector3 clamp(const Vector3& lo, const Vector3& hi) const { return max(lo).min(hi); }
    constexpr double min_component() const { return x < y ? (x < z ? x : z) : (y < z ? y : z); }
    constexpr double max_component() const { return x > y ? (x > z ? x : z) : (y > z ? y : z); }
    /// 0, 1 or 2 for x, y or z; the first on ties.
    constexpr int min_axis_index() const { return x <= y ? (x <= z ? 0 : 2) : (y <= z ? 1 : 2); }
    constexpr int max_axis_index() const { return x >= y ? (x >= z ? 0 : 2) : (y >= z ? 1 : 2); }

    bool is_equal_approx(const Vector3& o) const
    {
        return engine::is_equal_approx(x, o.x) && engine::is_equal_approx(y, o.y) &&
               engine::is_equal_approx(z, o.z);
    }
    bool is_zero_approx() const
    {
        return engine::is_zero_approx(x) && engine::is_zero_approx(y) && engine::is_zero_approx(z);
    }
    bool is_finite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

    /// Truncated towards zero.
    Vector3i to_vector3i() const;

    // Hidden friends because the inline members above need them before the namespace-scope operators.
    friend constexpr Vector3 operator-(const Vector3& a, const Vector3& b)
    {
        return {a.x - b.x, a.y - b.y, a.z - b.z};
    }
    friend constexpr Vector3 operator*(const Vector3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
};

inline constexpr Vector3 Vector3::ZERO{0.0, 0.0, 0.0};
inline constexpr Vector3 Vector3::ONE{1.0, 1.0, 1.0};
inline constexpr Vector3 Vector3::UP{0.0, 1.0, 0.0};
inline constexpr Vector3 Vector3::DOWN{0.0, -1.0, 0.0};
inline constexpr Vector3 Vector3::FORWARD{0.0, 0.0, -1.0};
inline constexpr Vector3 Vector3::BACK{0.0, 0.0, 1.0};
inline constexpr Vector3 Vector3::LEFT{-1.0, 0.0, 0.0};
inline constexpr Vector3 Vector3::RIGHT{1.0, 0.0, 0.0};

constexpr Vector3 operator+(const Vector3& a, const Vector3& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr Vector3 operator-(const Vector3& a)
{
    return {-a.x, -a.y, -a.z};
}
constexpr Vector3 operator*(const Vector3& a, const Vector3& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
constexpr Vector3 operator/(const Vector3& a, const Vector3& b)
{
    return {a.x / b.x, a.y / b.y, a.z / b.z};
}
constexpr Vector3 operator*(double s, const Vector3& a)
{
    return {a.x * s, a.y * s, a.z * s};
}
constexpr Vector3 operator/(const Vector3& a, double s)
{
    return {a.x / s, a.y / s, a.z / s};
}

/// A 3D integer vector (grid cells). Ordered by x, then y, then z, so it can key a std::map.
struct Vector3i
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;

    bool operator==(const Vector3i&) const = default;
    auto operator<=>(const Vector3i&) const = default;

    static const Vector3i ZERO;
    static const Vector3i ONE;

    constexpr Vector3i& operator+=(const Vector3i& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vector3i& operator-=(const Vector3i& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }

    constexpr int64_t length_squared() const { return int64_t{x} * x + int64_t{y} * y + int64_t{z} * z; }
    double length() const { return std::sqrt(static_cast<double>(length_squared())); }
    constexpr Vector3i abs() const { return {x < 0 ? -x : x, y < 0 ? -y : y, z < 0 ? -z : z}; }
    constexpr Vector3i min(const Vector3i& o) const
    {
        return {x < o.x ? x : o.x, y < o.y ? y : o.y, z < o.z ? z : o.z};
    }
    constexpr Vector3i max(const Vector3i& o) const
    {
        return {x > o.x ? x : o.x, y > o.y ? y : o.y, z > o.z ? z : o.z};
    }
    constexpr Vector3 to_vector3() const
    {
        return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
    }
};

inline constexpr Vector3i Vector3i::ZERO{0, 0, 0};
inline constexpr Vector3i Vector3i::ONE{1, 1, 1};

constexpr Vector3i operator+(const Vector3i& a, const Vector3i& b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr Vector3i operator-(const Vector3i& a, const Vector3i& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr Vector3i operator-(const Vector3i& a)
{
    return {-a.x, -a.y, -a.z};
}
constexpr Vector3i operator*(const Vector3i& a, const Vector3i& b)
{
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}
constexpr Vector3i operator*(const Vector3i& a, int32_t s)
{
    return {a.x * s, a.y * s, a.z * s};
}
constexpr Vector3i operator*(int32_t s, const Vector3i& a)
{
    return {a.x * s, a.y * s, a.z * s};
}
/// Integer division, truncating towards zero like C++.
constexpr Vector3i operator/(const Vector3i& a, int32_t s)
{
    return {a.x / s, a.y / s, a.z / s};
}

inline Vector3i Vector3::to_vector3i() const
{
    return {static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z)};
}

}  // namespace engine
