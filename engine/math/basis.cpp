// Basis construction, decomposition and the GLM-backed inverse and rotation extraction.
#include "engine/math/basis.h"

#include "engine/math/glm_convert.h"

#include <glm/matrix.hpp>

namespace engine {

namespace {

// Below this distance from |sin(pitch)| == 1 the yaw and roll axes coincide.
constexpr double GIMBAL_EPSILON = 1e-12;

}  // namespace

Basis Basis::from_axis_angle(const Vector3& axis, double angle)
{
    return from_quaternion(Quaternion::from_axis_angle(axis, angle));
}

Basis Basis::from_quaternion(const Quaternion& q)
{
    // mat3_cast does not normalize, so q must have unit length for the result to be a pure
    // rotation.
    return detail::from_glm(glm::mat3_cast(detail::to_glm(q)));
}

Basis Basis::from_scale(const Vector3& scale)
{
    return {{scale.x, 0.0, 0.0}, {0.0, scale.y, 0.0}, {0.0, 0.0, scale.z}};
}

Basis Basis::from_euler(const Vector3& euler)
{
    // The rightmost factor acts first: roll, then pitch, then yaw. get_euler is derived from this
    // product, so the two must change together.
    return from_axis_angle(Vector3::UP, euler.y) * from_axis_angle(Vector3::RIGHT, euler.x) *
           from_axis_angle(Vector3::BACK, euler.z);
}

Basis Basis::from_euler_deg(const Vector3& euler_deg)
{
    return from_euler({deg_to_rad(euler_deg.x), deg_to_rad(euler_deg.y), deg_to_rad(euler_deg.z)});
}

Basis Basis::from_rows(const Vector3& row0, const Vector3& row1, const Vector3& row2)
{
    // The braces take columns, so each one gathers a component from all three rows. transposed()
    // relies on this by passing its columns as rows.
    return {{row0.x, row1.x, row2.x}, {row0.y, row1.y, row2.y}, {row0.z, row1.z, row2.z}};
}

Basis Basis::looking_at(const Vector3& target_dir, const Vector3& up)
{
    const Vector3 back = -target_dir.normalized();
    if (back.length_squared() == 0.0)
    {
        return {};
    }
    Vector3 right = up.cross(back);
    // The cross product vanishes when up is zero or parallel to back. The fallback axis is chosen
    // well away from back, so the second cross product cannot vanish too.
    if (right.length_squared() < CMP_EPSILON * CMP_EPSILON)
    {
        const Vector3 fallback_up = std::abs(back.y) > 0.9 ? Vector3::FORWARD : Vector3::UP;
        right = fallback_up.cross(back);
    }
    right = right.normalized();
    // back x right gives the up axis in a right-handed frame (Z x X = Y). Both are perpendicular
    // unit vectors, so it needs no normalizing.
    return {right, back.cross(right), back};
}

Basis Basis::inverse() const
{
    return detail::from_glm(glm::inverse(detail::to_glm(*this)));
}

Basis Basis::orthonormalized() const
{
    const Vector3 nx = x.normalized();
    // Each column loses its parts along the earlier ones, so x keeps its direction and errors fall
    // on y and z. A mirrored basis stays mirrored, which get_rotation_quaternion checks for.
    const Vector3 ny = (y - nx * nx.dot(y)).normalized();
    const Vector3 nz = (z - nx * nx.dot(z) - ny * ny.dot(z)).normalized();
    return {nx, ny, nz};
}

Basis Basis::rotated(const Vector3& axis, double angle) const
{
    return from_axis_angle(axis, angle) * *this;
}

Basis Basis::rotated_local(const Vector3& axis, double angle) const
{
    return *this * from_axis_angle(axis, angle);
}

Basis Basis::scaled(const Vector3& scale) const
{
    return from_scale(scale) * *this;
}

Basis Basis::scaled_local(const Vector3& scale) const
{
    return {x * scale.x, y * scale.y, z * scale.z};
}

Vector3 Basis::get_scale() const
{
    // Negating all three lengths matches the negated axes in get_rotation_quaternion, so rotation
    // times scale rebuilds a shear-free basis. A diagonal of (-2, 3, 4) reads as scale (-2, -3,
    // -4) with a half turn about X.
    const double mirror = determinant() < 0.0 ? -1.0 : 1.0;
    return Vector3{x.length(), y.length(), z.length()} * mirror;
}

Quaternion Basis::get_rotation_quaternion() const
{
    Basis rotation = orthonormalized();
    if (rotation.determinant() < 0.0)
    {
        // A quaternion cannot express a mirror; negating all three columns flips the determinant
        // back to positive.
        rotation = rotation.scaled_local(-Vector3::ONE);
    }
    return detail::from_glm(glm::quat_cast(detail::to_glm(rotation))).normalized();
}

Vector3 Basis::get_euler() const
{
    // With R = Ry(b) Rx(a) Rz(c): row 1 column 2 is -sin(a), column 2 holds (sin b, ., cos b) * cos a
    // and row 1 holds (sin c, cos c, .) * cos a.
    const double m12 = z.y;
    // Rounding that pushes |m12| past 1 also lands in the pole case, so asin stays within its
    // domain. The columns are read as they are, so the basis must carry no scale.
    if (std::abs(m12) < 1.0 - GIMBAL_EPSILON)
    {
        return {std::asin(-m12), std::atan2(z.x, z.z), std::atan2(x.y, y.y)};
    }
    // cos a == 0: only b - c (or b + c) is determined; put it all into yaw.
    const double pitch = m12 < 0.0 ? PI / 2.0 : -PI / 2.0;
    // With roll 0 the x column is (cos b, 0, -sin b), which gives the yaw directly.
    return {pitch, std::atan2(-x.z, x.x), 0.0};
}

Vector3 Basis::get_euler_deg() const
{
    const Vector3 e = get_euler();
    return {rad_to_deg(e.x), rad_to_deg(e.y), rad_to_deg(e.z)};
}

Basis Basis::slerp(const Basis& to, double weight) const
{
    const Quaternion rotation = get_rotation_quaternion().slerp(to.get_rotation_quaternion(), weight);
    // Rotation and scale are blended apart and recombined, so shear is lost even at weight 0.
    return from_quaternion(rotation).scaled_local(get_scale().lerp(to.get_scale(), weight));
}

bool Basis::is_orthonormal() const
{
    // The product with the transpose holds the columns' dot products, testing unit length and
    // right angles; the determinant then rejects mirrors such as a diagonal of (-1, 1, 1).
    return (transposed() * *this).is_equal_approx(IDENTITY) && engine::is_equal_approx(determinant(), 1.0);
}

}  // namespace engine
