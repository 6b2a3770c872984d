// Tests for the rotation conventions: Basis columns, YXZ Euler angles, quaternions and transforms.
#include "engine/math/basis.h"
#include "engine/math/quaternion.h"
#include "engine/math/transform3d.h"

#include "tests/engine/math/math_expect.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

using test::near;
using test::same_rotation;

// Pins down the rotation conventions by computing the same rotation along independent paths and
// comparing the results. Euler angles, axis-angle pairs, quaternions and bases are applied to
// these shared points and checked against Vector3::rotated or against each other. The transform
// tests then build on those bases to check inverses, local and world variants, aiming and
// interpolation. Comparisons go mostly through the tolerant helpers; exact equality is kept for
// cases such as small whole numbers or a documented fallback value.
const Vector3 SAMPLE_POINTS[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3, -2.0, 5.5}};

TEST(BasisTest, ColumnsAreTheImagesOfTheUnitAxes)
{
    // The columns are linearly independent, which the inverse check below needs. With 9 in place
    // of 10 the determinant would be 0 and no inverse would exist.
    const Basis b{{1, 2, 3}, {4, 5, 6}, {7, 8, 10}};
    EXPECT_EQ(b * Vector3::RIGHT, b.x);
    EXPECT_EQ(b * Vector3::UP, b.y);
    EXPECT_EQ(b * Vector3::BACK, b.z);
    // Small whole numbers are exact in double, so EXPECT_EQ is fine here: both sides give (30, 36,
    // 45).
    EXPECT_EQ((b * Vector3{1, 2, 3}), b.x + b.y * 2.0 + b.z * 3.0);
    EXPECT_EQ(b.row(0), (Vector3{1, 4, 7}));
    EXPECT_EQ(Basis::from_rows({1, 4, 7}, {2, 5, 8}, {3, 6, 10}), b);
    EXPECT_EQ(b.transposed().x, b.row(0));
    // Products apply the right factor first.
    const Basis r = Basis::from_axis_angle(Vector3::UP, 0.7);
    EXPECT_TRUE(near((r * b) * Vector3{0.3, -2, 5}, r * (b * Vector3{0.3, -2, 5})));
    EXPECT_TRUE(near(b.inverse() * b, Basis::IDENTITY));
    EXPECT_NEAR(b.determinant(), -3.0, 1e-12);
}

// Pitch in the table stays within -90 to 90 degrees. A larger value would send the round-trip test
// into its gimbal branch, which expects the pitch to come back unchanged and the roll to be 0.
struct EulerCase
{
    const char* name;
    Vector3 euler_deg;  // x pitch, y yaw, z roll
};

// Each case has distinct non-zero angles so a wrong composition order changes the result.
const EulerCase EULER_CASES[] = {
    {"yaw only", {0, 90, 0}},      {"pitch up", {30, 0, 0}},        {"yaw and pitch", {30, 60, 0}},
    {"all three", {-45, 135, 20}}, {"near back", {10, -170, -75}},  {"steep", {80, 45, 30}},
    {"gimbal up", {90, 30, 20}},   {"gimbal down", {-90, -40, 25}},
};

