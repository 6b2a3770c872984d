// WeaponKeeper: what the weapons library asks of a loadout weapon's owner (the owners live in a library
// above).
#pragma once

#include "engine/core/object.h"

#include <string>
#include <string_view>

namespace engine {
class Node;
class Node3D;
class SceneTree;
}  // namespace engine

namespace game {

class WeaponNode;

/// The loadout weapon owners (`HubRifle`, `HubPistol`, members of the node group `GROUP`) implement it; the
/// dropped body finds them by `dynamic_cast`, through a weapon's node metadata `META_SLOT_OWNER` (the
/// owner's object id) or among the group's members, so this library never includes the owners. Main thread
/// only.
class WeaponKeeper
{
public:
    static constexpr std::string_view GROUP = "weapon_slot";
    /// Node metadata on every weapon an owner builds: the owner's object id (an INT).
    static constexpr std::string_view META_SLOT_OWNER = "slot_owner";

    /// Becomes the keeper of `weapon` again, which `hand` holds already (drawn from a holster or picked up
    /// from the ground).
    virtual void take_back_from_slot(WeaponNode* weapon, engine::Node3D* hand) = 0;
    /// The weapon id of the owner's loadout slot ("" for an empty slot).
    [[nodiscard]] virtual std::string weapon_id() const = 0;
    /// Whether the owner's weapon is in a hand.
    [[nodiscard]] virtual bool is_equipped() const = 0;
    /// Clears every weapon in play and stows the loadout anew one frame later.
    virtual void restart_loadout(engine::SceneTree& tree) = 0;

    /// The owner recorded on `weapon`, when it still exists and is a keeper; else null.
    [[nodiscard]] static WeaponKeeper* owner_of(const engine::Node* weapon);

protected:
    ~WeaponKeeper() = default;
};

}  // namespace game
