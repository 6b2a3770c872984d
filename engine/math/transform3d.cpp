// Transform3D inverses, rotations and interpolation.
#include "engine/math/transform3d.h"

namespace engine {

Transform3D Transform3D::affine_inverse() const
{
    const Basis inv = basis.inverse();
    // Solving p = B * q + origin for q gives inv * p - inv * origin, so the negated origin must
    // pass through the inverted basis as well.
    return {inv, inv.xform(-origin)};
}

Transform3D Transform3D::inverse() const
{
    // A transpose undoes a rotation but not a scale: an axis scaled by 2 would stay at 2 instead
    // of becoming 0.5.
    const Basis inv = basis.transposed();
    return {inv, inv.xform(-origin)};
}

Transform3D Transform3D::orthonormalized() const
{
    return {basis.orthonormalized(), origin};
}

Transform3D Transform3D::rotated(const Vector3& axis, double angle) const
{
    const Basis r = Basis::from_axis_angle(axis, angle);
    return {r * basis, r.xform(origin)};
}

Transform3D Transform3D::rotated_local(const Vector3& axis, double angle) const
{
    // Multiplying on the right applies the rotation before the existing basis, hence about the
    // local axes; rotated() multiplies on the left.
    return {basis * Basis::from_axis_angle(axis, angle), origin};
}

Transform3D Transform3D::scaled(const Vector3& scale) const
{
    return {basis.scaled(scale), origin * scale};
}

Transform3D Transform3D::scaled_local(const Vector3& scale) const
{
    return {basis.scaled_local(scale), origin};
}

Transform3D Transform3D::looking_at(const Vector3& target, const Vector3& up) const
{
    const Vector3 dir = target - origin;
    // A zero direction cannot define a facing, so the whole transform, scale included, is returned
    // unchanged.
    if (dir.length_squared() == 0.0)
    {
        return *this;
    }
    return {Basis::looking_at(dir, up), origin};
}

Transform3D Transform3D::interpolate_with(const Transform3D& to, double weight) const
{
    return {basis.slerp(to.basis, weight), origin.lerp(to.origin, weight)};
}

}  // namespace engine
