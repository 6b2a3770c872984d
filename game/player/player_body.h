// PlayerBody: the full-body soldier figure posed every frame from a head and two hand transforms.
#pragma once

#include "engine/core/object.h"
#include "engine/math/basis.h"
#include "engine/math/color.h"
#include "engine/math/quaternion.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector2.h"
#include "engine/scene/node_3d.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class MeshInstance3D;
class Skeleton3D;
class StandardMaterial3D;
class XRBodyTracker;
class XRCamera3D;
class XROrigin3D;
}  // namespace engine

namespace game {

/// A pose frame: the head camera's and both controllers' world transforms; the identity for a hand that is
/// not tracked (and for all three before any input).
struct PoseFrame
{
    engine::Transform3D head;   ///< origin at the eye point, looking along its -Z
    engine::Transform3D left;   ///< the left controller
    engine::Transform3D right;  ///< the right controller
};

/// A 3D node showing a soldier figure (the model `MODEL_PATH` as its child `Mannequin`) whose skeleton it
/// poses every frame from three transforms: the head (eye point and view direction) and the two hands.
///
/// Kind, fixed when the node becomes ready: **self-driven** when its parent is the XR origin (it reads the
/// head camera `XRCamera3D` and the controllers `LeftHand` and `RightHand` itself, calibrates the eye height
/// into `eye_height.cfg`, may use the body tracker and snaps its hands onto a two-handed weapon's grips),
/// else
/// **remote**: it does nothing until the first `update_state`, then follows under the head at 14/s and poses
/// from the last transforms given.
///
/// Start-up (in `_ready`, once): load and instance the model, switch its clip player off (its clips stay
/// sampleable: "walk" and "run" for the remote legs), build the bone tables, then hide what the flags hide:
/// the skin geometry of hidden chains collapses onto one point and their bones shrink to scale 0.001; with
/// `show_body`, `show_head` and `show_arms` all false the skin's mesh goes and only the belt band `BeltBand`
/// is built. `ego_view` puts the skin on `EGO_LAYER_BIT` alone, without shadow, and closes a hidden head
/// with `NeckCap`. Every failure warns once and leaves the body without figure (or without the hiding).
///
/// The pose step runs in a fixed order, all in skeleton space (the figure faces +Z, +X is its left, a yaw
/// is atan2(x, z)): torso yaw, pelvis and spine, head, the weapon grip snap, the two arms (clavicle,
/// elbow pole, tracked elbow, swivel, two-bone solve, twist bones, hand orientation with the wrist limit and
/// the forearm twist), the fingers, the legs. Per-frame posing is plain node processing: `set_process(false)`
/// from outside stops it and the skeleton keeps its last pose.
///
/// Flags are read once at start-up; the pose step reads `show_head`, `show_arms`, `show_hands`, `ego_view`
/// and `use_body_tracking` every frame.
class PlayerBody : public engine::Node3D
{
public:
    static constexpr std::string_view MODEL_PATH = "assets/avatars/soldier/soldier_fingers.glb";
    static constexpr std::string_view NODE_MANNEQUIN = "Mannequin";
    static constexpr std::string_view NODE_BELT = "Belt";
    static constexpr std::string_view NODE_BELT_BAND = "BeltBand";
    static constexpr std::string_view NODE_NECK_CAP = "NeckCap";
    static constexpr std::string_view NODE_NECK_CAP_MESH = "NeckCapMesh";
    /// The hub's bodies under the XR origin.
    static constexpr std::string_view NODE_BODY_VISUALS = "BodyVisuals";
    static constexpr std::string_view NODE_EGO_BODY = "EgoBody";
    static constexpr std::string_view NODE_MIRROR_BODY = "MirrorBody";

    /// Render layer of the player's own first-person body (render layer 18); cameras that must not show it
    /// (the mirror's) leave it out of their cull mask.
    static constexpr uint32_t EGO_LAYER_BIT = 1U << 17;
    static constexpr double NEEDLE_MAX = 0.15;
    static constexpr double TINT_STRENGTH = 0.55;
    static constexpr double TINT_BELT_EXTRA = 0.35;
    static constexpr double RELAXED_CURL = 0.3;

