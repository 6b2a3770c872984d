// HipSlot and BackSlot: the hip and back holsters under the XR origin that follow the body, hold one weapon
// each, take released weapons and give them to a hand that grips afresh.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/math/basis.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"
#include "game/catalog/weapon_slot.h"
#include "game/weapons/hand_occupancy.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {
class XRController3D;
}

namespace game {

class SlotGlow;
class WeaponNode;

/// What the hip and the back holster share: the body follow, stowing and drawing, the glow. The differences
/// (offsets, heights, stow poses, who may draw, the sidearm rule) are the two classes' own.
///
/// Per frame, in this order: follow the body (from the head camera's height, horizontal position and
/// facing, smoothed, jumping to a target more than 1 m away), update the glow, then the draw steps. A draw
/// needs a latched rising edge of a hand's "grip_click": an edge made out of reach is used up at the next
/// ready draw attempt, one made during the 0.25 s take grace is honoured when the grace ends if the grip is
/// still held within reach. `hand_is_busy` keeps one press from drawing two weapons. What can outlive this
/// holster's interest in it (the held weapon, the owner told at the next draw) is held by weak handle.
/// Main thread only.
class Holster : public engine::Node3D
{
public:
    static constexpr double TAKE_GRACE = 0.25;
    static constexpr double HEAD_HEIGHT_TAU = 10.0;
    static constexpr double YAW_TAU = 10.0;
    static constexpr double POS_TAU = 20.0;
    static constexpr double TELEPORT_SNAP = 1.0;
    /// A head lower than this on the first follow starts the smoothing from DEFAULT_HEAD_HEIGHT.
    static constexpr double MIN_HEAD_HEIGHT = 0.2;
    static constexpr double DEFAULT_HEAD_HEIGHT = 1.7;
    static constexpr std::string_view GRIP_CLICK = "grip_click";

    explicit Holster(std::string_view name);

    /// Emitted on every draw, after the weapon is attached to the hand and before its owner is told. Its
    /// handlers (and those of the weapon's `state_changed`) may free the holster, the weapon or the hub.
    engine::Signal<WeaponNode*, engine::Node3D*> weapon_taken;

    /// Takes `weapon` when it fits: the holster is started and free, the weapon passes this holster's rule
    /// and `grip_world` lies within the snap radius. The weapon is detached, hung under the holster with its
    /// `GripRear` on the anchor in the stow orientation, enters the slot, and the take grace starts. A
    /// weapon without a parent that fits becomes the holster's child and is owned by it from then on (make
    /// it with `new` and let go); one that does not fit stays with the caller. False, remembering nothing,
    /// when a handler of the slot state frees the holster or the weapon; an `owner_slot` it frees is not
    /// told at the draw.
    bool try_stow(engine::Node* weapon, const engine::Vector3& grip_world,
                  engine::Node* owner_slot = nullptr);
    /// Gives the stowed weapon to `hand` when every draw condition holds; null, changing nothing, otherwise.
    /// When a handler frees the holster mid-draw, the rest of the draw is skipped and the weapon (if it is
    /// still there) returned.
    WeaponNode* try_grab(engine::Node3D* hand);
    /// Releases the stowed weapon for freeing at the end of the frame and forgets it and its owner.
    void clear_held();
    [[nodiscard]] WeaponNode* held_weapon() const;
    [[nodiscard]] bool is_occupied() const { return held_weapon() != nullptr; }
    /// The fixed stow orientation (a hip holster's: that of sidearms).
    [[nodiscard]] const engine::Basis& stow_basis() const { return _stow_basis; }
    /// The orientation a weapon's `GripRear` takes relative to this holster.
    [[nodiscard]] virtual engine::Basis stow_basis_for(const WeaponNode* weapon) const = 0;
    [[nodiscard]] virtual std::string slot_id() const = 0;
    [[nodiscard]] const WeaponSlot* slot() const { return _slot.get(); }
    [[nodiscard]] SlotGlow* glow() const;
    [[nodiscard]] double grab_grace() const { return _grab_grace; }

    bool follow_enabled = true;

protected:
    void _ready() override;
    void _process(double delta) override;

