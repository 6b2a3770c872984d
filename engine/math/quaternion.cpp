// Quaternion construction and the GLM-backed slerp and rotation of vectors.
#include "engine/math/quaternion.h"

#include "engine/math/basis.h"
#include "engine/math/glm_convert.h"

namespace engine {

Quaternion Quaternion::from_axis_angle(const Vector3& axis, double angle)
{
    const Vector3 n = axis.normalized();
    // A zero axis would leave angleAxis with only w = cos(angle / 2), which is generally not a
    // unit quaternion.
    if (n.length_squared() == 0.0)
    {
        return IDENTITY;
    }
    return detail::from_glm(glm::angleAxis(angle, detail::to_glm(n)));
}

Quaternion Quaternion::from_basis(const Basis& basis)
{
    return basis.get_rotation_quaternion();
}

Quaternion Quaternion::from_euler(const Vector3& euler)
{
    // The rightmost factor acts first: z, then x, then y. Changing the order gives a different
    // rotation for the same three angles.
    return from_axis_angle(Vector3::UP, euler.y) * from_axis_angle(Vector3::RIGHT, euler.x) *
           from_axis_angle(Vector3::BACK, euler.z);
}

Quaternion Quaternion::from_euler_deg(const Vector3& euler_deg)
{
    return from_euler({deg_to_rad(euler_deg.x), deg_to_rad(euler_deg.y), deg_to_rad(euler_deg.z)});
}

Quaternion Quaternion::from_arc(const Vector3& from, const Vector3& to)
{
    const Vector3 a = from.normalized();
    const Vector3 b = to.normalized();
    if (a.length_squared() == 0.0 || b.length_squared() == 0.0)
    {
        return IDENTITY;
    }
    const double d = a.dot(b);
    // Near d = -1 both the cross product and 1 + d below shrink to zero, leaving no usable axis,
    // so a half turn is built separately.
    if (d < -1.0 + 1e-12)
    {
        // Opposite directions: any axis perpendicular to a works; pick the one least aligned with a.
        const Vector3 helper = std::abs(a.x) < 0.9 ? Vector3::RIGHT : Vector3::UP;
        // The cross product need not be unit length, because from_axis_angle normalizes it.
        return from_axis_angle(a.cross(helper), PI);
    }
    const Vector3 c = a.cross(b);
    // c has length sin(t) and w is 1 + cos(t), whose ratio is tan(t / 2), so normalizing yields
    // the half-angle form without trigonometry. At 90 degrees, length 1 and w 1 become 0.7071
    // each.
    return Quaternion{c.x, c.y, c.z, 1.0 + d}.normalized();
}

Basis Quaternion::to_basis() const
{
    return Basis::from_quaternion(*this);
}

Vector3 Quaternion::get_euler() const
{
    return to_basis().get_euler();
}

Vector3 Quaternion::get_euler_deg() const
{
    return to_basis().get_euler_deg();
}

Quaternion Quaternion::normalized() const
{
    const double len_sq = length_squared();
    if (len_sq == 0.0)
    {
        return IDENTITY;
    }
    return *this / std::sqrt(len_sq);
}

Vector3 Quaternion::get_axis() const
{
    const Vector3 v{x, y, z};
    const double len = v.length();
    if (len < 1e-12)
    {
        return Vector3::RIGHT;
    }
    return v / len;
}

// The sign of w is kept, so angles above PI are possible: w = -1 with a zero vector part gives 2
// PI.
double Quaternion::get_angle() const
{
    // atan2 keeps precision for small angles, where acos(w) does not.
    return 2.0 * std::atan2(Vector3{x, y, z}.length(), w);
}

double Quaternion::angle_to(const Quaternion& to) const
{
    const Quaternion delta = inverse() * to;
    // The absolute value treats q and -q as one rotation: a delta with w = -0.5 gives 120 degrees
    // instead of 240.
    return 2.0 * std::atan2(Vector3{delta.x, delta.y, delta.z}.length(), std::abs(delta.w));
}

Quaternion Quaternion::slerp(const Quaternion& to, double weight) const
{
    return detail::from_glm(glm::slerp(detail::to_glm(*this), detail::to_glm(to), weight));
}

Vector3 Quaternion::xform(const Vector3& v) const
{
    return detail::from_glm(detail::to_glm(*this) * detail::to_glm(v));
}

}  // namespace engine
