// Perspective, frustum and orthographic projection matrices.
#include "engine/math/projection.h"

#include "engine/math/math_funcs.h"

#include <cmath>

namespace engine {

Projection Projection::perspective(double fov_y_deg, double aspect, double z_near, double z_far)
{
    const double top = z_near * std::tan(deg_to_rad(fov_y_deg) * 0.5);
    const double right = top * aspect;
    return frustum(-right, right, -top, top, z_near, z_far);
}

Projection Projection::frustum(double left, double right, double bottom, double top, double z_near,
                               double z_far)
{
    Projection p;
    // Clears the identity matrix that the member initialiser put there; a leftover 1 in m[3][3]
    // would make w equal to 1 - e.z.
    p.m = {};
    p.m[0][0] = 2.0 * z_near / (right - left);
    p.m[1][1] = 2.0 * z_near / (top - bottom);
    // This column is multiplied by e.z, so the shift of an off-centre frustum grows with depth and
    // survives the divide by w. Both terms are 0 for perspective().
    p.m[2][0] = (right + left) / (right - left);
    p.m[2][1] = (top + bottom) / (top - bottom);
    // With z_near 1 and z_far 3 this is -2 and m[3][2] is -3: a point at z -1 gives -1 / 1 = -1,
    // one at z -3 gives 3 / 3 = 1.
    p.m[2][2] = -(z_far + z_near) / (z_far - z_near);
    // Makes w equal to -e.z, the distance ahead of the eye.
    p.m[2][3] = -1.0;
    p.m[3][2] = -2.0 * z_far * z_near / (z_far - z_near);
    return p;
}

Projection Projection::orthographic(double left, double right, double bottom, double top, double z_near,
                                    double z_far)
{
    Projection p;
    p.m = {};
    p.m[0][0] = 2.0 / (right - left);
    p.m[1][1] = 2.0 / (top - bottom);
    p.m[2][2] = -2.0 / (z_far - z_near);
    p.m[3][0] = -(right + left) / (right - left);
    p.m[3][1] = -(top + bottom) / (top - bottom);
    p.m[3][2] = -(z_far + z_near) / (z_far - z_near);
    // Keeps w at 1 for every point, so the divide in project() changes nothing.
    p.m[3][3] = 1.0;
    return p;
}

double Projection::w_of(const Vector3& e) const
{
    return m[0][3] * e.x + m[1][3] * e.y + m[2][3] * e.z + m[3][3];
}

Vector3 Projection::project(const Vector3& e) const
{
    const double x = m[0][0] * e.x + m[1][0] * e.y + m[2][0] * e.z + m[3][0];
    const double y = m[0][1] * e.x + m[1][1] * e.y + m[2][1] * e.z + m[3][1];
    const double z = m[0][2] * e.x + m[1][2] * e.y + m[2][2] * e.z + m[3][2];
    const double w = w_of(e);
    return {x / w, y / w, z / w};
}

}  // namespace engine