    /// The holster's offset from the point under the head, in the yaw frame (x right, z back).
    [[nodiscard]] virtual engine::Vector3 _offset() const = 0;
    /// The anchor's height above the XR origin for a head height.
    [[nodiscard]] virtual double _anchor_height(double head_h) const = 0;
    [[nodiscard]] virtual engine::Basis _initial_stow_basis() const = 0;
    [[nodiscard]] virtual std::string_view _kind() const = 0;
    [[nodiscard]] virtual std::string _hand_field() const = 0;
    [[nodiscard]] virtual std::string_view _group() const = 0;
    /// False refuses the weapon before the distance check (the back's sidearm rule logs its own line).
    [[nodiscard]] virtual bool _accepts(const WeaponNode&) const { return true; }
    [[nodiscard]] virtual bool _may_draw(const engine::Node3D&) const { return true; }
    [[nodiscard]] virtual bool _glow_fits(const WeaponNode&) const { return true; }
    /// Latches the rising grip edges of this frame; returns the hands to try, in order, and unlatches them.
    virtual void _latch(const std::vector<engine::Node3D*>& rising) = 0;
    virtual std::vector<engine::Node3D*> _take_latched() = 0;
    virtual void _drop_latched() = 0;
    [[nodiscard]] virtual std::vector<engine::Node3D*> _hands() = 0;
    virtual void _log_stowed(const WeaponNode& weapon, double d) const = 0;
    virtual void _log_drawn(const WeaponNode& weapon) const = 0;

    [[nodiscard]] engine::Node3D* _origin_node() const;
    [[nodiscard]] engine::Node3D* _camera_node();
    [[nodiscard]] static bool _grip_down(const engine::Node3D* hand);

    engine::Basis _stow_basis;

private:
    void _follow(double delta);
    void _draw_steps(double delta);

    std::unique_ptr<WeaponSlot> _slot;
    engine::ObjectRef<WeaponNode> _held;
    engine::ObjectRef<engine::Node> _owner_slot;
    double _grab_grace = 0.0;
    engine::ObjectRef<engine::Node3D> _camera;
    std::optional<double> _head_h;
    std::optional<double> _yaw;
    bool _placed = false;
    engine::ObjectRef<SlotGlow> _glow;
    std::unordered_map<engine::ObjectId, bool> _grip_prev;
};

/// A hip holster (`HipSlot` on the right, `HipSlotL` with `side` "left"), group "hip_slot". Either hand draws
/// from either hip. It also answers, for the whole player, whether a hand already holds a weapon.
class HipSlot : public Holster, public HandOccupancy
{
public:
    static constexpr std::string_view GROUP = "hip_slot";
    static constexpr std::string_view SLOT_ID_RIGHT = "hip_r";
    static constexpr std::string_view SLOT_ID_LEFT = "hip_l";
    static constexpr double HIP_RATIO = 0.62;
    static constexpr double HIP_MIN = 0.38;
    static constexpr double HIP_MAX = 1.15;
    static constexpr double SIDE_OFFSET = 0.22;
    static constexpr double FRONT_OFFSET = 0.10;
    static constexpr double LONG_PITCH_DEG = 84.0;
    static constexpr double HIP_SNAP_RADIUS = 0.35;
    static constexpr double BACK_SNAP_RADIUS = 0.45;

    explicit HipSlot(std::string_view name = "HipSlot", std::string_view side = "right");

    [[nodiscard]] bool is_left() const { return side == "left"; }
    [[nodiscard]] std::string slot_id() const override;
    [[nodiscard]] engine::Basis stow_basis_for(const WeaponNode* weapon) const override;
    /// Rv(±p/2) · Rx(−p) for a hip side: the muzzle p below level, turned outward by half of it.
    [[nodiscard]] static engine::Basis hip_basis(double pitch_deg, bool left);

