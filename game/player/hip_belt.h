// HipBelt: the player's waist frame with its two holster displays, "rifle" on the right and "pistol" on the
// left; it follows the head until the hub hangs it on the body's pelvis.
#pragma once

#include "engine/core/scene_tree.h"
#include "engine/core/signal.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <map>
#include <string>
#include <string_view>

namespace engine {
class XROrigin3D;
class XRCamera3D;
}  // namespace engine

namespace game {

/// A 3D node "Belt" under the XR origin, in the group `hip_belt`, with the holsters `RightHolster` (slot
/// "rifle") and `LeftHolster` (slot "pistol"), each with a display model `Display` that is visible while the
/// slot is filled, and the strap `Band`. Its frame: -Z toward the body's front, +X to the body's right, +Y
/// up.
///
/// Placement: in `FOLLOW` (at start) it follows the head camera every frame, smoothed, at 0.53 × the head
/// height (0.3 to 1.05 m above the origin) and 0.08 m ahead of the head; `_try_attach_body` hangs it on the
/// `Hips` bone of the origin's `BodyVisuals` once (`BONE`), after which the bone carries it and the belt does
/// no work per frame. Children other code adds (the grenade pouch) ride along in both modes.
///
/// Slots: a taken flag each (never touched counts as free), at most one pending refill each. Every take or
/// stow cancels a pending refill for good: the refill's timer token is its generation number, and a timer
/// whose token is no longer the slot's pending one does nothing. Only `try_stow` emits `weapon_stowed`.
/// Any slot name other than "rifle" and "pistol" has neither holster nor display. Main thread only.
class HipBelt : public engine::Node3D
{
public:
    enum class Mode
    {
        FOLLOW = 0,
        BONE = 1,
    };

    static constexpr std::string_view NODE_NAME = "Belt";
    static constexpr std::string_view GROUP = "hip_belt";
    static constexpr std::string_view SLOT_RIFLE = "rifle";
    static constexpr std::string_view SLOT_PISTOL = "pistol";
    static constexpr std::string_view NODE_RIGHT_HOLSTER = "RightHolster";
    static constexpr std::string_view NODE_LEFT_HOLSTER = "LeftHolster";
    static constexpr std::string_view NODE_DISPLAY = "Display";
    static constexpr std::string_view NODE_BAND = "Band";
    static constexpr std::string_view NODE_BODY_VISUALS = "BodyVisuals";
    static constexpr std::string_view NODE_BELT_ATTACH = "BeltAttach";
    static constexpr std::string_view NODE_BONE_FRAME = "BoneFrame";
    static constexpr std::string_view BONE_HIPS = "Hips";
    static constexpr std::string_view LOG_ATTACHED =
        "BELT: Holster am Pelvis-Knochen verankert (PlayerBody).";

    static constexpr double TAKE_RADIUS = 0.18;
    static constexpr double BODY_BACK_OFFSET = 0.08;
    static constexpr double HEAD_HEIGHT_TAU = 10.0;
    static constexpr double YAW_TAU = 10.0;
    static constexpr double POS_TAU = 20.0;
    static constexpr double HIP_RATIO = 0.53;
    static constexpr double HIP_MIN = 0.3;
    static constexpr double HIP_MAX = 1.05;
    static constexpr double BONE_FRAME_FIX = 3.14159265358979323846;
    static constexpr double REFILL_DELAY_S = 3.0;
    static constexpr double FIRST_HEAD_HEIGHT = 1.7;
    /// A first measured head height at most this is not trusted.
    static constexpr double MIN_HEAD_HEIGHT = 0.2;
    /// A flattened view direction at most this long gives no yaw.
    static constexpr double MIN_YAW_LENGTH = 0.05;

    HipBelt();

    /// Emitted by `try_stow` only, with the slot name.
    engine::Signal<const std::string&> weapon_stowed;

    /// Metres from a world position to the holster of that slot; infinite for a slot without a holster.
    [[nodiscard]] double holster_distance(const engine::Vector3& hand_pos, std::string_view slot) const;
    [[nodiscard]] bool is_taken(std::string_view slot) const;
    /// True only for a slot with holster and display, not taken, with the hand within TAKE_RADIUS (exactly
    /// 0.18 m takes); then the slot is taken, its refill cancelled and its display hidden.
    bool try_take(const engine::Vector3& hand_pos, std::string_view slot = SLOT_RIFLE);
    /// False for a slot without display, or a free one without `force`; else frees the slot, cancels its
    /// refill, shows the display and emits `weapon_stowed`.
    bool try_stow(std::string_view slot, bool force = false);
    /// Taken, refill cancelled, display hidden; no check, no signal; nothing for a slot without display.
    void force_take(std::string_view slot);
    /// Free, refill cancelled, display shown; no signal; nothing for a slot without display.
    void force_stow(std::string_view slot);
    /// For a taken slot without a pending refill: frees it and shows its display after `delay_s`.
    void schedule_refill(std::string_view slot, double delay_s = REFILL_DELAY_S);
    [[nodiscard]] bool is_refill_pending(std::string_view slot) const;
    [[nodiscard]] bool is_body_anchored() const { return _mode == Mode::BONE; }
    [[nodiscard]] Mode mode() const { return _mode; }
    /// Hangs the belt on the `Hips` bone of the origin's `BodyVisuals` (once; silent without body, skeleton
    /// or bone, leaving the belt following the head).
    void _try_attach_body();

    /// The smoothing factor of one step: clamp(1 - e^(-rate dt), 0, 1).
    [[nodiscard]] static double smooth_factor(double rate, double dt);
    /// The belt's height above the origin for a smoothed head height.
    [[nodiscard]] static double hip_height(double head_height);

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    struct SlotFlags
    {
        bool taken = false;
        engine::TimerToken refill = 0;  ///< the pending refill's generation, 0 for none
    };

    [[nodiscard]] engine::Node3D* _holster(std::string_view slot) const;
    [[nodiscard]] engine::Node3D* _display(std::string_view slot) const;
    [[nodiscard]] SlotFlags* _flags(std::string_view slot);
    void _set_taken(std::string_view slot, bool taken);
    void _cancel_refill(std::string_view slot);
    void _refill_due(const std::string& slot, engine::TimerToken generation);
    void _follow(double delta);

    SlotFlags _rifle;
    SlotFlags _pistol;
    Mode _mode = Mode::FOLLOW;
    bool _placed = false;
    double _head_height = 0.0;
    double _yaw = 0.0;
};

}  // namespace game
