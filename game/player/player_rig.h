// PlayerRig: the locomotion node under the XR origin (stick movement, turning, sprint, stance, ground
// following in a match).
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/math/rect2.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"
#include "game/player/rig_nodes.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace engine {
class Camera3D;
class PhysicsSpace;
class XRController3D;
class XROrigin3D;
}  // namespace engine

namespace game {

class Settings;
class WristMenuControl;

/// The player's stance, classified from the head's height above the feet. Compared as numbers.
enum class Stance
{
    STANDING = 0,
    CROUCH = 1,
    PRONE = 2,
};

/// The locomotion node `Locomotion`, a child of the XR origin beside the head camera and the controllers
/// `LeftHand` and `RightHand`. It moves the XR origin with one hand's stick and turns it about the head with
/// the other's, lets the player sprint, and classifies the stance from the head's height above the origin.
/// The origin's position stands for the player's feet; walking and turning in the room are the tracking's.
/// All positions are world positions.
///
/// Users: the hub calls `setup(hub)` once (the hub implements `WristMenuHost`); the match entry sets
/// `sprint_enabled`, `terrain_follow`, `water_level` and `bounds_rect` and calls `snap_to_ground()` one
/// physics step after entering; the weapon multiplies `stability_factor()` into its stability.
///
/// Every frame, in this order: resolve the nodes; ground following while `terrain_follow`; when the hub's
/// wrist menu is open nothing more (a running sprint stays on); when `PlayerLock` is active the sprint stops
/// and only the turn step runs; otherwise sprint update, move step, turn step. Every physics step: resolve
/// the nodes, then the stance update. A step that needs a missing node does nothing.
///
/// Configuration: eight values, read on every use. With the `Settings` service present (looked up by name
/// on every read) the five mapped ones come from it alone, through its typed reads; the project settings of
/// those names and the fallbacks apply only without it. A project setting of the wrong type or not finite
/// gives the fallback, warned once per name.
///
/// Match world: every ray is on the match-world layer only (`WELT_MASK`), so the hub's floor, which stays
/// loaded under a match, neither carries nor blocks the player there.
///
/// Re-entrancy: handlers of `stance_changed` and `sprint_changed` may free the rig or the whole rig subtree;
/// the step then ends.
class PlayerRig : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = NODE_LOCOMOTION;
    /// The controller action of both sticks (x to the right, y forward, each −1..1).
    static constexpr std::string_view STICK_ACTION = "primary";

    static constexpr double SNAP_THRESHOLD = 0.7;
    static constexpr double SNAP_COOLDOWN_S = 0.35;
    static constexpr double HEIGHT_FILTER_PER_S = 8.0;
    static constexpr double STANCE_HYSTERESIS_M = 0.05;
    static constexpr double SPRINT_MULT = 1.6;
    static constexpr double SPRINT_MIN_FORWARD = 0.3;
    static constexpr uint32_t WELT_MASK = 512;  ///< bit 9: the match world
    static constexpr double STEP_UP_M = 0.45;   ///< the ground ray starts STEP_UP_M + 0.05 above the feet
    static constexpr double SNAP_DOWN_M = 0.5;
    static constexpr double GRAVITY = 9.81;  ///< m/s²
    static constexpr double GROUND_RAY_DEPTH_M = 500.0;
    static constexpr double SNAP_RAY_START_M = 2.0;
    static constexpr double LIFT_PROBE_M = 1.2;
    static constexpr double LIFT_RAY_DEPTH_M = 0.5;
    static constexpr std::array<double, 2> WALL_RAY_HEIGHTS_M{0.5, 1.3};
    static constexpr double BODY_RADIUS_M = 0.35;
    static constexpr double WADE_DEPTH_M = 0.3;
    static constexpr double WADE_FACTOR = 0.5;
    static constexpr engine::Vector2 HUB_BOUNDS_MIN{-90.0, -1000.0};  ///< x, z
    static constexpr engine::Vector2 HUB_BOUNDS_MAX{90.0, 40.0};      ///< x, z

