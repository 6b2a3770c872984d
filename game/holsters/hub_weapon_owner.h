// HubRifle and HubPistol: the owners of the player's primary and secondary loadout weapon, on the hands.
#pragma once

#include "engine/core/object.h"
#include "engine/core/variant.h"
#include "engine/math/transform3d.h"
#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"
#include "game/weapons/weapon_keeper.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class AudioStreamPlayer3D;
class SceneTree;
}  // namespace engine

namespace game {

class WeaponNode;

/// A loadout weapon owner: a child of a hand controller, member of the group `weapon_slot`. It builds its
/// slot's weapon, stows it into a holster, becomes its keeper again when a hand draws it or picks it up,
/// decides where it goes when the hand lets go (the nearest free holster in reach, else the ground), and
/// turns each shot into a projectile down the hub's range or, in a match, one fire request.
///
/// The weapon context is one value for the whole player, the hub's node metadata `weapon_context` ("hub"
/// while absent: the owner's own `context`), read at every shot. The two kinds differ only in the points of
/// `Kind`. The weapon an owner keeps, its hub and its range are weak handles: a freed one skips the step.
/// The weapon's moves and slot-state handlers during a stow, a release or a belt draw may free the weapon,
/// the owner or the hub; the owner stops there. Main thread only.
class HubWeaponOwner : public engine::Node3D, public WeaponKeeper
{
public:
    static constexpr std::string_view CONTEXT_HUB = "hub";
    static constexpr std::string_view CONTEXT_MATCH = "match";
    static constexpr std::string_view HUB_META_CONTEXT = "weapon_context";
    static constexpr std::string_view NODE_RANGE_BALLISTICS = "Range/Ballistics";
    static constexpr std::string_view BUS_GUNSHOT = "Gunshot";
    static constexpr std::string_view BUS_MASTER = "Master";
    static constexpr std::string_view META_BASE_DB = "base_db";
    static constexpr std::string_view GRIP_CLICK = "grip_click";

    explicit HubWeaponOwner(std::string_view name);

    /// Keeps the hub, finds its range and connects the hand's grip presses to the belt draw.
    void setup(engine::Node3D* hub);
    /// "hub" or "match": the own `context`, the hub's shared value and the current weapon's preview flag.
    void set_context(std::string_view c);
    [[nodiscard]] std::string world_context() const;
    /// Resolves and logs the slot's weapon id, warms its model in the cache; builds nothing.
    void apply_loadout();
    [[nodiscard]] virtual std::string_view slot_kind() const = 0;
    [[nodiscard]] std::string weapon_id() const override;
    /// Builds the slot's weapon and hangs it into the first holster of `slots` that accepts it.
    bool stow_loadout_weapon(const std::vector<engine::Node*>& slots);
    void clear_weapon();
    void take_back_from_slot(WeaponNode* weapon, engine::Node3D* hand) override;
    [[nodiscard]] bool is_equipped() const override { return equipped; }
    void restart_loadout(engine::SceneTree& tree) override;
    [[nodiscard]] std::string weapon_profile_name() const;
    [[nodiscard]] engine::Transform3D muzzle_transform() const;
    /// True while the hub's wrist menu is open.
    [[nodiscard]] bool _fire_blocked() const;

    [[nodiscard]] WeaponNode* current_weapon() const;
    [[nodiscard]] engine::AudioStreamPlayer3D* sound_player() const;
    /// The hub's `slot_busy_<kind>` flag.
    [[nodiscard]] bool kind_busy() const;
    /// The hand controller this owner sits on, or null.
    [[nodiscard]] engine::Node3D* hand() const;

    bool equipped = false;
    std::string context = std::string(CONTEXT_HUB);
    bool show_placeholder = true;

protected:
    void _enter_tree() override;
    void _ready() override;

    /// Builds the weapon for a slot id (not yet in the tree), or null.
    [[nodiscard]] virtual std::unique_ptr<WeaponNode> _build_weapon(const std::string& id) const = 0;
    [[nodiscard]] virtual std::string_view _weapon_id_default() const = 0;
    [[nodiscard]] virtual std::string_view _sound_node() const = 0;
    [[nodiscard]] virtual std::string_view _placeholder_node() const = 0;
    virtual void _fire_in_hub(WeaponNode* weapon, engine::Node* range) = 0;
    virtual void _before_shot_sound() {}
    virtual void _after_take_back() {}
    [[nodiscard]] virtual std::string _take_back_line(const std::string& profile,
                                                      const std::string& hand) const = 0;
    [[nodiscard]] virtual std::string _equip_line(const std::string& id) const = 0;
    [[nodiscard]] virtual std::string _ground_line(const WeaponNode& weapon) const = 0;

