// Vector3 operations that branch on degenerate input.
#include "engine/math/vector3.h"

namespace engine {

// Gives vector operations that would break down on degenerate input, mostly by dividing by a zero
// length, a defined result instead. normalized() is the base: direction_to() and rotated() go
// through it, while slerp() builds on rotated() and angle_to(). Most guards compare a squared
// length exactly with zero, so a vector so small that its square underflows also counts as zero.
Vector3 Vector3::normalized() const
{
    const double len_sq = length_squared();
    if (len_sq == 0.0)
    {
        return {};
    }
    const double len = std::sqrt(len_sq);
    return {x / len, y / len, z / len};
}

Vector3 Vector3::direction_to(const Vector3& o) const
{
    return (o - *this).normalized();
}

Vector3 Vector3::slerp(const Vector3& to, double weight) const
{
    const double start_len_sq = length_squared();
    const double end_len_sq = to.length_squared();
    if (start_len_sq == 0.0 || end_len_sq == 0.0)
    {
        return lerp(to, weight);
    }
    const Vector3 axis = cross(to);
    if (axis.length_squared() == 0.0)
    {
        // Parallel or opposite: no unique plane of rotation.
        return lerp(to, weight);
    }
    const double start_len = std::sqrt(start_len_sq);
    const double result_len = engine::lerp(start_len, std::sqrt(end_len_sq), weight);
    // rotated() keeps the starting length, so the factor applies the length change: from length 2
    // to 4 at weight 0.5, result_len is 3 and the factor 1.5.
    return rotated(axis, angle_to(to) * weight) * (result_len / start_len);
}

Vector3 Vector3::move_toward(const Vector3& to, double delta) const
{
    const Vector3 diff = to - *this;
    const double len = diff.length();
    // The epsilon test keeps the division below away from a near-zero length even when delta is 0.
    if (len <= delta || len < CMP_EPSILON)
    {
        return to;
    }
    return *this + diff / len * delta;
}

Vector3 Vector3::limit_length(double max_length) const
{
    const double len = length();
    if (len > 0.0 && len > max_length)
    {
        return *this * (max_length / len);
    }
    return *this;
}

Vector3 Vector3::rotated(const Vector3& axis, double angle) const
{
    const Vector3 k = axis.normalized();
    if (k.length_squared() == 0.0)
    {
        return *this;
    }
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    // Rodrigues: the component along k stays, the rest turns in the plane normal to k.
    return *this * c + k.cross(*this) * s + k * (k.dot(*this) * (1.0 - c));
}

double Vector3::angle_to(const Vector3& to) const
{
    // Both arguments carry the same factor, the product of the two lengths, so neither vector
    // needs normalizing.
    return std::atan2(cross(to).length(), dot(to));
}

double Vector3::signed_angle_to(const Vector3& to, const Vector3& axis) const
{
    const double angle = angle_to(to);
    // A product of exactly zero, as with an axis lying in the plane of both vectors, keeps the
    // positive angle.
    return cross(to).dot(axis) < 0.0 ? -angle : angle;
}

Vector3 Vector3::project(const Vector3& b) const
{
    const double len_sq = b.length_squared();
    if (len_sq == 0.0)
    {
        return {};
    }
    // Dividing by the squared length lets b have any nonzero length: (3, 4, 0) on (2, 0, 0) gives
    // 6 / 4 = 1.5, hence (3, 0, 0).
    return b * (dot(b) / len_sq);
}

}  // namespace engine