    // --- Configuration names ---
    static constexpr std::string_view SETTING_MOVE_STICK = "veltrane/locomotion/move_stick";
    static constexpr std::string_view SETTING_DEADZONE = "veltrane/locomotion/deadzone";
    static constexpr std::string_view SETTING_TURN_MODE = "veltrane/turn/mode";
    static constexpr std::string_view SETTING_SNAP_DEGREES = "veltrane/turn/snap_degrees";
    static constexpr std::string_view SETTING_SMOOTH_SPEED = "veltrane/turn/smooth_speed_deg";
    static constexpr std::string_view SETTING_SPEED = "veltrane/locomotion/speed";
    static constexpr std::string_view SETTING_STANDING_MIN = "veltrane/stance/standing_min_m";
    static constexpr std::string_view SETTING_CROUCH_MIN = "veltrane/stance/crouch_min_m";
    /// The project settings that `Settings` replaces while it exists, with its keys.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 5> STORE_KEYS{{
        {SETTING_MOVE_STICK, "comfort/stick_side"},
        {SETTING_DEADZONE, "comfort/deadzone"},
        {SETTING_TURN_MODE, "comfort/turn_style"},
        {SETTING_SNAP_DEGREES, "comfort/snap_angle"},
        {SETTING_SMOOTH_SPEED, "comfort/turn_speed"},
    }};
    // Fallbacks without Settings and without the project setting.
    static constexpr std::string_view DEFAULT_MOVE_STICK = "left";
    static constexpr double DEFAULT_DEADZONE = 0.25;
    static constexpr std::string_view DEFAULT_TURN_MODE = "snap";
    static constexpr double DEFAULT_SNAP_DEGREES = 45.0;
    static constexpr double DEFAULT_SMOOTH_SPEED_DEG = 90.0;
    static constexpr double DEFAULT_SPEED = 3.0;
    static constexpr double DEFAULT_STANDING_MIN_M = 1.15;
    static constexpr double DEFAULT_CROUCH_MIN_M = 0.75;

    PlayerRig();
    ~PlayerRig() override;

    /// Emitted when the stance class changes: the new stance (as its number) and the filtered head height.
    engine::Signal<int, double> stance_changed;
    /// Emitted when sprint starts (true) or stops (false).
    engine::Signal<bool> sprint_changed;

    // --- Fields set by the match entry ---
    bool sprint_enabled = false;  ///< sprint is allowed (in a match)
    bool terrain_follow = false;  ///< ground following, wall sliding, wading and lifting out (in a match)
    /// Height of the water surface; infinity: no water.
    double water_level = std::numeric_limits<double>::infinity();
    /// Walk bounds: x along the first axis, z along the second. Empty (size 0, 0): the hub box applies
    /// once a hub was set up. A negative size clamps between the smaller and the larger end; a rectangle
    /// with a non-finite position or size counts as empty.
    engine::Rect2 bounds_rect;

    // --- State written by the rig ---
    [[nodiscard]] Stance stance() const { return _stance; }
    /// The filtered height of the head camera above the XR origin (1.7 before the first sample).
    [[nodiscard]] double head_height_m() const { return _head_height_m; }
    [[nodiscard]] bool sprinting() const { return _sprinting; }

    // --- Resolved nodes (null while missing) ---
    [[nodiscard]] engine::XROrigin3D* origin() const { return _origin.get(); }
    [[nodiscard]] engine::Camera3D* camera() const { return _camera.get(); }
    [[nodiscard]] engine::XRController3D* left_hand() const { return _left_hand.get(); }
    [[nodiscard]] engine::XRController3D* right_hand() const { return _right_hand.get(); }

    // --- Operations ---

    /// Remembers the hub: its wrist menu, while open, pauses moving and turning, and the hub box applies
    /// while `bounds_rect` is empty. Null forgets nothing and sets nothing.
    void setup(engine::Node* hub);
    /// `RightHand` when the move-stick value is "right" (any letter case), else `LeftHand`; null when that
    /// controller is missing.
    [[nodiscard]] engine::XRController3D* move_hand() const;
    /// The other controller.
    [[nodiscard]] engine::XRController3D* turn_hand() const;
    /// The stance update of one physics step: filters the head height and classifies it.
    void update_stance(double delta);
    /// The ground following of one frame: steps of up to 0.5 m at once, deeper ground by a fall, no ground
    /// no fall (the lift-out runs instead). Nothing outside a tree or without the origin.
    void follow_ground(double delta);
    /// Height of the first match-world hit of a ray from 0.5 m above `feet` to 500 m below them.
    [[nodiscard]] static std::optional<double> ground_height(engine::PhysicsSpace& space,
                                                             const engine::Vector3& feet);
    /// Puts the feet on the match-world ground below a point 2 m above them (and stops a fall); without a
    /// hit, a tree or the origin nothing changes.
    void snap_to_ground();
    /// The horizontal step with its part into a wall removed; zero in a corner (a second wall after
    /// sliding). Unchanged outside a tree and for steps shorter than about 0.3 mm.
    [[nodiscard]] engine::Vector3 wall_slide(const engine::Vector3& feet, const engine::Vector3& step) const;
    /// The origin transform turned by `angle` (radians, positive counter-clockwise seen from above) about
    /// the vertical through `head`: the head point stays where it is.
    [[nodiscard]] static engine::Transform3D snap_around_head(const engine::Transform3D& origin_xf,
                                                              const engine::Vector3& head, double angle);
    /// The stance of head height `h`. Without a previous stance (negative) by the thresholds alone; from a
    /// previous stance at most one class away, with `hysteresis` against flicker.
    [[nodiscard]] static Stance classify_height(double h, double standing_min, double crouch_min,
                                                int previous = -1, double hysteresis = 0.0);
    /// 1.0 standing, 0.65 crouching, 0.5 prone.
    [[nodiscard]] double stability_factor() const;

    // --- Configuration, read anew on every call ---
    [[nodiscard]] std::string move_stick() const;
    [[nodiscard]] double deadzone() const;
    [[nodiscard]] std::string turn_mode() const;
    [[nodiscard]] double snap_degrees() const;
    [[nodiscard]] double smooth_speed_deg() const;
    [[nodiscard]] double walk_speed() const;
    [[nodiscard]] double standing_min_m() const;
    [[nodiscard]] double crouch_min_m() const;

