// Two-component vectors: Vector2 (double) and Vector2i (integer).
#pragma once

#include "engine/math/math_funcs.h"

#include <cmath>
#include <compare>
#include <cstdint>

namespace engine {

struct Vector2i;

/// A 2D vector in double precision. Angles are radians, counter-clockwise from +X towards +Y.
struct Vector2
{
    double x = 0.0;
    double y = 0.0;

    bool operator==(const Vector2&) const = default;

    static const Vector2 ZERO;
    static const Vector2 ONE;

    /// The unit vector at angle radians from +X.
    static Vector2 from_angle(double angle) { return {std::cos(angle), std::sin(angle)}; }

    double& operator[](int axis) { return axis == 0 ? x : y; }
    double operator[](int axis) const { return axis == 0 ? x : y; }

    constexpr Vector2& operator+=(const Vector2& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vector2& operator-=(const Vector2& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr Vector2& operator*=(double s)
    {
        x *= s;
        y *= s;
        return *this;
    }
    constexpr Vector2& operator/=(double s)
    {
        x /= s;
        y /= s;
        return *this;
    }

    constexpr double dot(const Vector2& o) const { return x * o.x + y * o.y; }
    /// The z component of the 3D cross product; positive when o lies counter-clockwise of this.
    constexpr double cross(const Vector2& o) const { return x * o.y - y * o.x; }
    constexpr double length_squared() const { return x * x + y * y; }
    double length() const { return std::sqrt(length_squared()); }
    /// The unit vector in the same direction; the zero vector stays zero.
    Vector2 normalized() const;
    bool is_normalized() const { return engine::is_equal_approx(length_squared(), 1.0); }
    double distance_to(const Vector2& o) const { return std::sqrt(distance_squared_to(o)); }
    constexpr double distance_squared_to(const Vector2& o) const
    {
        return (o.x - x) * (o.x - x) + (o.y - y) * (o.y - y);
    }
    /// The unit vector pointing from this point to o; zero when they coincide.
    Vector2 direction_to(const Vector2& o) const;
    /// The angle of this vector from +X, in (-PI, PI].
    double angle() const { return std::atan2(y, x); }
    /// The signed angle that rotates this vector onto o, in radians (counter-clockwise positive).
    double angle_to(const Vector2& o) const { return std::atan2(cross(o), dot(o)); }
    /// The angle of the direction from this point to o.
    double angle_to_point(const Vector2& o) const { return std::atan2(o.y - y, o.x - x); }

    constexpr Vector2 lerp(const Vector2& to, double weight) const
    {
        return {x + (to.x - x) * weight, y + (to.y - y) * weight};
    }
    /// Steps towards to by at most delta (a distance), never overshooting.
    Vector2 move_toward(const Vector2& to, double delta) const;
    /// This vector shortened to at most max_length.
    Vector2 limit_length(double max_length = 1.0) const;
    /// Rotated counter-clockwise by angle radians.
    Vector2 rotated(double angle) const;
    /// Rotated by 90 degrees counter-clockwise.
    constexpr Vector2 orthogonal() const { return {-y, x}; }

    /// The part of this vector along b; zero when b is zero.
    Vector2 project(const Vector2& b) const;
    /// The part of this vector along the plane with unit normal n.
    constexpr Vector2 slide(const Vector2& n) const { return {x - n.x * dot(n), y - n.y * dot(n)}; }
    /// Mirrored about the line through unit vector n (the n component is kept, the rest flips).
    constexpr Vector2 reflect(const Vector2& n) const
    {
        return {2.0 * n.x * dot(n) - x, 2.0 * n.y * dot(n) - y};
    }
    /// Bounced off a surface with unit normal n (the n component flips, the rest is kept).
    constexpr Vector2 bounce(const Vector2& n) const
    {
        return {x - 2.0 * n.x * dot(n), y - 2.0 * n.y * dot(n)};
    }

    Vector2 abs() const { return {std::abs(x), std::abs(y)}; }
    Vector2 floor() const { return {std::floor(x), std::floor(y)}; }
    Vector2 ceil() const { return {std::ceil(x), std::ceil(y)}; }
    Vector2 round() const { return {std::round(x), std::round(y)}; }
    constexpr Vector2 sign() const { return {engine::sign(x), engine::sign(y)}; }
    constexpr Vector2 min(const Vector2& o) const { return {x < o.x ? x : o.x, y < o.y ? y : o.y}; }
    constexpr Vector2 max(const Vector2& o) const { return {x > o.x ? x : o.x, y > o.y ? y : o.y}; }
    constexpr Vector2 clamp(const Vector2& lo, const Vector2& hi) const { return max(lo).min(hi); }
    constexpr double min_component() const { return x < y ? x : y; }
    constexpr double max_component() const { return x > y ? x : y; }

    bool is_equal_approx(const Vector2& o) const
    {
        return engine::is_equal_approx(x, o.x) && engine::is_equal_approx(y, o.y);
    }
    bool is_zero_approx() const { return engine::is_zero_approx(x) && engine::is_zero_approx(y); }
    bool is_finite() const { return std::isfinite(x) && std::isfinite(y); }

    /// Truncated towards zero.
    Vector2i to_vector2i() const;
};

inline constexpr Vector2 Vector2::ZERO{0.0, 0.0};
inline constexpr Vector2 Vector2::ONE{1.0, 1.0};

constexpr Vector2 operator+(const Vector2& a, const Vector2& b)
{
    return {a.x + b.x, a.y + b.y};
}
constexpr Vector2 operator-(const Vector2& a, const Vector2& b)
{
    return {a.x - b.x, a.y - b.y};
}
constexpr Vector2 operator-(const Vector2& a)
{
    return {-a.x, -a.y};
}
constexpr Vector2 operator*(const Vector2& a, const Vector2& b)
{
    return {a.x * b.x, a.y * b.y};
}
constexpr Vector2 operator/(const Vector2& a, const Vector2& b)
{
    return {a.x / b.x, a.y / b.y};
}
constexpr Vector2 operator*(const Vector2& a, double s)
{
    return {a.x * s, a.y * s};
}
constexpr Vector2 operator*(double s, const Vector2& a)
{
    return {a.x * s, a.y * s};
}
constexpr Vector2 operator/(const Vector2& a, double s)
{
    return {a.x / s, a.y / s};
}

/// A 2D integer vector (grid cells, pixel sizes). Ordered by x, then y, so it can key a std::map.
struct Vector2i
{
    int32_t x = 0;
    int32_t y = 0;

    bool operator==(const Vector2i&) const = default;
    auto operator<=>(const Vector2i&) const = default;

    static const Vector2i ZERO;
    static const Vector2i ONE;

    constexpr Vector2i& operator+=(const Vector2i& o)
    {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vector2i& operator-=(const Vector2i& o)
    {
        x -= o.x;
        y -= o.y;
        return *this;
    }

    constexpr int64_t length_squared() const { return int64_t{x} * x + int64_t{y} * y; }
    double length() const { return std::sqrt(static_cast<double>(length_squared())); }
    constexpr Vector2i abs() const { return {x < 0 ? -x : x, y < 0 ? -y : y}; }
    constexpr Vector2i min(const Vector2i& o) const { return {x < o.x ? x : o.x, y < o.y ? y : o.y}; }
    constexpr Vector2i max(const Vector2i& o) const { return {x > o.x ? x : o.x, y > o.y ? y : o.y}; }
    constexpr Vector2 to_vector2() const { return {static_cast<double>(x), static_cast<double>(y)}; }
};

inline constexpr Vector2i Vector2i::ZERO{0, 0};
inline constexpr Vector2i Vector2i::ONE{1, 1};

constexpr Vector2i operator+(const Vector2i& a, const Vector2i& b)
{
    return {a.x + b.x, a.y + b.y};
}
constexpr Vector2i operator-(const Vector2i& a, const Vector2i& b)
{
    return {a.x - b.x, a.y - b.y};
}
constexpr Vector2i operator-(const Vector2i& a)
{
    return {-a.x, -a.y};
}
constexpr Vector2i operator*(const Vector2i& a, const Vector2i& b)
{
    return {a.x * b.x, a.y * b.y};
}
constexpr Vector2i operator*(const Vector2i& a, int32_t s)
{
    return {a.x * s, a.y * s};
}
constexpr Vector2i operator*(int32_t s, const Vector2i& a)
{
    return {a.x * s, a.y * s};
}
/// Integer division, truncating towards zero like C++.
constexpr Vector2i operator/(const Vector2i& a, int32_t s)
{
    return {a.x / s, a.y / s};
}

inline Vector2i Vector2::to_vector2i() const
{
    return {static_cast<int32_t>(x), static_cast<int32_t>(y)};
}

}  // namespace engine