    /// The scene weapon when it exists, else null.
    [[nodiscard]] std::unique_ptr<WeaponNode> _instance_scene(std::string_view path) const;
    void _set_placeholder_visible(bool visible);

    engine::ObjectRef<engine::Node3D> _hub;
    engine::ObjectRef<engine::Node> _range;

private:
    void _hook(WeaponNode* weapon);
    void _apply_sound(WeaponNode* weapon);
    void _on_fire(const engine::Vector3& origin, const engine::Vector3& direction);
    void _on_released(const engine::ObjectRef<WeaponNode>& bound);
    void _complete_release(const engine::ObjectRef<WeaponNode>& bound);
    void _on_hand_button(const std::string& action);
    void _decide_belt_draw();
    void _equip();
    void _set_busy(bool busy);
    void _pulse(double strength, double duration_s) const;
    [[nodiscard]] engine::Node* _hub_or_scene() const;

    engine::ObjectRef<WeaponNode> _weapon;
};

/// The primary slot ("rifle"): the M40 scene weapon for "m40", the back first at stowing, every hub shot
/// with the rifle constants.
class HubRifle : public HubWeaponOwner
{
public:
    static constexpr std::string_view WEAPON_ID = "m40";
    static constexpr std::string_view NODE_SOUND = "ShotSfx";
    static constexpr std::string_view NODE_PLACEHOLDER = "RifleModel";

    explicit HubRifle(std::string_view name = "Rifle");
    [[nodiscard]] std::string_view slot_kind() const override { return "rifle"; }

protected:
    [[nodiscard]] std::unique_ptr<WeaponNode> _build_weapon(const std::string& id) const override;
    [[nodiscard]] std::string_view _weapon_id_default() const override { return WEAPON_ID; }
    [[nodiscard]] std::string_view _sound_node() const override { return NODE_SOUND; }
    [[nodiscard]] std::string_view _placeholder_node() const override { return NODE_PLACEHOLDER; }
    void _fire_in_hub(WeaponNode* weapon, engine::Node* range) override;
    void _before_shot_sound() override;
    void _after_take_back() override;
    [[nodiscard]] std::string _take_back_line(const std::string& profile,
                                              const std::string& hand) const override;
    [[nodiscard]] std::string _equip_line(const std::string& id) const override;
    [[nodiscard]] std::string _ground_line(const WeaponNode& weapon) const override;
};

/// The secondary slot ("pistol", may be empty): the pistol scene weapon for an uncustomised "pistol1", the
/// right hip first at stowing, hub shots with the weapon's own ballistics.
class HubPistol : public HubWeaponOwner
{
public:
    static constexpr std::string_view WEAPON_ID = "pistol1";
    static constexpr std::string_view NODE_SOUND = "PistolSfx";
    static constexpr std::string_view NODE_PLACEHOLDER = "PistolModel";

    explicit HubPistol(std::string_view name = "PistolGrab");
    [[nodiscard]] std::string_view slot_kind() const override { return "pistol"; }
    /// {"muzzle_velocity", "drag_k", "zero_angle"}: the current weapon's, else the pistol's.
    [[nodiscard]] engine::Dictionary ballistics_constants() const;

protected:
    [[nodiscard]] std::unique_ptr<WeaponNode> _build_weapon(const std::string& id) const override;
    [[nodiscard]] std::string_view _weapon_id_default() const override { return WEAPON_ID; }
    [[nodiscard]] std::string_view _sound_node() const override { return NODE_SOUND; }
    [[nodiscard]] std::string_view _placeholder_node() const override { return NODE_PLACEHOLDER; }
    void _fire_in_hub(WeaponNode* weapon, engine::Node* range) override;
    [[nodiscard]] std::string _take_back_line(const std::string& profile,
                                              const std::string& hand) const override;
    [[nodiscard]] std::string _equip_line(const std::string& id) const override;
    [[nodiscard]] std::string _ground_line(const WeaponNode& weapon) const override;
};

}  // namespace game