    /// The free holster nearest `grip_world` whose snap radius holds it (hips 0.35 m, back 0.45 m, never the
    /// back for a sidearm), the earlier of equal distances; null when none.
    [[nodiscard]] static Holster* nearest_stow_slot(const WeaponNode* weapon,
                                                    const engine::Vector3& grip_world,
                                                    const std::vector<engine::Node*>& hip,
                                                    engine::Node* back);
    /// "HOLSTER-RELEASE: <entries> → <chosen or FALLEN>".
    static void log_release(const engine::Vector3& grip_world, const std::vector<engine::Node*>& hip,
                            engine::Node* back, const engine::Node* chosen);
    /// Whether `hand` already holds a weapon (trigger or support), or a grenade or the mine (asked of the
    /// members of `HandOccupancy::GRENADE_RIG_GROUP`); false for null or outside a tree. The one
    /// rule every holster draw, the belt draw and (through `HandOccupancy`) every pick-up asks.
    [[nodiscard]] static bool is_hand_busy(const engine::Node* hand);
    [[nodiscard]] bool hand_is_busy(const engine::Node* hand) const override { return is_hand_busy(hand); }

    std::string side = "right";
    double stow_pitch_deg = 55.0;

protected:
    [[nodiscard]] engine::Vector3 _offset() const override;
    [[nodiscard]] double _anchor_height(double head_h) const override;
    [[nodiscard]] engine::Basis _initial_stow_basis() const override;
    [[nodiscard]] std::string_view _kind() const override;
    [[nodiscard]] std::string _hand_field() const override { return is_left() ? "left" : "right"; }
    [[nodiscard]] std::string_view _group() const override { return GROUP; }
    void _latch(const std::vector<engine::Node3D*>& rising) override;
    std::vector<engine::Node3D*> _take_latched() override;
    void _drop_latched() override { _edged.clear(); }
    [[nodiscard]] std::vector<engine::Node3D*> _hands() override;
    void _log_stowed(const WeaponNode& weapon, double d) const override;
    void _log_drawn(const WeaponNode& weapon) const override;

private:
    [[nodiscard]] std::string_view _side_word() const { return is_left() ? "linken" : "rechten"; }

    std::vector<engine::ObjectRef<engine::Node3D>> _edged;
    std::vector<engine::ObjectRef<engine::Node3D>> _hands_cache;
};

/// The back holster over the right shoulder, group "back_slot": no sidearms, only the right hand draws.
class BackSlot : public Holster
{
public:
    static constexpr std::string_view GROUP = "back_slot";
    static constexpr std::string_view SLOT_ID = "back";
    static constexpr double SHOULDER_RATIO = 0.88;
    static constexpr double SHOULDER_MIN = 0.55;
    static constexpr double SHOULDER_MAX = 1.72;
    static constexpr double SIDE_OFFSET = 0.16;
    static constexpr double BACK_OFFSET = 0.14;

    explicit BackSlot(std::string_view name = "BackSlot");

    [[nodiscard]] std::string slot_id() const override { return std::string(SLOT_ID); }
    [[nodiscard]] engine::Basis stow_basis_for(const WeaponNode*) const override { return _stow_basis; }
    /// Axes x' = (0, 0, 1), z' = (sin r, cos r, 0), y' = z' × x' in the holster's frame.
    [[nodiscard]] static engine::Basis back_basis(double roll_deg);

    double stow_roll_deg = 45.0;

protected:
    [[nodiscard]] engine::Vector3 _offset() const override;
    [[nodiscard]] double _anchor_height(double head_h) const override;
    [[nodiscard]] engine::Basis _initial_stow_basis() const override { return back_basis(stow_roll_deg); }
    [[nodiscard]] std::string_view _kind() const override { return WeaponSlot::KIND_BACK; }
    [[nodiscard]] std::string _hand_field() const override { return "right"; }
    [[nodiscard]] std::string_view _group() const override { return GROUP; }
    [[nodiscard]] bool _accepts(const WeaponNode& weapon) const override;
    [[nodiscard]] bool _may_draw(const engine::Node3D& hand) const override;
    [[nodiscard]] bool _glow_fits(const WeaponNode& weapon) const override;
    void _latch(const std::vector<engine::Node3D*>& rising) override;
    std::vector<engine::Node3D*> _take_latched() override;
    void _drop_latched() override { _edge_pending = false; }
    [[nodiscard]] std::vector<engine::Node3D*> _hands() override;
    void _log_stowed(const WeaponNode& weapon, double d) const override;
    void _log_drawn(const WeaponNode& weapon) const override;

private:
    engine::ObjectRef<engine::Node3D> _right;
    bool _edge_pending = false;
};

}  // namespace game