    // Trunk.
    static constexpr double TORSO_DEADZONE_DEG = 50.0;
    static constexpr double TORSO_MAX_DIFF_DEG = 90.0;
    static constexpr double TORSO_SMOOTH_TIME_S = 0.25;
    static constexpr double HAND_MIN_DIST = 0.2;
    static constexpr double HAND_FWD_MIN = 0.2;
    static constexpr double HAND_BEHIND = -0.2;
    static constexpr double NECK_YAW_SHARE = 0.4;
    static constexpr double TRACK_BLEND_RATE = 6.0;
    static constexpr std::array<double, 4> PITCH_SHARE = {0.18, 0.22, 0.22, 0.12};
    static constexpr double PITCH_CLAMP = 1.2;
    static constexpr double EYE_OFFSET_UP = 0.077;
    static constexpr double EYE_OFFSET_FORWARD = 0.096;
    static constexpr double HIP_MIN = 0.3;
    static constexpr double EGO_BACK_OFFSET = 0.22;
    static constexpr double EGO_SPINE_PITCH = 0.15;
    static constexpr double REMOTE_SMOOTH = 14.0;

    // Limbs.
    static constexpr double WRIST_BACK = 0.08;
    static constexpr double ARM_STRETCH_MAX = 1.3;
    static constexpr double CLAV_ELEV_MAX = 0.45;
    static constexpr double CLAV_PROT_MAX = 0.26;
    static constexpr double CLAV_SMOOTH = 12.0;
    static constexpr double STANCE_WIDTH = 0.13;
    static constexpr double ANKLE_HEIGHT = 0.13;
    static constexpr double KNEE_FOOT_BACK = 0.036;
    static constexpr double RISE_SPAN = 0.45;
    static constexpr double REACH_SPAN = 0.5;

    // Wrists, twist and fingers.
    static constexpr double SWIVEL_MAX_DEG = 75.0;
    static constexpr double SWIVEL_RATE = 1.5;
    static constexpr double SWIVEL_PROBE_DEG = 5.0;
    static constexpr double W_WRIST = 5.0;
    static constexpr double W_SWIVEL = 0.5;
    static constexpr std::array<double, 4> COMF_DEG = {45.0, 45.0, 15.0, 15.0};
    static constexpr double WRIST_FLEX_DEG = 75.0;
    static constexpr double WRIST_EXT_DEG = 70.0;
    static constexpr double WRIST_RADIAL_DEG = 20.0;
    static constexpr double WRIST_ULNAR_DEG = 35.0;
    static constexpr double WRIST_SOFT = 0.8;
    static constexpr double TW_SOFT_DEG = 100.0;
    static constexpr double TW_HARD_DEG = 155.0;
    static constexpr double FOREARM_TWIST_SHARE = 0.7;
    /// Full curl angles in degrees per finger (Thumb, Index, Middle, Ring, Pinky) and segment 1..3.
    static constexpr std::array<std::array<double, 3>, 5> FIST_DEG = {{
        {20.0, 35.0, 40.0},
        {70.0, 90.0, 60.0},
        {80.0, 95.0, 60.0},
        {85.0, 95.0, 60.0},
        {85.0, 95.0, 60.0},
    }};

    // Grip snap and body tracking.
    static constexpr double WGRIP_BLEND_RATE = 18.0;
    static constexpr double WGRIP_MAX_DIST = 0.45;
    static constexpr std::string_view BODY_TRACKER_NAME = "/user/body_tracker";
    static constexpr std::string_view BODY_TRACKING_PERMISSION = "com.oculus.permission.BODY_TRACKING";
    static constexpr double TORSO_TRACK_SHOULDER = 0.6;
    static constexpr double TORSO_TRACK_MAX_DIFF_DEG = 120.0;
    static constexpr double ELBOW_HINT_MIN = 0.12;
    static constexpr double ELBOW_HINT_MAX = 0.5;

