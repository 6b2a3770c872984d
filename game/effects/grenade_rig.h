// GrenadeRig: the grenade pouch in front of the belt and what the hands take from it.
#pragma once

#include "engine/core/object.h"
#include "engine/core/signal.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"
#include "game/effects/grenade_world.h"
#include "game/weapons/hand_occupancy.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace engine {
class XRController3D;
}

namespace game {

class GrenadeFX;
class GrenadeHeld;
class MineHeld;

/// One per run, the hub's child "GrenadeRig", serving the lobby and every match. Binds once (tried every
/// frame): the hub's XR origin with `LeftHand` and `RightHand`, and the grenade world. Then it hangs the
/// pouch `GrenadePouch` on the first member of `hip_belt` (else on itself) with one slot per grenade id in
/// stock, in catalog order, and one for the mine, following the grenade world's stock.
///
/// A grip within `TAKE_RADIUS` of a slot claims at `GrabArbiter` under `KIND` and decides at the end of the
/// frame; the stock is used only when a pin is pulled or a mine placement is sent. A hand holding a weapon
/// takes nothing, and through `HandOccupancy` a hand holding a grenade or the mine takes no weapon. Death
/// and respawn empty both hands without any message. Main thread only.
class GrenadeRig : public engine::Node3D, public HandOccupancy
{
public:
    static constexpr std::string_view NODE_NAME = "GrenadeRig";
    static constexpr std::string_view GROUP = HandOccupancy::GRENADE_RIG_GROUP;
    static constexpr std::string_view KIND = "grenade";
    static constexpr double TAKE_RADIUS = 0.13;
    static constexpr double RETURN_RADIUS = 0.22;
    static constexpr double SLOT_SPACING = 0.1;
    static constexpr double SLOT_SCALE = 0.75;
    static constexpr engine::Vector3 SLOT_LOCAL{0.0, 0.01, -0.26};
    static constexpr engine::Vector3 MINE_SLOT_OFFSET{0.0, -0.17, 0.02};
    static constexpr double MINE_SLOT_SCALE = 0.4;
    static constexpr double DROP_LIFETIME_S = 8.0;
    static constexpr double DROP_RADIUS_M = 0.045;
    static constexpr double DROP_MASS_KG = 0.4;
    static constexpr double DROP_VELOCITY_FACTOR = 0.3;
    static constexpr std::string_view POUCH_NAME = "GrenadePouch";
    static constexpr std::string_view DROPPED_NAME = "DroppedGrenade";
    static constexpr std::string_view SFX_SOUND = "lever_pull_v1";

    GrenadeRig();
    ~GrenadeRig() override;

    /// A grenade has just been put into that hand. Its handlers may free the grenade, the hand, the rig or
    /// the hub.
    engine::Signal<const std::string&, engine::Node3D*> grenade_taken;

    /// Puts a new grenade into `hand` and announces it; the grenade, or null when a handler freed it.
    GrenadeHeld* take(engine::Node3D* hand, std::string_view grenade_id);
    MineHeld* take_mine(engine::Node3D* hand);
    void drop_all();
    void on_unarmed_release(GrenadeHeld* grenade, const engine::Vector3& origin, const engine::Vector3& vel);
    /// "pin", "lever" or "take" at a world position; anything else plays nothing.
    void play_sfx(std::string_view what, const engine::Vector3& at);
    /// A pulse on the hand's haptic output, when it is a controller.
    static void pulse(engine::Node* hand, double amplitude, double duration_s);
    /// The mine model, or a cylinder 0.08 m in radius and 0.05 m high when it cannot be loaded.
    [[nodiscard]] static std::unique_ptr<engine::Node3D> mine_model(engine::SceneTree* tree);

    [[nodiscard]] std::vector<std::string> slot_ids() const;
    [[nodiscard]] engine::Node3D* slot_node(std::string_view grenade_id) const;
    [[nodiscard]] engine::Node3D* pouch() const { return _pouch.get(); }
    [[nodiscard]] bool is_bound() const { return _bound; }
    [[nodiscard]] GrenadeWorld* grenade_world() const { return _world.get(); }
    [[nodiscard]] GrenadeHeld* held_in(const engine::Node* hand);
    [[nodiscard]] MineHeld* mine_in(const engine::Node* hand);

    /// True while `hand` holds a grenade or the mine.
    [[nodiscard]] bool hand_is_busy(const engine::Node* hand) const override;

    engine::ObjectRef<engine::XRController3D> left_hand;
    engine::ObjectRef<engine::XRController3D> right_hand;

protected:
    void _enter_tree() override;
    void _process(double delta) override;

private:
    void _try_bind();
    void _refresh(const GrenadeStock& stock);
    engine::Node3D* _make_slot(const std::string& id);
    void _on_grip_pressed(engine::XRController3D* hand);
    void _on_grip_released(engine::XRController3D* hand);
    void _on_trigger_pressed(engine::XRController3D* hand);
    void _resolve(const engine::ObjectRef<engine::XRController3D>& hand_ref, const std::string& id);
    [[nodiscard]] engine::Node3D* _other(const engine::Node* hand) const;
    void _send_mine_state(const std::string& state, const std::string& slot);

    std::map<engine::ObjectId, engine::ObjectRef<GrenadeHeld>> _held;
    std::map<engine::ObjectId, engine::ObjectRef<MineHeld>> _held_mines;
    std::vector<std::pair<std::string, engine::ObjectRef<engine::Node3D>>> _slots;
    engine::ObjectRef<engine::Node3D> _pouch;
    engine::ObjectRef<GrenadeWorld> _world;
    engine::ObjectRef<GrenadeFX> _fx;
    bool _bound = false;
};

}  // namespace game