// The expected point is built by three separate axis turns, so neither the basis nor the
// quaternion serves as the reference for the other. Both are held to the same result, which also
// keeps their Euler conventions in agreement.
TEST(BasisTest, EulerComposesRollThenPitchThenYaw)
{
    for (const EulerCase& c : EULER_CASES)
    {
        SCOPED_TRACE(c.name);
        const Vector3 e = c.euler_deg;
        const Basis b = Basis::from_euler_deg(e);
        const Quaternion q = Quaternion::from_euler_deg(e);
        for (const Vector3& p : SAMPLE_POINTS)
        {
            // R = Ry * Rx * Rz: roll acts first, yaw last.
            const Vector3 expected = p.rotated(Vector3::BACK, deg_to_rad(e.z))
                                         .rotated(Vector3::RIGHT, deg_to_rad(e.x))
                                         .rotated(Vector3::UP, deg_to_rad(e.y));
            EXPECT_TRUE(near(b * p, expected));
            EXPECT_TRUE(near(q * p, expected));
        }
        // Aim direction: yaw and pitch give the usual forward vector.
        const double pitch = deg_to_rad(e.x);
        const double yaw = deg_to_rad(e.y);
        // Roll does not appear in the formula because it turns about the forward axis itself. For
        // example, pitch 30 with yaw 0 gives (0, 0.5, -0.866), and yaw 90 with pitch 0 gives (-1,
        // 0, 0).
        EXPECT_TRUE(near(b * Vector3::FORWARD, {-std::sin(yaw) * std::cos(pitch), std::sin(pitch),
                                                -std::cos(yaw) * std::cos(pitch)}));
    }
}

TEST(BasisTest, EulerRoundTripsThroughBasisAndQuaternion)
{
    for (const EulerCase& c : EULER_CASES)
    {
        SCOPED_TRACE(c.name);
        const Vector3 e = c.euler_deg;
        const Basis b = Basis::from_euler_deg(e);
        const Vector3 back_deg = b.get_euler_deg();
        // Compares the rebuilt rotation and not the angles, because different angle triples can
        // describe one rotation. This check holds for the gimbal cases too.
        EXPECT_TRUE(near(Basis::from_euler_deg(back_deg), b));
        // The quaternion must report the same triple as the basis, including the choice made at
        // gimbal lock. Angles in degrees get a wider tolerance than the matrix entries.
        EXPECT_TRUE(near(Quaternion::from_euler_deg(e).get_euler_deg(), back_deg, 1e-7));
        EXPECT_TRUE(near(Basis::from_euler(Vector3{deg_to_rad(e.x), deg_to_rad(e.y), deg_to_rad(e.z)}), b));
        if (std::abs(e.x) < 90.0)
        {
            EXPECT_TRUE(near(back_deg, e, 1e-7));
        }
        else
        {
            // Gimbal lock: yaw and roll share an axis; the pair is reported as yaw with roll 0.
            EXPECT_NEAR(back_deg.z, 0.0, 1e-9);
            // With {90, 30, 20} the roll works against the yaw, so the same rotation is yaw 30 -
            // 20 = 10 with roll 0. With {-90, -40, 25} they add up, giving yaw -15.
            EXPECT_NEAR(back_deg.x, e.x, 1e-9);
        }
    }
}

TEST(BasisTest, EulerOrderIsNotXyz)
{
    // With these angles the three orders give different results, which pins down Y-X-Z.
    const Basis yxz = Basis::from_euler_deg({30, 60, 45});
    // The rightmost factor acts first, so this product rolls, then yaws, then pitches.
    const Basis xyz = Basis::from_axis_angle(Vector3::RIGHT, deg_to_rad(30.0)) *
                      Basis::from_axis_angle(Vector3::UP, deg_to_rad(60.0)) *
                      Basis::from_axis_angle(Vector3::BACK, deg_to_rad(45.0));
    EXPECT_FALSE(yxz.is_equal_approx(xyz));
    // Pitching up by 90 then yawing by 90 still looks straight up.
    EXPECT_TRUE(near(Basis::from_euler_deg({90, 90, 0}) * Vector3::FORWARD, Vector3::UP));
}

// The axis need not have unit length, since the checks normalize it where they compare it. It must
// not be zero, not even for the zero-angle case.
struct AxisAngleCase
{
    const char* name;
    Vector3 axis;
    double angle_deg;
};

const AxisAngleCase AXIS_ANGLE_CASES[] = {
    {"identity", {0, 1, 0}, 0.0},
    {"small", {1, 2, 3}, 0.01},
    {"yaw", {0, 1, 0}, 90.0},
    {"oblique", {1, -1, 0.5}, 123.0},
    {"half_turn", {0, 0, 1}, 180.0},
    {"half_turn_oblique", {1, 1, 1}, 180.0},
    {"almost_full", {0.2, 1, 0}, 359.0},
};

