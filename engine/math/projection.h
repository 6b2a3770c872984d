// Projection: 4x4 matrices that map eye space to clip space.
#pragma once

#include "engine/math/vector3.h"

#include <array>

namespace engine {

/// A 4x4 matrix stored as four columns of four rows: m[column][row]. Eye space looks along −Z; clip space
/// is the usual one whose divide by w gives normalised device coordinates with x, y and z in −1..1
/// (z −1 at the near plane, +1 at the far plane).
struct Projection
{
    std::array<std::array<double, 4>, 4> m{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

    /// A perspective projection with a vertical field of view in degrees and aspect = width / height.
    static Projection perspective(double fov_y_deg, double aspect, double z_near, double z_far);
    /// An asymmetric perspective frustum through the near-plane rectangle left..right × bottom..top.
    static Projection frustum(double left, double right, double bottom, double top, double z_near,
                              double z_far);
    /// An orthographic box.
    static Projection orthographic(double left, double right, double bottom, double top, double z_near,
                                   double z_far);

    /// The point's normalised device coordinates (after the divide by w); w ≤ 0 (behind the eye) gives
    /// non-finite or mirrored values, so callers check is_behind first.
    [[nodiscard]] Vector3 project(const Vector3& eye_point) const;
    /// Clip-space w of the point: ≤ 0 behind the eye.
    [[nodiscard]] double w_of(const Vector3& eye_point) const;
};

}  // namespace engine
