// Column-major 4 × 4 matrices for GL uniforms: from transforms and projections, products, inverse.
#include "engine/gles/gles_device_impl.h"

#include <cmath>

namespace engine {

namespace gles {

// Builds and combines 16-float matrices in which row r of column c sits at index c * 4 + r, the
// layout GL takes for uniforms uploaded without transposing. Transforms and projections are both
// narrowed to float in that layout, so the results can be multiplied together in any mix. The
// conversions and the product must agree on the index rule; the inverse holds for either layout,
// since transposing and inverting can be swapped.
Mat4 to_mat4(const Transform3D& t)
{
    const Basis& b = t.basis;
    return {
        static_cast<float>(b.x.x),      static_cast<float>(b.x.y),      static_cast<float>(b.x.z),      0.0f,
        static_cast<float>(b.y.x),      static_cast<float>(b.y.y),      static_cast<float>(b.y.z),      0.0f,
        static_cast<float>(b.z.x),      static_cast<float>(b.z.y),      static_cast<float>(b.z.z),      0.0f,
        static_cast<float>(t.origin.x), static_cast<float>(t.origin.y), static_cast<float>(t.origin.z), 1.0f};
}

Mat4 to_mat4(const Projection& p)
{
    Mat4 m{};
    for (int c = 0; c < 4; ++c)
    {
        for (int r = 0; r < 4; ++r)
        {
            m[static_cast<size_t>(c * 4 + r)] =
                static_cast<float>(p.m[static_cast<size_t>(c)][static_cast<size_t>(r)]);
        }
    }
    return m;
}

// Gives a * b, which applies b to a column vector first. With a moving x by 1 and b scaling by 2,
// r[12] is a[12] * b[15] = 1; with the arguments swapped it is a[0] * b[12] = 2.
Mat4 mul(const Mat4& a, const Mat4& b)
{
    Mat4 r{};
    for (int c = 0; c < 4; ++c)
    {
        for (int row = 0; row < 4; ++row)
        {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
            {
                s += a[static_cast<size_t>(k * 4 + row)] * b[static_cast<size_t>(c * 4 + k)];
            }
            r[static_cast<size_t>(c * 4 + row)] = s;
        }
    }
    return r;
}

// Inverts by the adjugate: inv takes the signed 3 × 3 cofactors, already transposed, and is then
// divided by the determinant. A scale of 2 on x, y and z gives inv[0] = 4 and det = 8, so r[0] is
// 0.5.
Mat4 inverse(const Mat4& m)
{
    std::array<double, 16> inv{};
    // Widened to double because differences of near-equal products would lose too many digits in
    // float.
    const auto a = [&m](int i) {
        return static_cast<double>(m[static_cast<size_t>(i)]);
    };
    inv[0] = a(5) * a(10) * a(15) - a(5) * a(11) * a(14) - a(9) * a(6) * a(15) + a(9) * a(7) * a(14) +
             a(13) * a(6) * a(11) - a(13) * a(7) * a(10);
    inv[4] = -a(4) * a(10) * a(15) + a(4) * a(11) * a(14) + a(8) * a(6) * a(15) - a(8) * a(7) * a(14) -
             a(12) * a(6) * a(11) + a(12) * a(7) * a(10);
    inv[8] = a(4) * a(9) * a(15) - a(4) * a(11) * a(13) - a(8) * a(5) * a(15) + a(8) * a(7) * a(13) +
             a(12) * a(5) * a(11) - a(12) * a(7) * a(9);
    inv[12] = -a(4) * a(9) * a(14) + a(4) * a(10) * a(13) + a(8) * a(5) * a(14) - a(8) * a(6) * a(13) -
              a(12) * a(5) * a(10) + a(12) * a(6) * a(9);
    inv[1] = -a(1) * a(10) * a(15) + a(1) * a(11) * a(14) + a(9) * a(2) * a(15) - a(9) * a(3) * a(14) -
             a(13) * a(2) * a(11) + a(13) * a(3) * a(10);
    inv[5] = a(0) * a(10) * a(15) - a(0) * a(11) * a(14) - a(8) * a(2) * a(15) + a(8) * a(3) * a(14) +
             a(12) * a(2) * a(11) - a(12) * a(3) * a(10);
    inv[9] = -a(0) * a(9) * a(15) + a(0) * a(11) * a(13) + a(8) * a(1) * a(15) - a(8) * a(3) * a(13) -
             a(12) * a(1) * a(11) + a(12) * a(3) * a(9);
    inv[13] = a(0) * a(9) * a(14) - a(0) * a(10) * a(13) - a(8) * a(1) * a(14) + a(8) * a(2) * a(13) +
              a(12) * a(1) * a(10) - a(12) * a(2) * a(9);
    inv[2] = a(1) * a(6) * a(15) - a(1) * a(7) * a(14) - a(5) * a(2) * a(15) + a(5) * a(3) * a(14) +
             a(13) * a(2) * a(7) - a(13) * a(3) * a(6);
    inv[6] = -a(0) * a(6) * a(15) + a(0) * a(7) * a(14) + a(4) * a(2) * a(15) - a(4) * a(3) * a(14) -
             a(12) * a(2) * a(7) + a(12) * a(3) * a(6);
    inv[10] = a(0) * a(5) * a(15) - a(0) * a(7) * a(13) - a(4) * a(1) * a(15) + a(4) * a(3) * a(13) +
              a(12) * a(1) * a(7) - a(12) * a(3) * a(5);
    inv[14] = -a(0) * a(5) * a(14) + a(0) * a(6) * a(13) + a(4) * a(1) * a(14) - a(4) * a(2) * a(13) -
              a(12) * a(1) * a(6) + a(12) * a(2) * a(5);
    inv[3] = -a(1) * a(6) * a(11) + a(1) * a(7) * a(10) + a(5) * a(2) * a(11) - a(5) * a(3) * a(10) -
             a(9) * a(2) * a(7) + a(9) * a(3) * a(6);
    inv[7] = a(0) * a(6) * a(11) - a(0) * a(7) * a(10) - a(4) * a(2) * a(11) + a(4) * a(3) * a(10) +
             a(8) * a(2) * a(7) - a(8) * a(3) * a(6);
    inv[11] = -a(0) * a(5) * a(11) + a(0) * a(7) * a(9) + a(4) * a(1) * a(11) - a(4) * a(3) * a(9) -
              a(8) * a(1) * a(7) + a(8) * a(3) * a(5);
    inv[15] = a(0) * a(5) * a(10) - a(0) * a(6) * a(9) - a(4) * a(1) * a(10) + a(4) * a(2) * a(9) +
              a(8) * a(1) * a(6) - a(8) * a(2) * a(5);
    const double det = a(0) * inv[0] + a(1) * inv[4] + a(2) * inv[8] + a(3) * inv[12];
    Mat4 r{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A singular matrix yields the identity, with no sign to the caller that inversion failed. The
    // threshold lies far below the fourth power of the smallest positive float, about 4e-180, so
    // tiny scales still invert.
    if (std::abs(det) < 1e-300)
    {
        return r;
    }
    for (size_t i = 0; i < 16; ++i)
    {
        r[i] = static_cast<float>(inv[i] / det);
    }
    return r;
}

}  // namespace gles

}  // namespace engine