TEST(QuaternionTest, RoundTripsThroughBasisAndRotatesTheSame)
{
    for (const AxisAngleCase& c : AXIS_ANGLE_CASES)
    {
        SCOPED_TRACE(c.name);
        const double angle = deg_to_rad(c.angle_deg);
        const Quaternion q = Quaternion::from_axis_angle(c.axis, angle);
        const Basis b = q.to_basis();
        EXPECT_TRUE(q.is_normalized());
        EXPECT_TRUE(b.is_orthonormal());
        // Two separate constructions of the same rotation must agree: one through the quaternion,
        // one directly from axis and angle.
        EXPECT_TRUE(near(b, Basis::from_axis_angle(c.axis, angle)));
        // The basis cannot tell q from -q, so a quaternion read back from it may have either sign.
        // A component comparison would fail for a correct result.
        EXPECT_TRUE(same_rotation(b.get_rotation_quaternion(), q));
        EXPECT_TRUE(same_rotation(Quaternion::from_basis(b), q));
        for (const Vector3& p : SAMPLE_POINTS)
        {
            EXPECT_TRUE(near(q.xform(p), p.rotated(c.axis, angle)));
            EXPECT_TRUE(near(q.xform_inv(q.xform(p)), p));
        }
        // The identity has no defined axis, so neither its axis nor its angle is read back.
        if (c.angle_deg > 0.0)
        {
            // The angle is expected as it went in, even above 180 degrees: "almost_full" must
            // return 359 about the given axis, not 1 about the opposite one. Reading from q keeps
            // this information, while a basis would have lost it.
            EXPECT_NEAR(q.get_angle(), angle, 1e-9);
            EXPECT_TRUE(near(q.get_axis(), c.axis.normalized()));
        }
        // Scale and mirroring do not leak into the rotation.
        const Basis scaled = b.scaled_local({2, 3, 4});
        EXPECT_TRUE(near(scaled.get_scale(), {2, 3, 4}));
        EXPECT_TRUE(same_rotation(scaled.get_rotation_quaternion(), q));
        // A factor of -2 on each axis gives determinant -8. A quaternion cannot hold a mirroring,
        // so the minus sign has to end up in the scale for the rotation to remain q.
        const Basis mirrored = b.scaled_local({-2, -2, -2});
        EXPECT_TRUE(near(mirrored.get_scale(), {-2, -2, -2}));
        EXPECT_TRUE(same_rotation(mirrored.get_rotation_quaternion(), q));
    }
}

TEST(QuaternionTest, ComposesRightFactorFirstAndSlerpsTheShortWay)
{
    const Quaternion yaw = Quaternion::from_axis_angle(Vector3::UP, 0.8);
    const Quaternion pitch = Quaternion::from_axis_angle(Vector3::RIGHT, 0.3);
    const Vector3 p{0.3, -2.0, 5.5};
    EXPECT_TRUE(near((yaw * pitch) * p, yaw * (pitch * p)));
    EXPECT_TRUE(near((yaw * pitch).to_basis(), yaw.to_basis() * pitch.to_basis()));
    EXPECT_TRUE(same_rotation(yaw * yaw.inverse(), Quaternion::IDENTITY));

    // -q is the same orientation: slerp must not swing the long way round.
    const Quaternion turn = Quaternion::from_axis_angle(Vector3::UP, deg_to_rad(170.0));
    // Without flipping the sign, the path from identity to -turn covers 190 degrees the other way,
    // and its middle lies at 95 degrees instead of 85.
    const Quaternion half = Quaternion::IDENTITY.slerp(-turn, 0.5);
    EXPECT_NEAR(half.get_angle(), deg_to_rad(85.0), 1e-9);
    EXPECT_TRUE(near(half * Vector3::FORWARD, Vector3::FORWARD.rotated(Vector3::UP, deg_to_rad(85.0))));
    EXPECT_NEAR(turn.angle_to(-turn), 0.0, 1e-9);
    EXPECT_NEAR(Quaternion::IDENTITY.angle_to(turn), deg_to_rad(170.0), 1e-9);
}

