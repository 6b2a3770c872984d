// PlayerBody's pose step: torso yaw, pelvis and spine, head, grip snap, arms (clavicle, swivel, two-bone
// solve, wrist, twist), fingers and legs, plus the body tracker's torso yaw and elbow hints.
//
// Everything here is in skeleton space: metres of the model, +Y up, the figure facing +Z with +X its left, a
// yaw being atan2(x, z). The engine's own -Z-forward convention never appears in these formulas.
#include "engine/core/scene_tree.h"
#include "engine/math/math_funcs.h"
#include "engine/scene/skeleton_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "engine/xr/xr_origin_3d.h"
#include "engine/xr/xr_tracker.h"
#include "game/player/player_body.h"
#include "game/player/weapon_grip.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <tuple>

namespace game {

using engine::Basis;
using engine::Quaternion;
using engine::Transform3D;
using engine::Vector3;

namespace {

// These axes belong to the +Z-forward skeleton space, so a turn about UP by a positive angle
// carries +Z toward +X, the figure's left.
constexpr Vector3 UP{0.0, 1.0, 0.0};
constexpr Vector3 DOWN{0.0, -1.0, 0.0};
constexpr Vector3 AXIS_X{1.0, 0.0, 0.0};

// Brings an angle back into one turn around zero, so that 190 degrees becomes -170. Yaw
// differences go through here before they are clamped, scaled or compared, otherwise a step across
// the seam behind the figure would count as nearly a full turn.
double wrap_pi(double a)
{
    return engine::wrapf(a, -engine::PI, engine::PI);
}

/// b - a wrapped into [-pi, pi].
double diff(double a, double b)
{
    return wrap_pi(b - a);
}

// The argument order is x before z, so +Z gives 0 and +X gives +90 degrees. That matches
// yaw_basis, which turns +Z by the same angle, so the two undo each other. The height of v is
// ignored and its length does not matter.
double yaw_of(const Vector3& v)
{
    return std::atan2(v.x, v.z);
}

Basis yaw_basis(double yaw)
{
    return Basis::from_axis_angle(UP, yaw);
}

Basis arc(const Vector3& from, const Vector3& to)
{
    return Basis::from_quaternion(Quaternion::from_arc(from, to));
}

// Expects unit vectors. The clamp is needed because rounding can push the dot product of two equal
// directions just past 1, where acos returns NaN and would spoil the whole arm.
double angle_between(const Vector3& a, const Vector3& b)
{
    return std::acos(engine::clamp(a.dot(b), -1.0, 1.0));
}

struct Deflection
{
    double bend = 0.0;   ///< the bend angle between forearm and hand direction
    double limit = 0.0;  ///< the elliptic limit in that bend's direction
};

/// The wrist bend of forearm direction `u` against the controller axes: forward f, palm normal m, thumb t,
/// with limits (flexion, extension, radial, ulnar) in radians.
Deflection wrist_deflection(const Vector3& u, const Vector3& f, const Vector3& m, const Vector3& t,
                            const std::array<double, 4>& limits)
{
    // A forearm leaning away from the palm normal means the hand is bent toward the palm, so a
    // positive cn picks the flexion limit and a negative one the extension limit. cl does the same
    // for the thumb side with the radial and ulnar limits.
    const double cn = -u.dot(m);
    const double cl = -u.dot(t);
    const double a = cn >= 0.0 ? limits[0] : limits[1];
    const double b = cl >= 0.0 ? limits[2] : limits[3];
    const double phi = std::atan2(std::abs(cl), std::abs(cn));
    const double bc = b * std::cos(phi);
    const double as = a * std::sin(phi);
    // This is the polar form of an ellipse with half axes a and b. With a = 60 and b = 20 degrees,
    // a pure flexion (phi = 0) may reach 60, a pure sideways bend 20, and a bend at phi = 45
    // degrees 1200 / sqrt(200 + 1800), about 26.8.
    return {angle_between(u, f), a * b / std::sqrt(bc * bc + as * as)};
}

struct ControllerAxes
{
    Vector3 f;
    Vector3 m;
    Vector3 t;
};

// Reads the hand's directions off the controller, whose pointing direction is -z. The basis is
// orthonormalized first so that scale in the tracking transform cannot distort the dot products
// taken with these axes later.
ControllerAxes controller_axes(const Transform3D& controller, int sign, double thumb_sign)
{
    const Basis b = controller.basis.orthonormalized();
    ControllerAxes axes;
    axes.f = -b.z;
    axes.m = sign > 0 ? b.x : -b.x;
    // Mirroring m between the two hands also flips this cross product: it is -y for a positive
    // sign and +y otherwise. thumb_sign corrects the direction per side, so it has to fit the sign
    // passed along with it.
    axes.t = axes.f.cross(axes.m) * thumb_sign;
    return axes;
}

std::array<double, 4> radians(const std::array<double, 4>& deg)
{
    return {engine::deg_to_rad(deg[0]), engine::deg_to_rad(deg[1]), engine::deg_to_rad(deg[2]),
            engine::deg_to_rad(deg[3])};
}

/// The frame (dir, axis made perpendicular, their cross product), or nothing when the axis lies along dir.
std::optional<Basis> frame_of(const Vector3& dir, const Vector3& axis)
{
    // Removes the part of the axis that runs along dir, which must be a unit vector. What remains
    // is perpendicular, and a remainder shorter than a millionth has no usable direction and ends
    // in nullopt.
    const Vector3 a = axis - dir * axis.dot(dir);
    if (a.length_squared() < 1e-12)
    {
        return std::nullopt;
    }
    const Vector3 an = a.normalized();
    // The three columns are orthonormal and right-handed, which lets _solve_limb use the transpose
    // as the inverse.
    return Basis{dir, an, dir.cross(an)};
}

// Rotation is interpolated on the sphere and position along a straight line. Scale in either input
// is dropped; w = 0 gives the pose of from and w = 1 that of to.
Transform3D blend(const Transform3D& from, const Transform3D& to, double w)
{
    const Quaternion a = from.basis.orthonormalized().get_rotation_quaternion();
    const Quaternion b = to.basis.orthonormalized().get_rotation_quaternion();
    return {Basis::from_quaternion(a.slerp(b, w)), from.origin + (to.origin - from.origin) * w};
}

}  // namespace

Vector3 PlayerBody::grip_target(const Transform3D& controller)
{
    // The controller points along -z, so +z leads from its origin back to the wrist.
    // _hanging_controller applies the same offset in reverse, so both must keep using WRIST_BACK.
    return controller.origin + controller.basis.orthonormalized().z * WRIST_BACK;
}

double PlayerBody::soft_bend(double x, double limit)
{
    // Up to s0 the angle passes unchanged; beyond it tanh squeezes the rest so that the result
    // nears the limit but does not exceed it. The slope at s0 is 1 on both sides, so there is no
    // visible kink. With s0 = 40 and limit = 60 degrees, x = 60 gives 40 + 20 * tanh(1), about
    // 55.2.
    const double s0 = WRIST_SOFT * limit;
    // The second condition covers a soft zone of no width, where the division below would be by
    // zero.
    if (x <= s0 || limit <= s0)
    {
        return x;
    }
    return s0 + (limit - s0) * std::tanh((x - s0) / (limit - s0));
}

// --- The pose step ---

void PlayerBody::_apply_pose(double dt)
{
    // Without a skeleton, hips or the four spine bones there is nothing to hang the pose on, and
    // _run_spine indexes _rest with these numbers unchecked. Missing head, arm or leg bones are
    // handled further down and do not stop the pose.
    engine::Skeleton3D* sk = _skeleton.get();
    if (sk == nullptr || _hips < 0 || std::any_of(_spine.begin(), _spine.end(), [](int b) { return b < 0; }))
    {
        return;
    }
    // Kept for _solve_arm and _best_pole, which ease and rate-limit with it but do not receive dt
    // as a parameter.
    _dt = dt;
    const Transform3D inv = sk->global_transform().affine_inverse();
    if (!_self_driven)
    {
        const Vector3 at = global_position();
        const Vector3 goal(_head.origin.x, _ground, _head.origin.z);
        // A body that is not self-driven glides toward the point below its head. The clamp keeps a
        // long frame from stepping past the goal, since a factor above 1 would overshoot.
        set_global_position(at + (goal - at) * engine::clamp(REMOTE_SMOOTH * dt, 0.0, 1.0));
    }
    const Transform3D head = inv * _head;
    const Basis hb = head.basis.orthonormalized();
    const Vector3 f = -hb.z;
    const Vector3 u = hb.y;
    // Up cross forward gives the figure's left in this space, so {r, u, f} is a right-handed basis
    // that can be applied to the head bone directly.
    const Vector3 r = u.cross(f).normalized();
    const double head_yaw = yaw_of(f);

    const Transform3D left = inv * _left;
    const Transform3D right = inv * _right;
    // Has to come first: the torso yaw sets q, and q turns the pelvis, spine, arm directions and
    // feet below.
    _update_torso_yaw(dt, head_yaw, head, left, right);

    const Basis q = yaw_basis(*_torso_yaw);
    const Vector3 forward = q.xform({0.0, 0.0, 1.0});
    const Vector3 lateral = q.xform({1.0, 0.0, 0.0});
    const double d = diff(*_torso_yaw, head_yaw);
    // The neck takes its share of the turn between torso and head, counted up to a quarter turn.
    // At a difference of 120 degrees it still uses 90 times the share.
    const double neck_yaw = engine::clamp(d, -engine::PI / 2.0, engine::PI / 2.0) * NECK_YAW_SHARE;
    // Scales the spine's share of the head pitch. Looking down straight ahead bends the back
    // fully, while at 90 degrees to the side k is 0, because bending the torso forward would not
    // follow the gaze there.
    const double k = std::max(std::cos(d), 0.0);
    const double pitch = engine::clamp(std::asin(engine::clamp(f.y, -1.0, 1.0)), -PITCH_CLAMP, PITCH_CLAMP);

    // Pelvis: measure the head's offset from a provisional pelvis, then place the pelvis so the eyes meet
    // the head origin (in ego view only the height; the pelvis stays behind the head).
    const auto ri = [this](int bone) -> const Transform3D& {
        return _rest[static_cast<size_t>(bone)];
    };
    // Where the head bone must sit so that the eyes, offset from it along the head's own up and
    // forward, end up at the tracked head origin.
    const Vector3 wanted = head.origin - (u * EYE_OFFSET_UP + f * EYE_OFFSET_FORWARD);
    const Basis pelvis_rot = q * ri(_hips).basis;
    Vector3 ego_horizontal(head.origin.x - forward.x * EGO_BACK_OFFSET, 0.0,
                           head.origin.z - forward.z * EGO_BACK_OFFSET);
    Vector3 p0 = ego_view ? ego_horizontal : Vector3(head.origin.x, 0.0, head.origin.z);
    p0.y = wanted.y;
    Vector3 neck_pos;
    Basis neck_rot;
    // A dry run that writes no bones. Moving the pelvis shifts the whole chain by the same amount,
    // so the offset c measured from p0 holds for the final pelvis too: if p0.y = 1.6 leads to a
    // head at 2.2, c.y is 0.6, and a wanted height of 1.6 puts the pelvis at 1.0.
    _run_spine(p0, q, pitch, neck_yaw, k, false, neck_pos, neck_rot);
    // Without a head bone the offset is zero and the neck is aligned with the wanted point
    // instead.
    const Vector3 head_from_neck = _head_bone >= 0 ? ri(_head_bone).origin - ri(_spine[3]).origin : Vector3{};
    const Vector3 c = neck_pos + neck_rot.xform(head_from_neck) - p0;
    Vector3 pelvis = wanted - c;
    if (ego_view)
    {
        pelvis.x = ego_horizontal.x;
        pelvis.z = ego_horizontal.z;
    }
    // Keeps the pelvis from sinking toward the floor when the player ducks low. While this floor
    // applies, the eyes no longer meet the head origin exactly.
    pelvis.y = std::max(pelvis.y, HIP_MIN);
    _set_bone(_hips, {pelvis_rot, pelvis});
    // The second pass starts from the final pelvis and writes the bones. It must get the same
    // pitch, neck yaw and k as the dry run, or the measured offset would not fit.
    _run_spine(pelvis, q, pitch, neck_yaw, k, true, neck_pos, neck_rot);

    if (show_head && _head_bone >= 0)
    {
        // The head takes its rotation straight from the tracked head and not from the chain; just
        // its position follows the neck.
        _set_bone(_head_bone,
                  {Basis{r, u, f} * ri(_head_bone).basis, neck_pos + neck_rot.xform(head_from_neck)});
    }

    if (show_arms)
    {
        std::array<std::optional<Transform3D>, 2> targets;
        // Runs even when no weapon is held, because the per-side weights fade out in there. It
        // must precede the loop below, which reads those weights.
        _weapon_grip_targets(inv, dt, targets);
        std::array<Transform3D, 2> hands = {left, right};
        for (size_t i = 0; i < 2; ++i)
        {
            const Transform3D& world = i == 0 ? _left : _right;
            // An untracked hand hangs at the side instead of reaching toward the world origin.
            if (world == Transform3D::IDENTITY)
            {
                hands[i] = _hanging_controller(static_cast<int>(i), lateral, forward);
            }
            if (targets[i].has_value() && _sides[i].wgrip_w > 0.0)
            {
                // The snap moves the controller pose before the solve, so shoulder, elbow, wrist
                // and fingers all follow the weapon rather than the hand being shifted afterwards.
                hands[i] = blend(hands[i], *targets[i], _sides[i].wgrip_w);
            }
        }
        // The arms read their shoulder position back from the posed skeleton, so pelvis and spine
        // have to be written by now.
        _solve_arm(0, hands[0], lateral, forward);
        _solve_arm(1, hands[1], lateral, forward);
        if (show_hands)
        {
            _apply_fingers();
        }
    }
    _solve_legs(q, lateral, forward);
}

void PlayerBody::_update_torso_yaw(double dt, double head_yaw, const Transform3D& head,
                                   const Transform3D& left, const Transform3D& right)
{
    // The first step starts facing where the head faces, with no spin, so the body does not swing
    // in from an arbitrary yaw.
    if (!_torso_yaw.has_value())
    {
        _torso_yaw = head_yaw;
        _torso_rate = 0.0;
    }
    // Caps the step at a tenth of a second, so that the torso does not jump after a hitch.
    const double dtp = std::min(dt, 0.1);
    double target = _torso_fallback_target(head, left, right);
    const double dead = engine::deg_to_rad(TORSO_DEADZONE_DEG);
    // Limits how far the target may lie from the head's yaw. With dead = 30 degrees and hands
    // pointing 50 degrees to the left, the target becomes head yaw plus 30.
    if (const double off = diff(head_yaw, target); std::abs(off) > dead)
    {
        target = head_yaw + (off > 0.0 ? dead : -dead);
    }
    const std::optional<TrackedYaw> tracked = tracked_torso_yaw(head_yaw);
    const double given = tracked.has_value() ? tracked->weight : 0.0;
    // The weight eases toward the tracker's confidence and back toward 0 when there is no reading.
    // A tracker that drops out and returns is thus blended in from what is left of the weight, not
    // at full strength.
    _tracked_weight += (given - _tracked_weight) * engine::clamp(TRACK_BLEND_RATE * dtp, 0.0, 1.0);
    if (tracked.has_value() && _tracked_weight > 0.001)
    {
        // Goes the short way round from the fallback target to the tracked yaw. This happens after
        // the limit above, so a tracked yaw may exceed it; the bound against TORSO_MAX_DIFF_DEG
        // below still applies.
        target += diff(target, tracked->yaw) * _tracked_weight;
    }
    // Critically damped spring toward the target.
    const double omega = 2.0 / TORSO_SMOOTH_TIME_S;
    const double x = omega * dtp;
    const double e = 1.0 / (1.0 + x + 0.48 * x * x + 0.235 * x * x * x);
    // The current yaw minus the target, wrapped, so the spring works on the short way round; the
    // new yaw is then rebuilt from the target outward.
    const double change = -diff(*_torso_yaw, target);
    const double temp = (_torso_rate + omega * change) * dtp;
    _torso_rate = (_torso_rate - omega * temp) * e;
    double yaw = wrap_pi(target + (change + temp) * e);
    const double max_diff = engine::deg_to_rad(TORSO_MAX_DIFF_DEG);
    if (const double off = diff(head_yaw, yaw); std::abs(off) > max_diff)
    {
        yaw = wrap_pi(head_yaw + (off > 0.0 ? max_diff : -max_diff));
        // Clears the rate at the stop. Otherwise the spring would keep its speed against the limit
        // and carry it on once the head turns back.
        _torso_rate = 0.0;
    }
    _torso_yaw = yaw;
}

double PlayerBody::_torso_fallback_target(const Transform3D& head, const Transform3D& left,
                                          const Transform3D& right) const
{
    // Derives a yaw from where the hands are relative to the head. Hands in front of the torso
    // vote with their direction, both hands behind hand the decision to the head, and anything
    // else holds the current yaw.
    const double torso = *_torso_yaw;
    const Vector3 t(std::sin(torso), 0.0, std::cos(torso));
    Vector3 sum;
    int valid = 0;
    int behind = 0;
    const std::array<std::pair<const Transform3D*, const Transform3D*>, 2> hands = {{
        {&_left, &left},
        {&_right, &right},
    }};
    for (const auto& [world, local] : hands)
    {
        // An identity transform is the mark of an untracked hand, the same test as in _apply_pose.
        // It has to be made on the world transform, since the local one has already been
        // multiplied by the skeleton's inverse.
        if (*world == Transform3D::IDENTITY)
        {
            continue;
        }
        Vector3 offset = local->origin - head.origin;
        offset.y = 0.0;
        // A hand almost directly above or below the head has no meaningful horizontal direction,
        // so it neither votes nor counts as valid.
        if (offset.length() < HAND_MIN_DIST)
        {
            continue;
        }
        ++valid;
        const Vector3 e = offset.normalized();
        const double c = e.dot(t);
        if (c >= HAND_FWD_MIN)
        {
            sum += e;
        }
        else if (c <= HAND_BEHIND)
        {
            ++behind;
        }
    }
    // One voting hand gives length 1. Two give 2 * cos(half the angle between them), which exceeds
    // 0.5 up to about 151 degrees; beyond that they nearly cancel and their sum would point at
    // random.
    if (sum.length() > 0.5)
    {
        return yaw_of(sum);
    }
    if (valid == 2 && behind == 2)
    {
        // With both hands behind, the torso probably faces the wrong way round, and the votes
        // could not correct it because hands behind are not summed.
        const Vector3 f = -head.basis.orthonormalized().z;
        return yaw_of(f);
    }
    return torso;
}

void PlayerBody::_run_spine(const Vector3& pelvis, const Basis& yaw_rot, double pitch, double neck_yaw,
                            double k, bool write, Vector3& neck_pos, Basis& neck_rot)
{
    // Walks hips, three spine bones and neck, with a as the rotation gathered so far relative to
    // the rest pose and p as the last joint. The results always come back through neck_pos and
    // neck_rot; write decides whether bones change.
    Basis a = yaw_rot;
    Vector3 p = pelvis;
    for (size_t i = 0; i < 4; ++i)
    {
        const int bone = _spine[i];
        const int parent = i == 0 ? _hips : _spine[i - 1];
        double share = PITCH_SHARE[i];
        if (i < 3)
        {
            // Applies to the three spine bones and leaves the neck its full pitch share, so the
            // head can still nod when k is 0 or the ego view stiffens the back.
            share *= (ego_view ? EGO_SPINE_PITCH : 1.0) * k;
        }
        // A positive turn about +X tips +Z downward, while pitch is positive when looking up,
        // hence the minus sign.
        Basis rot = a * Basis::from_axis_angle(AXIS_X, -pitch * share);
        if (i == 3)
        {
            // Multiplied from the left, so the neck yaws about the vertical axis and not about the
            // already tilted spine.
            rot = yaw_basis(neck_yaw) * rot;
        }
        // The offset is turned by the parent's rotation a, not by rot: a bone's own bend moves its
        // children but not its own joint.
        const Vector3 pos =
            p + a.xform(_rest[static_cast<size_t>(bone)].origin - _rest[static_cast<size_t>(parent)].origin);
        if (write)
        {
            _set_bone(bone, {rot * _rest[static_cast<size_t>(bone)].basis, pos});
        }
        a = rot;
        p = pos;
    }
    neck_pos = p;
    neck_rot = a;
}

// --- Weapon grip snap ---

void PlayerBody::_weapon_grip_targets(const Transform3D& inverse, double dt,
                                      std::array<std::optional<Transform3D>, 2>& targets)
{
    std::array<double, 2> goals = {0.0, 0.0};
    engine::SceneTree* tree = get_tree();
    if (snap_weapon_grip && tree != nullptr)
    {
        for (engine::Node* node : tree->get_nodes_in_group(WeaponGrip::NODE_GROUP))
        {
            const auto* weapon = dynamic_cast<const WeaponGrip*>(node);
            // Only weapons held with both hands are snapped. The hands then come from the weapon
            // itself, and each anchor name is searched for below that weapon.
            if (weapon == nullptr || weapon->grip_state() != WeaponGrip::GRIP_TWO_HANDS)
            {
                continue;
            }
            const std::array<std::pair<engine::Node3D*, std::string>, 2> pairs = {{
                {weapon->grip_trigger_hand(), weapon->grip_trigger_anchor_name()},
                {weapon->grip_support_hand(), weapon->grip_support_anchor_name()},
            }};
            for (const auto& [hand, anchor] : pairs)
            {
                auto* controller = dynamic_cast<engine::XRController3D*>(hand);
                auto* marker = node->find_child<engine::Node3D>(anchor);
                if (controller == nullptr || marker == nullptr || !marker->is_inside_tree())
                {
                    continue;
                }
                // A hand that has moved far from its anchor is left alone, so the visible arm does
                // not stay on the weapon while the real hand is elsewhere. Its goal stays 0 and
                // the weight fades.
                if ((marker->global_position() - controller->global_position()).length() > WGRIP_MAX_DIST)
                {
                    continue;
                }
                // Any tracker name other than "left_hand" lands on side 1. If several weapons name
                // the same side, the one visited last wins.
                const size_t side = controller->tracker() == "left_hand" ? 0 : 1;
                targets[side] = inverse * marker->global_transform();
                goals[side] = 1.0;
            }
        }
    }
    for (size_t i = 0; i < 2; ++i)
    {
        Side& s = _sides[i];
        const double step = WGRIP_BLEND_RATE * dt;
        // Moves the weight linearly and stops exactly at the goal, so a full fade takes 1 /
        // WGRIP_BLEND_RATE seconds either way.
        s.wgrip_w += engine::clamp(goals[i] - s.wgrip_w, -step, step);
        if (targets[i].has_value())
        {
            s.last_target = *targets[i];
        }
        else if (s.wgrip_w > 0.0)
        {
            // While the weight runs down after a release, the last anchor pose stands in as the
            // target. Without it the hand would jump to the controller in one frame.
            targets[i] = s.last_target;
        }
    }
}

// --- Limbs ---

Vector3 PlayerBody::_solve_limb(const Limb& limb, const Vector3& root, const Vector3& target,
                                const Vector3& pole, double stretch_limit)
{
    const double d = (target - root).length();
    // With root and target at the same point there is no direction to solve for. The bones keep
    // their present pose and the root is returned as the end.
    if (d < 0.0001)
    {
        return root;
    }
    double s = 1.0;
    double a = limb.a;
    double b = limb.b;
    if (stretch_limit > 1.0)
    {
        // Stretching begins at 98 percent of the limb's length, before the joint locks straight.
        // With a + b = 0.6 and d = 0.6468 the factor is 0.6468 / 0.588 = 1.1, and both bones grow
        // by it up to stretch_limit.
        s = engine::clamp(d / (0.98 * (a + b)), 1.0, stretch_limit);
        a *= s;
        b *= s;
    }
    // Holds the distance inside what the two bones can form a triangle with. The margins also keep
    // the joint slightly bent, so the bend plane stays defined.
    const double dp = engine::clamp(d, std::abs(a - b) + 0.001, 0.999 * (a + b));
    const Vector3 e = (target - root) / d;
    Vector3 q = pole - e * pole.dot(e);
    // A pole along the limb gives no side to bend to. UP supplies one instead, or AXIS_X if the
    // limb is vertical as well.
    if (q.length_squared() < 0.000001)
    {
        q = UP.cross(e);
        if (q.length_squared() < 0.000001)
        {
            q = AXIS_X.cross(e);
        }
    }
    q = q.normalized();
    const Vector3 n = e.cross(q).normalized();
    // Law of cosines for the angle at the root between the target line and the upper bone. With a
    // = b = dp = 0.3 it is acos(0.5), or 60 degrees.
    const double phi = std::acos(engine::clamp((a * a + dp * dp - b * b) / (2.0 * a * dp), -1.0, 1.0));
    Vector3 up_dir = e.rotated(n, phi);
    if (up_dir.dot(q) < 0.0)
    {
        up_dir = e.rotated(n, -phi);
    }
    const Vector3 joint = root + up_dir * a;
    // Aims at the real target, not at the clamped distance. When the target is out of reach the
    // returned end therefore lies on the line toward it but short of it.
    const Vector3 low_dir = (target - joint).normalized();

    // The shortest arc sets the direction of a bone but leaves its roll to chance. It remains the
    // result when no hinge is known or hinge_rot finds no usable frame.
    Basis upper = arc(limb.rest_upper_dir, up_dir) * limb.rest_upper_rot;
    Basis lower = arc(limb.rest_lower_dir, low_dir) * limb.rest_lower_rot;
    if (limb.has_hinge)
    {
        // Each bone rolls with the plane of the bend: carry (rest dir, rest hinge) onto (dir, -n).
        const auto hinge_rot = [&](const Vector3& rest_dir, const Vector3& dir, const Basis& rest_rot,
                                   Basis& out) {
            const std::optional<Basis> from = frame_of(rest_dir, limb.hinge);
            const std::optional<Basis> to = frame_of(dir, -n);
            if (from.has_value() && to.has_value())
            {
                out = *to * from->transposed() * rest_rot;
            }
        };
        hinge_rot(limb.rest_upper_dir, up_dir, limb.rest_upper_rot, upper);
        hinge_rot(limb.rest_lower_dir, low_dir, limb.rest_lower_rot, lower);
    }
    // The stretch scales each bone along its own length axis.
    Vector3 su(1.0, 1.0, 1.0);
    Vector3 sl(1.0, 1.0, 1.0);
    // Scaling just the length axis keeps the limb's thickness; s is 1 for limbs without stretch.
    su[limb.upper_axis] = s;
    sl[limb.lower_axis] = s;
    _set_bone(limb.upper, {upper.scaled_local(su), root});
    _set_bone(limb.lower, {lower.scaled_local(sl), joint});
    return joint + low_dir * b;
}

Transform3D PlayerBody::_hanging_controller(int side, const Vector3& lateral, const Vector3& forward) const
{
    const Limb& arm = _limbs[static_cast<size_t>(side)];
    const double sign = _sides[static_cast<size_t>(side)].sign;
    const Vector3 out = lateral * sign;
    const Vector3 shoulder = _global(arm.upper).origin;
    // Hanging at 92 percent of the arm's length leaves the elbow a little bent, and the small
    // offsets keep the hand clear of the thigh.
    const Vector3 wrist = shoulder + DOWN * (0.92 * (arm.a + arm.b)) + out * 0.06 + forward * 0.03;
    // Fingers down, the palm toward the thigh: the controller's inner side faces the body's middle.
    const Vector3 z = UP;
    // The same x serves both sides because controller_axes mirrors the palm normal by sign: it is
    // +x on one side and -x on the other, and both then point at the body's middle.
    const Vector3 x = -lateral;
    const Basis basis{x, z.cross(x), z};
    // Undoes the offset of grip_target, so the arm solver gets back exactly this wrist position.
    return {basis, wrist - z * WRIST_BACK};
}

void PlayerBody::_solve_arm(int side, const Transform3D& controller, const Vector3& lateral,
                            const Vector3& forward)
{
    const Limb& arm = _limbs[static_cast<size_t>(side)];
    if (!arm.valid())
    {
        return;
    }
    Side& s = _sides[static_cast<size_t>(side)];
    engine::Skeleton3D* sk = _skeleton.get();
    const double sign = s.sign;
    const Vector3 out = lateral * sign;
    const Vector3 target = grip_target(controller);
    Vector3 shoulder = _global(arm.upper).origin;
    // Runs from 0 with the hand at shoulder height or lower to 1 at RISE_SPAN above it. It lifts
    // the clavicle and also swings the elbow outward further down.
    const double rise = engine::clamp((target.y - shoulder.y) / RISE_SPAN, 0.0, 1.0);
    if (s.shoulder >= 0)
    {
        const double reach = engine::clamp((target - shoulder).dot(forward) / REACH_SPAN, 0.0, 1.0);
        const double share = engine::clamp(CLAV_SMOOTH * _dt, 0.0, 1.0);
        s.clav.x += (CLAV_ELEV_MAX * rise - s.clav.x) * share;
        s.clav.y += (CLAV_PROT_MAX * reach - s.clav.y) * share;
        const int parent = sk->get_bone_parent(s.shoulder);
        // Built from the parent and the rest pose rather than from the clavicle's current
        // rotation, otherwise the turn would add up from frame to frame.
        const Transform3D neutral =
            (parent >= 0 ? _global(parent) : Transform3D::IDENTITY) * sk->get_bone_rest(s.shoulder);
        const Basis rot =
            yaw_basis(-sign * s.clav.y) * Basis::from_axis_angle(forward, sign * s.clav.x) * neutral.basis;
        _set_bone(s.shoulder, {rot, neutral.origin});
        // The clavicle has carried the shoulder along, so the position read earlier is outdated
        // for the solve.
        shoulder = _global(arm.upper).origin;
    }
    // The natural elbow side is down, outward and slightly back. The outward part grows from 0.45
    // to 0.8 as the hand rises to full height.
    Vector3 pole = (DOWN + out * (0.45 + 0.35 * rise) - forward * 0.3).normalized();
    const std::optional<Vector3> tracked = tracked_elbow_dir(side);
    // tracked_elbow_dir has just set track_goal, so this line must follow that call. Easing the
    // weight fades a tracked hint in gradually.
    s.track_w += (s.track_goal - s.track_w) * engine::clamp(TRACK_BLEND_RATE * _dt, 0.0, 1.0);
    if (tracked.has_value() && s.track_w > 0.001)
    {
        pole = pole.slerp(*tracked, s.track_w).normalized();
    }
    pole = _best_pole(side, shoulder, target, pole, controller);
    const Vector3 wrist = _solve_limb(arm, shoulder, target, pole, ARM_STRETCH_MAX);
    if (s.has_twist)
    {
        // The twist bones return to rest first, so no forearm twist from an earlier frame remains
        // when _hand_step does not run.
        sk->set_bone_pose_rotation(s.arm_twist, s.arm_twist_rest);
        sk->set_bone_pose_rotation(s.forearm_twist, s.forearm_twist_rest);
    }
    if (show_hands && s.has_hand_frame)
    {
        _hand_step(side, wrist, controller);
    }
}

Vector3 PlayerBody::_elbow_pos(const Limb& limb, const Vector3& shoulder, const Vector3& target,
                               const Vector3& pole) const
{
    // Repeats the stretch and triangle of _solve_limb without writing bones, so that _best_pole
    // can try several poles. Both must use the same formulas, or the swivel would be chosen for an
    // elbow the solver does not produce.
    const double d = (target - shoulder).length();
    const double s = engine::clamp(d / (0.98 * (limb.a + limb.b)), 1.0, ARM_STRETCH_MAX);
    const double a = limb.a * s;
    const double b = limb.b * s;
    const double dp = engine::clamp(d, std::abs(a - b) + 0.001, 0.999 * (a + b));
    const Vector3 e = (target - shoulder).normalized();
    Vector3 q = pole - e * pole.dot(e);
    if (q.length_squared() < 0.000001)
    {
        return shoulder + e * a;
    }
    q = q.normalized();
    const double phi = std::acos(engine::clamp((a * a + dp * dp - b * b) / (2.0 * a * dp), -1.0, 1.0));
    return shoulder + (e * std::cos(phi) + q * std::sin(phi)) * a;
}

Vector3 PlayerBody::_best_pole(int side, const Vector3& shoulder, const Vector3& target, const Vector3& pole,
                               const Transform3D& controller)
{
    Side& s = _sides[static_cast<size_t>(side)];
    Vector3 axis = target - shoulder;
    // A target this close to the shoulder gives no steady axis to swivel about, so the pole passes
    // unchanged and the stored swivel is kept.
    if (axis.length() < 0.05)
    {
        return pole;
    }
    axis = axis.normalized();
    const Limb& arm = _limbs[static_cast<size_t>(side)];
    // Turning away from the given pole costs up to five times as much when the elbow is tracked,
    // so a measured elbow is hardly overruled for wrist comfort.
    const double w = W_SWIVEL * (1.0 + 4.0 * s.track_w);
    const ControllerAxes ax = controller_axes(controller, s.sign, s.thumb_sign);
    const std::array<double, 4> comfort = radians(COMF_DEG);
    const double max_sw = engine::deg_to_rad(SWIVEL_MAX_DEG);
    const double probe = engine::deg_to_rad(SWIVEL_PROBE_DEG);
    const double c = s.swivel;
    double best = c;
    double best_cost = std::numeric_limits<double>::infinity();
    // Tries the current swivel and one probe step to each side, a small descent that continues
    // from frame to frame instead of searching the full range at once.
    for (const int k : {-1, 0, 1})
    {
        const double a = engine::clamp(c + k * probe, -max_sw, max_sw);
        const Vector3 elbow = _elbow_pos(arm, shoulder, target, pole.rotated(axis, a));
        const Vector3 u = (target - elbow).normalized();
        const Deflection def = wrist_deflection(u, ax.f, ax.m, ax.t, comfort);
        // A bend inside the comfort ellipse costs nothing, so there the swivel term alone decides
        // and draws the elbow back to the pole.
        const double over = std::max(def.bend - def.limit, 0.0);
        const double cost = W_WRIST * over * over + w * a * a;
        if (cost < best_cost - 0.000001)
        {
            best_cost = cost;
            best = a;
        }
    }
    const double step = SWIVEL_RATE * _dt;
    // The rate limit turns the chosen candidate into a smooth motion, even when the better side
    // changes between frames.
    s.swivel = c + engine::clamp(best - c, -step, step);
    return pole.rotated(axis, s.swivel);
}

void PlayerBody::_hand_step(int side, const Vector3& wrist, const Transform3D& controller)
{
    Side& s = _sides[static_cast<size_t>(side)];
    const Limb& arm = _limbs[static_cast<size_t>(side)];
    engine::Skeleton3D* sk = _skeleton.get();
    const Basis hand_rest = _rest[static_cast<size_t>(arm.end)].basis.orthonormalized();
    const ControllerAxes ax = controller_axes(controller, s.sign, s.thumb_sign);

    const Vector3 mp = (ax.m - ax.f * ax.m.dot(ax.f)).normalized();
    // Read from right to left: the rest hand is expressed in its own hand frame, then that frame
    // is laid onto the controller's forward, palm and third axis.
    Basis hand = Basis{ax.f, mp, ax.f.cross(mp)} * s.hand_frame.transposed() * hand_rest;

    // Wrist limit: turn the hand back toward the forearm line where the bend leaves the soft zone.
    const Transform3D fore = _global(arm.lower);
    // The forearm direction comes from the lower bone that _solve_limb has just written, so this
    // step cannot run before the solve.
    const Vector3 v = (wrist - fore.origin).normalized();
    const std::array<double, 4> hard =
        radians({WRIST_FLEX_DEG, WRIST_EXT_DEG, WRIST_RADIAL_DEG, WRIST_ULNAR_DEG});
    const Deflection def = wrist_deflection(v, ax.f, ax.m, ax.t, hard);
    const double kept = soft_bend(def.bend, def.limit);
    const Vector3 turn_axis = ax.f.cross(v);
    s.wrist_acted = false;
    // Skips corrections too small to see, and a hand exactly along the forearm line, where the
    // cross product gives no axis to turn about.
    if (def.bend - kept >= 0.0001 && turn_axis.length_squared() >= 1e-10)
    {
        hand = Basis::from_axis_angle(turn_axis.normalized(), def.bend - kept) * hand;
        s.wrist_acted = true;
    }
    s.wrist_bend = def.bend;
    s.wrist_limit = def.limit;

    // Twist about the forearm: the hand's turn relative to the hand carried rigidly by the forearm.
    const Vector3 g = v;
    // Shows where the hand would be if it were fixed to the forearm. Orthonormalizing removes the
    // arm stretch, which would otherwise leak into the quaternion below.
    const Basis carried = fore.basis.orthonormalized() * arm.rest_lower_rot.transposed() * hand_rest;
    const Quaternion qt = (hand * carried.transposed()).get_rotation_quaternion();
    // Takes from the relative rotation just the part about the forearm axis g; the wrist's bend
    // does not count as twist.
    double tau = 2.0 * std::atan2(Vector3(qt.x, qt.y, qt.z).dot(g), qt.w);
    // Picks the turn nearest to the last angle. With 170 degrees in memory, a new reading of -175
    // becomes 185, so the forearm keeps turning instead of spinning back.
    tau = s.ang_mem.has_value() ? *s.ang_mem + wrap_pi(tau - *s.ang_mem) : wrap_pi(tau);
    const double hard_tw = engine::deg_to_rad(TW_HARD_DEG);
    const double soft_tw = engine::deg_to_rad(TW_SOFT_DEG);
    // Bounds the memory so that repeated turns in one direction cannot wind it up without end.
    s.ang_mem = engine::clamp(tau, -(hard_tw + 0.95 * engine::PI), hard_tw + 0.95 * engine::PI);
    s.twist_raw = tau;
    if (std::abs(tau) > soft_tw)
    {
        const double sgn = tau > 0.0 ? 1.0 : -1.0;
        // The same soft limit as soft_bend, applied to the magnitude: unchanged up to soft_tw,
        // then flattening toward hard_tw.
        tau = sgn *
              (soft_tw + (hard_tw - soft_tw) * std::tanh((std::abs(tau) - soft_tw) / (hard_tw - soft_tw)));
    }
    s.twist_limited = tau;
    const double share = FOREARM_TWIST_SHARE * tau;
    if (s.has_twist)
    {
        sk->set_bone_pose_rotation(
            s.forearm_twist, s.forearm_twist_rest * Quaternion::from_axis_angle(s.forearm_twist_axis, share));
    }
    else
    {
        // Without a twist bone the forearm itself rolls. It uses the unmodified fore.basis here,
        // so that the stretch scale stays on the bone.
        _set_bone(arm.lower, {Basis::from_axis_angle(g, share) * fore.basis, fore.origin});
    }
    _set_bone(arm.end, {hand, wrist});
    s.hand_ran = true;
}

void PlayerBody::_apply_fingers()
{
    engine::Skeleton3D* sk = _skeleton.get();
    for (const Side& s : _sides)
    {
        for (const Finger& finger : s.fingers)
        {
            // The index finger follows the trigger and the others the grip. An input of 0 leaves
            // the rest pose and 1 closes to fist_rad; the rotation starts from rest each time, so
            // nothing accumulates.
            const double input = finger.index ? s.trigger : s.grip;
            sk->set_bone_pose_rotation(finger.bone, finger.rest_local *
                                                        Quaternion::from_axis_angle(finger.curl_axis_local,
                                                                                    finger.fist_rad * input));
        }
    }
}

void PlayerBody::_solve_legs(const Basis& yaw_rot, const Vector3& lateral, const Vector3& forward)
{
    const Vector3 pelvis = _global(_hips).origin;
    const Vector3 side_axis(lateral.x, 0.0, lateral.z);
    for (size_t i = 0; i < 2; ++i)
    {
        const Limb& leg = _limbs[2 + i];
        if (!leg.valid())
        {
            continue;
        }
        const double sign = i == 0 ? 1.0 : -1.0;
        // The feet stand at a fixed stance width below the pelvis, measured from skeleton height
        // 0, so lowering the pelvis bends the knees.
        Vector3 ankle = Vector3(pelvis.x, 0.0, pelvis.z) + side_axis * (sign * STANCE_WIDTH);
        ankle.y = ANKLE_HEIGHT;
        ankle -= forward * KNEE_FOOT_BACK;
        // Forward as the pole makes the knees bend to the front, and a limit of 1.0 switches
        // stretching off for legs.
        _solve_limb(leg, _global(leg.upper).origin, ankle, forward, 1.0);
        _set_bone(_feet[i], {yaw_rot * _rest[static_cast<size_t>(_feet[i])].basis, ankle});
    }
}

// --- Body tracker ---

std::optional<PlayerBody::TrackedYaw> PlayerBody::tracked_torso_yaw(double head_yaw)
{
    // Tracker data is used just for the locally driven body that hangs under an XR origin;
    // otherwise the caller falls back to the hands.
    if (!body_tracking_enabled() || !_self_driven || dynamic_cast<engine::XROrigin3D*>(parent()) == nullptr)
    {
        return std::nullopt;
    }
    engine::XRBodyTracker* tracker = _body_tracker();
    if (tracker == nullptr)
    {
        return std::nullopt;
    }
    using J = engine::XRBodyTracker::Joint;
    constexpr uint32_t VALID = engine::XRBodyTracker::POSITION_VALID;
    constexpr uint32_t TRACKED = engine::XRBodyTracker::POSITION_TRACKED;
    const std::array<std::tuple<J, J, double>, 2> pairs = {{
        {J::LEFT_SHOULDER, J::RIGHT_SHOULDER, TORSO_TRACK_SHOULDER},
        {J::LEFT_UPPER_LEG, J::RIGHT_UPPER_LEG, 1.0 - TORSO_TRACK_SHOULDER},
    }};
    Vector3 sum;
    double confidence_sum = 0.0;
    double weight_sum = 0.0;
    for (const auto& [lj, rj, weight] : pairs)
    {
        const uint32_t lf = tracker->get_joint_flags(lj);
        const uint32_t rf = tracker->get_joint_flags(rj);
        if ((lf & VALID) == 0 || (rf & VALID) == 0)
        {
            continue;
        }
        // Joints that are valid but not actively tracked still count, with half the influence.
        const double confidence = (lf & TRACKED) != 0 && (rf & TRACKED) != 0 ? 1.0 : 0.5;
        Vector3 side = _origin_to_skeleton_dir(tracker->get_joint_transform(lj).origin -
                                               tracker->get_joint_transform(rj).origin);
        side.y = 0.0;
        const double width = side.length();
        // Left and right joints less than 12 cm or more than 60 cm apart horizontally do not
        // describe a plausible body seen from the front, so the pair is skipped.
        if (width < 0.12 || width > 0.6)
        {
            continue;
        }
        // From right to left, crossed with UP, gives the forward direction: +X cross +Y is +Z.
        sum += side.cross(UP).normalized() * (weight * confidence);
        confidence_sum += confidence * weight;
        weight_sum += weight;
    }
    if (confidence_sum == 0.0 || sum.length() < 0.001)
    {
        return std::nullopt;
    }
    const double yaw = yaw_of(sum);
    // A torso yaw too far from the head's is taken as a misreading, and the fallback target stays
    // in charge.
    if (std::abs(diff(head_yaw, yaw)) > engine::deg_to_rad(TORSO_TRACK_MAX_DIFF_DEG))
    {
        return std::nullopt;
    }
    // Normalized by the pairs that took part. With pair weights of 0.7 and 0.3 and confidences of
    // 1 and 0.5 the result is 0.85; if just the first pair is usable it is 1.
    return TrackedYaw{yaw, confidence_sum / std::max(weight_sum, 0.001)};
}

std::optional<Vector3> PlayerBody::tracked_elbow_dir(int side)
{
    Side& s = _sides[static_cast<size_t>(side & 1)];
    // Cleared at the start so that each early return below lets the hint's weight in _solve_arm
    // fade out.
    s.track_goal = 0.0;
    if (!body_tracking_enabled() || !_self_driven)
    {
        return std::nullopt;
    }
    engine::XRBodyTracker* tracker = _body_tracker();
    if (tracker == nullptr)
    {
        return std::nullopt;
    }
    using J = engine::XRBodyTracker::Joint;
    const J upper = side == 0 ? J::LEFT_UPPER_ARM : J::RIGHT_UPPER_ARM;
    const J lower = side == 0 ? J::LEFT_LOWER_ARM : J::RIGHT_LOWER_ARM;
    constexpr uint32_t VALID = engine::XRBodyTracker::POSITION_VALID;
    constexpr uint32_t TRACKED = engine::XRBodyTracker::POSITION_TRACKED;
    const uint32_t uf = tracker->get_joint_flags(upper);
    const uint32_t lf = tracker->get_joint_flags(lower);
    if ((uf & VALID) == 0 || (lf & VALID) == 0)
    {
        return std::nullopt;
    }
    const double confidence = (uf & TRACKED) != 0 && (lf & TRACKED) != 0 ? 1.0 : 0.5;
    if (dynamic_cast<engine::XROrigin3D*>(parent()) == nullptr)
    {
        return std::nullopt;
    }
    // Points from the shoulder end of the upper arm to the elbow, which is the side the pole
    // needs. Lengths outside the hint range are rejected as bad joint data.
    const Vector3 arm =
        tracker->get_joint_transform(lower).origin - tracker->get_joint_transform(upper).origin;
    const double length = arm.length();
    if (length < ELBOW_HINT_MIN || length > ELBOW_HINT_MAX)
    {
        return std::nullopt;
    }
    s.track_goal = confidence;
    return _origin_to_skeleton_dir(arm).normalized();
}

}  // namespace game