    // Eye height.
    static constexpr double MODEL_EYE_HEIGHT = 1.655;
    static constexpr double EYE_CAL_MIN = 1.3;
    static constexpr double EYE_CAL_MAX = 2.1;
    static constexpr std::string_view EYE_CAL_FILE = "eye_height.cfg";
    static constexpr double EYE_CAL_STABLE_TIME_S = 1.0;
    static constexpr double EYE_CAL_STABLE_BAND = 0.015;
    static constexpr double EYE_CAL_STAND_MIN = 1.45;

    PlayerBody();
    explicit PlayerBody(std::string_view name);
    ~PlayerBody() override;

    // Exported flags: set before the body enters the tree.
    bool show_head = true;   ///< false: the head chain is hidden and `Head` never posed
    bool show_arms = true;   ///< false: both arms hidden; no arms, grip snap or fingers
    bool show_body = true;   ///< false with `show_head` and `show_arms` false: only the belt band remains
    bool show_hands = true;  ///< false (with arms): hands hidden; no hand orientation, twist or fingers
    bool show_belt = true;   ///< adds the belt band on `Hips`
    bool ego_view = false;   ///< first-person variant: ego layer, neck cap, the ego pelvis and spine rules
    bool use_body_tracking = true;
    /// Whether the hands snap onto a two-handed weapon's grips; set at start-up to "self-driven".
    bool snap_weapon_grip = false;
    /// The calibrated eye height in metres (the body's scale is eye_height / MODEL_EYE_HEIGHT).
    double eye_height = MODEL_EYE_HEIGHT;

    /// Stores the three world transforms (an identity hand = not tracked) and the ground height and switches
    /// the per-frame posing on.
    void update_state(const engine::Transform3D& head, const engine::Transform3D& left,
                      const engine::Transform3D& right, double ground = 0.0);
    /// The pose frame; a self-driven body reads camera and controllers first (finger curls included).
    [[nodiscard]] PoseFrame get_pose();
    /// Finger curl inputs of side "l" or "r", each clamped to 0..1; another side is ignored.
    void set_finger_curl(std::string_view side, double trigger, double grip);
    /// Tints the skin and the belt band toward `team_color` from their colours at the first call. The copies
    /// of the materials are made at the first call; later calls only set their colours.
    void set_tint(const engine::Color& team_color, double strength = TINT_STRENGTH);
    /// Sets `eye_height` to the finite `height` clamped to [1.3, 2.1] m and scales the node uniformly by
    /// eye_height / 1.655; with `persist`, writes `eye_height.cfg` (whole file). A non-finite height changes
    /// nothing.
    void calibrate_eye_height(double height, bool persist = true);

    /// Forgets that the body-tracking permission was asked (shared by all bodies of a run), for tests.
    static void reset_class_state();
    /// Whether the run asked for the body-tracking permission.
    [[nodiscard]] static bool permission_asked();

    // --- Inspection (tests, diagnostics) ---