// Inputs may have any length except zero, and the test looks only at where the start direction
// lands. For opposite directions the turning axis is not unique, so none is prescribed. The two
// opposite cases lie along Z and X, so neither of these axes could serve as a fixed helper for
// both.
TEST(QuaternionTest, FromArcTurnsOneDirectionOntoAnother)
{
    struct Case
    {
        const char* name;
        Vector3 from;
        Vector3 to;
    };
    const Case cases[] = {
        {"quarter", Vector3::FORWARD, Vector3::RIGHT},
        {"oblique, not unit", {2, 0, 0}, {0, 3, 3}},
        {"same", Vector3::UP, Vector3::UP},
        {"opposite", Vector3::FORWARD, Vector3::BACK},
        {"opposite along x", Vector3::RIGHT, Vector3::LEFT},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(near(Quaternion::from_arc(c.from, c.to) * c.from.normalized(), c.to.normalized()));
    }
}

TEST(BasisTest, LookingAtPointsMinusZAtTheTarget)
{
    // The list includes straight up, straight down and {1e-3, 1, 0}, which is almost vertical.
    // There a horizontal right vector is hard or impossible to derive from world up, yet the basis
    // must remain orthonormal and aim correctly.
    const Vector3 dirs[] = {
        Vector3::FORWARD, Vector3::BACK, Vector3::LEFT, {3, -1, 2}, {0, 10, 0}, {0, -0.5, 0}, {1e-3, 1, 0},
    };
    for (const Vector3& dir : dirs)
    {
        SCOPED_TRACE(test::to_text(dir));
        const Basis b = Basis::looking_at(dir);
        EXPECT_TRUE(b.is_orthonormal());
        EXPECT_TRUE(near(b * Vector3::FORWARD, dir.normalized()));
        // Near the vertical, "upright" has no clear meaning, so the roll and yaw checks are
        // skipped there.
        if (std::abs(dir.normalized().y) < 0.99)
        {
            // Upright: no roll, the camera's up leans towards world up.
            EXPECT_NEAR(b.x.y, 0.0, 1e-12);
            EXPECT_GT(b.y.y, 0.0);
            // The two yaws are compared without wrapping, so for BACK both must choose the same
            // sign of PI.
            EXPECT_NEAR(b.get_euler().y, dir.yaw(), 1e-12);
        }
    }
    EXPECT_TRUE(near(Basis::looking_at(Vector3::FORWARD), Basis::IDENTITY));
    // A zero direction gives no aim and must yield exactly the identity rather than NaN columns.
    EXPECT_EQ(Basis::looking_at(Vector3::ZERO), Basis::IDENTITY);
}

// Each basis must be invertible, as the inverse test runs over the whole table. The local-variants
// test picks entries 1 and 2 by index, so reordering changes what it covers.
const Transform3D SAMPLE_TRANSFORMS[] = {
    Transform3D::IDENTITY,
    {Basis::from_euler_deg({10, 20, 30}), {1, 2, 3}},
    {Basis::from_axis_angle({1, 1, 0}, 2.0).scaled_local({2, 0.5, 3}), {-4, 0, 9}},
    {Basis{{1, 0.5, 0}, {0, 1, 0}, {0, 0, -2}}, {0.1, 0.2, 0.3}},  // sheared and mirrored
};