protected:
    void _ready() override;
    void _process(double delta) override;
    void _physics_process(double delta) override;

private:
    enum class Config : uint8_t
    {
        MOVE_STICK,
        DEADZONE,
        TURN_MODE,
        SNAP_DEGREES,
        SMOOTH_SPEED,
        SPEED,
        STANDING_MIN,
        CROUCH_MIN,
    };

    void _resolve_nodes();
    [[nodiscard]] Settings* _settings() const;
    [[nodiscard]] engine::PhysicsSpace* _space() const;
    [[nodiscard]] WristMenuControl* _wrist_menu() const;
    [[nodiscard]] double _config_number(Config config, std::string_view store_key, double fallback) const;
    [[nodiscard]] std::string _config_text(Config config, std::string_view store_key,
                                           std::string_view fallback) const;
    void _warn_project_setting(Config config, std::string_view value, std::string_view fallback) const;
    /// Sets `sprinting` and emits sprint_changed when it changes; false when the rig was freed meanwhile.
    [[nodiscard]] bool _set_sprinting(bool on);
    [[nodiscard]] bool _sprint_update();
    void _move_step(double delta);
    void _turn_step(double delta);
    void _lift_out();
    void _clamp_to_bounds(engine::Vector3& p) const;
    /// The horizontal wall normal a step runs into, or nothing.
    [[nodiscard]] std::optional<engine::Vector3>
    _wall_normal(engine::PhysicsSpace& space, const engine::Vector3& feet, const engine::Vector3& step) const;

    engine::ObjectRef<engine::XROrigin3D> _origin;
    engine::ObjectRef<engine::Camera3D> _camera;
    engine::ObjectRef<engine::XRController3D> _left_hand;
    engine::ObjectRef<engine::XRController3D> _right_hand;
    engine::NodeRef _hub;
    bool _hub_set = false;

    Stance _stance = Stance::STANDING;
    double _head_height_m = 1.7;
    bool _sprinting = false;
    double _snap_cooldown_s = 0.0;
    std::optional<double> _filtered_height_m;
    double _fall_speed = 0.0;  ///< metres per second, never positive
    /// One bit per Config whose project setting was warned about.
    mutable uint32_t _warned_settings = 0;
};

}  // namespace game