    [[nodiscard]] engine::Skeleton3D* skeleton() const;
    /// The transforms of the last update_state (identity before the first).
    [[nodiscard]] const engine::Transform3D& driven_head() const { return _head; }
    [[nodiscard]] const engine::Transform3D& driven_left() const { return _left; }
    [[nodiscard]] const engine::Transform3D& driven_right() const { return _right; }
    [[nodiscard]] bool is_self_driven() const { return _self_driven; }
    /// The bone's current pose in skeleton space; identity for a missing bone.
    [[nodiscard]] engine::Transform3D bone_global(std::string_view bone) const;
    /// Poses a bone so that its skeleton-space transform is `pose` (whole local pose replaced).
    void set_bone(std::string_view bone, const engine::Transform3D& pose);
    [[nodiscard]] std::optional<double> torso_yaw() const { return _torso_yaw; }
    [[nodiscard]] double tracked_torso_weight() const { return _tracked_weight; }
    /// Per side ("l" = 0, "r" = 1).
    [[nodiscard]] engine::Vector2 clavicle(int side) const;
    [[nodiscard]] double swivel(int side) const;
    [[nodiscard]] double grip_weight(int side) const;
    [[nodiscard]] double elbow_weight(int side) const;
    [[nodiscard]] double finger_trigger(int side) const;
    [[nodiscard]] double finger_grip(int side) const;
    /// The wrist target of a controller transform: its origin plus WRIST_BACK along its own Z axis.
    [[nodiscard]] static engine::Vector3 grip_target(const engine::Transform3D& controller);
    /// The soft limit of a bend `x` under limit `limit`: unchanged up to WRIST_SOFT × limit, then easing
    /// toward the limit without reaching it.
    [[nodiscard]] static double soft_bend(double x, double limit);
    /// The tracked elbow direction of side 0/1 in skeleton space, or nothing (sets the side's goal weight).
    [[nodiscard]] std::optional<engine::Vector3> tracked_elbow_dir(int side);
    struct TrackedYaw
    {
        double yaw = 0.0;
        double weight = 0.0;
    };
    /// The tracked torso yaw for a head yaw, or nothing.
    [[nodiscard]] std::optional<TrackedYaw> tracked_torso_yaw(double head_yaw);
    [[nodiscard]] bool body_tracking_enabled() const;

protected:
    void _ready() override;
    void _process(double delta) override;

private:
    struct Limb
    {
        int upper = -1;
        int lower = -1;
        int end = -1;
        double a = 0.0;
        double b = 0.0;
        engine::Vector3 rest_upper_dir;
        engine::Vector3 rest_lower_dir;
        engine::Basis rest_upper_rot;
        engine::Basis rest_lower_rot;
        int upper_axis = 1;  ///< local axis along the upper bone's length (stretch)
        int lower_axis = 1;
        bool has_hinge = false;
        engine::Vector3 hinge;
        [[nodiscard]] bool valid() const { return upper >= 0 && lower >= 0 && end >= 0; }
    };
    struct Finger
    {
        int bone = -1;
        bool index = false;  ///< driven by the trigger, else by the grip
        engine::Quaternion rest_local;
        engine::Vector3 curl_axis_local;
        double fist_rad = 0.0;
    };
    struct Side
    {
        int sign = 1;
        std::string prefix;
        int shoulder = -1;
        int arm_twist = -1;
        int forearm_twist = -1;
        engine::Quaternion arm_twist_rest;
        engine::Quaternion forearm_twist_rest;
        engine::Vector3 forearm_twist_axis{0.0, 1.0, 0.0};
        bool has_twist = false;
        bool has_hand_frame = false;
        engine::Basis hand_frame;
        double thumb_sign = 1.0;
        std::vector<Finger> fingers;
        double trigger = RELAXED_CURL;
        double grip = RELAXED_CURL;
        engine::Vector2 clav;
        double track_w = 0.0;
        double track_goal = 0.0;
        double swivel = 0.0;
        std::optional<double> ang_mem;
        double wgrip_w = 0.0;
        engine::Transform3D last_target;
        // Diagnostics.
        bool hand_ran = false;
        double twist_raw = 0.0;
        double twist_limited = 0.0;
        double wrist_bend = 0.0;
        double wrist_limit = 0.0;
        bool wrist_acted = false;
    };
    struct Chain
    {
        std::vector<int> bones;
        int collapse = -1;
        double threshold = 0.0;
        double keep_radius = 0.0;
        int anchor = -1;
    };

    // Start-up.
    bool _start();
    void _build_tables();
    void _cache_hands();
    [[nodiscard]] std::vector<Chain> _hidden_chains() const;
    void _strip_hidden_geometry(const std::vector<Chain>& chains);
    void _make_belt();
    void _make_neck_cap();
    [[nodiscard]] engine::MeshInstance3D* _skin_with_mesh() const;

    // Input.
    bool _collect_self_pose();
    [[nodiscard]] engine::XROrigin3D* _origin() const;
    void _auto_calibrate(double dt);
    void _load_eye_height();
    [[nodiscard]] std::string _eye_height_path() const;