TEST(Transform3DTest, InversesUndoTheTransform)
{
    for (const Transform3D& t : SAMPLE_TRANSFORMS)
    {
        SCOPED_TRACE(test::to_text(t));
        const Transform3D inv = t.affine_inverse();
        EXPECT_TRUE(near(inv * t, Transform3D::IDENTITY));
        EXPECT_TRUE(near(t * inv, Transform3D::IDENTITY));
        for (const Vector3& p : SAMPLE_POINTS)
        {
            EXPECT_TRUE(near(inv * (t * p), p));
        }
        // The plain inverse is compared with the affine one after scale and shear have been
        // removed. A basis that still mirrors, with a negative determinant, is left out.
        const Transform3D rigid = t.orthonormalized();
        if (rigid.basis.determinant() > 0.0)
        {
            EXPECT_TRUE(near(rigid.inverse(), rigid.affine_inverse()));
            EXPECT_TRUE(near(rigid.xform_inv(rigid.xform({0.3, -2, 5.5})), {0.3, -2, 5.5}));
        }
    }
}

TEST(Transform3DTest, LocalVariantsActInTheOwnFrame)
{
    const Transform3D t{Basis::from_axis_angle(Vector3::UP, PI / 2.0), {1, 0, 0}};
    // Own forward (-Z) now points along world -X.
    EXPECT_TRUE(near(t.translated_local(Vector3::FORWARD).origin, {0, 0, 0}));
    EXPECT_TRUE(near(t.translated(Vector3::FORWARD).origin, {1, 0, -1}));
    // Turning about the world axis also carries the origin around: (1, 0, 0) moves to (0, 0, -1).
    // The local variant below leaves the origin in place and brings the basis to a half turn, so
    // forward becomes back.
    EXPECT_TRUE(near(t.rotated(Vector3::UP, PI / 2.0).origin, {0, 0, -1}));
    EXPECT_TRUE(near(t.rotated_local(Vector3::UP, PI / 2.0).origin, {1, 0, 0}));
    EXPECT_TRUE(near(t.rotated_local(Vector3::UP, PI / 2.0).basis * Vector3::FORWARD, Vector3::BACK));
    EXPECT_TRUE(near(t.scaled({2, 2, 2}).origin, {2, 0, 0}));
    EXPECT_TRUE(near(t.scaled_local({2, 1, 1}).basis.get_scale(), {2, 1, 1}));
    const Transform3D a = SAMPLE_TRANSFORMS[1];
    const Transform3D b = SAMPLE_TRANSFORMS[2];
    EXPECT_TRUE(near((a * b) * Vector3{0.3, -2, 5.5}, a * (b * Vector3{0.3, -2, 5.5})));
}

TEST(Transform3DTest, LookingAtAndInterpolation)
{
    const Transform3D eye{Basis::from_scale({2, 2, 2}), {1, 2, 3}};
    const Vector3 target{4, 0, -3};
    const Transform3D looking = eye.looking_at(target);
    EXPECT_EQ(looking.origin, eye.origin);
    // The offset is (3, -2, -6) with length 7, so a unit vector is expected. This also shows that
    // the eye's scale of 2 is not carried over, as it would double the length.
    EXPECT_TRUE(near(looking.basis * Vector3::FORWARD, (target - eye.origin).normalized()));

    const Transform3D to{Basis::from_axis_angle(Vector3::UP, PI / 2.0).scaled_local({3, 3, 3}), {2, 0, 0}};
    // Rotation, scale and origin are blended separately. Averaging the matrix columns would give
    // (0.5, 0, -1.5) for x, with length 1.58 instead of the expected scale of 2.
    const Transform3D mid = Transform3D::IDENTITY.interpolate_with(to, 0.5);
    EXPECT_TRUE(near(mid.origin, {1, 0, 0}));
    EXPECT_TRUE(near(mid.basis.get_scale(), {2, 2, 2}));
    EXPECT_TRUE(same_rotation(mid.basis.get_rotation_quaternion(),
                              Quaternion::from_axis_angle(Vector3::UP, PI / 4.0)));
}

}  // namespace
}  // namespace engine
