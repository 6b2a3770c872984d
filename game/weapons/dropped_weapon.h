// DroppedWeapon: the rigid body a weapon lies in on the ground.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/math/aabb.h"
#include "engine/math/transform3d.h"
#include "engine/physics/rigid_body.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace engine {
class Node;
class Node3D;
}  // namespace engine

namespace game {

class WeaponNode;

/// A falling body "DroppedWeapon_<profile>" (group "dropped_weapon") that carries a weapon let go on the
/// ground as its child at identity local pose; the weapon's own steps go on while it hangs there. Made only
/// by `build`, which the weapon's `mark_on_ground` calls. Main thread only.
class DroppedWeapon : public engine::RigidBody
{
public:
    static constexpr uint32_t GROUND_LAYER = 1;
    static constexpr uint32_t DROPPED_LAYER = 32;
    static constexpr uint32_t WELT_LAYER = 1u << 9;
    /// Every ground ray of the body: the hub's ground and the match world, never a dropped body.
    static constexpr uint32_t WORLD_RAY_MASK = GROUND_LAYER | WELT_LAYER;
    static constexpr std::string_view GROUP = "dropped_weapon";
    static constexpr std::string_view NAME_PREFIX = "DroppedWeapon_";
    static constexpr std::string_view NODE_SHAPE = "DropShape";
    static constexpr double GRAB_GRACE = 0.35;
    static constexpr double MASS_PER_M = 3.0;
    static constexpr double MASS_MIN = 0.8;
    static constexpr double MASS_MAX = 4.0;
    static constexpr double MASS_WITHOUT_DEF = 1.0;
    static constexpr double LINEAR_DAMPING = 0.05;
    static constexpr double ANGULAR_DAMPING = 1.0;
    static constexpr double FRICTION = 0.9;
    static constexpr double BOUNCE = 0.0;
    static constexpr double BOX_PAD = 1.2;
    static constexpr double BOX_MAX_FLOOR = 0.3;
    static constexpr double BOX_MIN_THICK = 0.05;
    static constexpr double RECOVER_RAY_UP = 3.0;
    static constexpr double RAY_DOWN = 200.0;
    /// Least gap between the box's lowest point and the ground below after the build.
    static constexpr double LIFT_CLEARANCE = 0.01;
    static constexpr double GRAB_RADIUS = 0.3;
    static constexpr double FALL_RECOVERY_DEPTH = 40.0;
    static constexpr double MAX_SPEED = 9.0;
    static constexpr double MAX_SPIN = 12.0;
    static constexpr double MAX_RISE = 0.8;
    static constexpr double MAX_SLIDE = 3.0;
    static constexpr double HOVER_CHECK_S = 0.5;
    static constexpr double HOVER_GAP = 0.6;
    static constexpr double HOVER_RAY_UP = 0.3;
    /// A vertical speed below this while awake counts as falling.
    static constexpr double FALLING_SPEED = -1.0;
    static constexpr double SETTLE_MAX_S = 5.0;
    static constexpr double SNAP_LIFT = 0.1;
    static constexpr int RECOVER_MAX = 2;
    static constexpr double RECOVER_LIFT = 0.15;
    static constexpr std::string_view GRIP_CLICK = "grip_click";

    explicit DroppedWeapon(std::string_view name = "DroppedWeapon");

    /// Makes the body under `parent` at the weapon's world transform, moves the weapon under it at identity,
    /// sizes the box "DropShape" from `extent` (the weapon's mesh extent in its own frame; each side at most
    /// max(target length × 1.2, 0.3 m) with a definition, at least 0.05 m), lifts it 1 cm clear of the
    /// ground found below (mask 513) and joins the group. Null when the weapon or the parent is null, or
    /// the weapon has no parent to hand it over, or a handler of the body's or the weapon's enter freed
    /// either (a body left without its weapon goes at the end of the frame).
    static DroppedWeapon* build(WeaponNode* weapon, const engine::AABB& extent, engine::Node* parent);

    /// Emitted once after a fresh grip picked the weapon up: the weapon is already attached to `hand` and
    /// back with its owner; the body frees itself right after. Its handlers (and those of the weapon's
    /// `state_changed` and the owner) may free the body, the weapon, the hand or the hub.
    engine::Signal<WeaponNode*, engine::Node3D*> weapon_picked_up;

    /// The carried weapon; empty once it was picked up.
    engine::ObjectRef<WeaponNode> weapon;
    /// The weapon's world transform at the build, before the lift.
    engine::Transform3D _spawn_xf;
    /// Seconds of grace left after the build.
    double _grace = 0.0;
    /// The box side lengths of "DropShape".
    engine::Vector3 box_size;
    /// Recoveries so far (never reset), physics seconds since the build and since the last hover check.
    int _recoveries = 0;
    double _age = 0.0;
    double _hover_t = 0.0;

    /// The hand controllers that may pick the weapon up: those of the XR origin above the body, else of the
    /// remembered one, else of the nearest XR origin in the tree.
    [[nodiscard]] std::vector<engine::Node3D*> _hands();
    /// A fresh press of `hand`: claims the hand when it is free and within 0.3 m of `GripRear`, and resolves
    /// the claim at the end of the frame.
    void _request_pick(engine::Node3D* hand);

protected:
    void _process(double delta) override;
    void _physics_process(double delta) override;

private:
    void _lift_out_of_ground();
    /// The caps in the order vertical, horizontal, total; then the spin cap and the hover timer.
    void _cap_speeds(double delta);
    void _hover_guard();
    void _resolve_pick(const engine::ObjectRef<engine::Node3D>& hand);
    /// Touches nothing of the body: it may be gone by then.
    static void _restore_owner(WeaponNode* weapon, engine::Node3D* hand);
    void _recover();
    [[nodiscard]] bool _carries_weapon() const;
    [[nodiscard]] std::string _profile() const;

    std::unordered_map<engine::ObjectId, bool> _grip_prev;
    engine::ObjectRef<engine::Node3D> _origin_cache;
};

}  // namespace game