    // Pose step.
    void _apply_pose(double dt);
    void _update_torso_yaw(double dt, double head_yaw, const engine::Transform3D& head,
                           const engine::Transform3D& left, const engine::Transform3D& right);
    [[nodiscard]] double _torso_fallback_target(const engine::Transform3D& head,
                                                const engine::Transform3D& left,
                                                const engine::Transform3D& right) const;
    void _run_spine(const engine::Vector3& pelvis, const engine::Basis& yaw_rot, double pitch,
                    double neck_yaw, double k, bool write, engine::Vector3& neck_pos,
                    engine::Basis& neck_rot);
    void _weapon_grip_targets(const engine::Transform3D& inverse, double dt,
                              std::array<std::optional<engine::Transform3D>, 2>& targets);
    engine::Vector3 _solve_limb(const Limb& limb, const engine::Vector3& root, const engine::Vector3& target,
                                const engine::Vector3& pole, double stretch_limit);
    void _solve_arm(int side, const engine::Transform3D& controller, const engine::Vector3& lateral,
                    const engine::Vector3& forward);
    [[nodiscard]] engine::Transform3D _hanging_controller(int side, const engine::Vector3& lateral,
                                                          const engine::Vector3& forward) const;
    [[nodiscard]] engine::Vector3 _best_pole(int side, const engine::Vector3& shoulder,
                                             const engine::Vector3& target, const engine::Vector3& pole,
                                             const engine::Transform3D& controller);
    [[nodiscard]] engine::Vector3 _elbow_pos(const Limb& limb, const engine::Vector3& shoulder,
                                             const engine::Vector3& target,
                                             const engine::Vector3& pole) const;
    void _hand_step(int side, const engine::Vector3& wrist, const engine::Transform3D& controller);
    void _apply_fingers();
    void _solve_legs(const engine::Basis& yaw_rot, const engine::Vector3& lateral,
                     const engine::Vector3& forward);

    // Body tracking and the Android lines.
    [[nodiscard]] engine::XRBodyTracker* _body_tracker() const;
    [[nodiscard]] engine::Vector3 _origin_to_skeleton_dir(const engine::Vector3& v) const;
    void _request_body_permission();
    [[nodiscard]] bool _android_permission_granted() const;
    [[nodiscard]] bool _on_android() const;
    void _log_body_tracking(double dt);
    void _log_arm(double dt);

    [[nodiscard]] int _bone(std::string_view name) const;
    void _set_bone(int bone, const engine::Transform3D& pose);
    [[nodiscard]] engine::Transform3D _global(int bone) const;

    engine::ObjectRef<engine::Skeleton3D> _skeleton;
    bool _started = false;
    bool _self_driven = false;
    bool _has_pose = false;
    bool _remote_flag = false;
    double _ground = 0.0;
    engine::Transform3D _head;
    engine::Transform3D _left;
    engine::Transform3D _right;

    std::vector<engine::Transform3D> _rest;  ///< per bone, skeleton space
    int _hips = -1;
    std::array<int, 4> _spine{-1, -1, -1, -1};  ///< Spine02, Spine01, Spine, neck
    int _head_bone = -1;
    std::array<Limb, 4> _limbs;  ///< arm_l, arm_r, leg_l, leg_r
    std::array<int, 2> _feet{-1, -1};
    std::array<Side, 2> _sides;

    std::optional<double> _torso_yaw;
    double _torso_rate = 0.0;
    double _tracked_weight = 0.0;
    double _dt = 0.016;

    // Tint.
    bool _tinted = false;
    std::vector<engine::Color> _tint_bases;
    std::vector<std::shared_ptr<engine::StandardMaterial3D>> _tint_copies;  ///< per surface, or null
    engine::Color _belt_base;
    std::shared_ptr<engine::StandardMaterial3D> _belt_copy;

    // Eye height.
    bool _calibrated = false;
    double _steady_s = 0.0;
    double _reference_h = 0.0;

    double _body_log_s = 0.0;
    double _arm_log_s = 0.0;
};

}  // namespace game
