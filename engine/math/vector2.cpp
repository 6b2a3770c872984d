// Vector2 operations that branch on degenerate input.
#include "engine/math/vector2.h"

namespace engine {

Vector2 Vector2::normalized() const
{
    const double len_sq = length_squared();
    if (len_sq == 0.0)
    {
        return {};
    }
    const double len = std::sqrt(len_sq);
    return {x / len, y / len};
}

Vector2 Vector2::direction_to(const Vector2& o) const
{
    return (o - *this).normalized();
}

Vector2 Vector2::move_toward(const Vector2& to, double delta) const
{
    const Vector2 diff = to - *this;
    const double len = diff.length();
    // Arriving returns the exact target, free of rounding error. The second test also avoids
    // dividing by a near-zero length when delta is 0.
    if (len <= delta || len < CMP_EPSILON)
    {
        return to;
    }
    // From (0, 0) towards (3, 4) with delta 2, the length is 5 and the result (1.2, 1.6).
    return *this + diff / len * delta;
}

Vector2 Vector2::limit_length(double max_length) const
{
    const double len = length();
    if (len > 0.0 && len > max_length)
    {
        return *this * (max_length / len);
    }
    return *this;
}

Vector2 Vector2::rotated(double angle) const
{
    const double s = std::sin(angle);
    const double c = std::cos(angle);
    return {x * c - y * s, x * s + y * c};
}

Vector2 Vector2::project(const Vector2& b) const
{
    const double len_sq = b.length_squared();
    if (len_sq == 0.0)
    {
        return {};
    }
    // Dividing by the squared length lets b have any non-zero length: (3, 4) onto (2, 0) gives 6 /
    // 4 = 1.5, hence (3, 0).
    return b * (dot(b) / len_sq);
}

}  // namespace engine
