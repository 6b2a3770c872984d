// HubRifle, HubPistol and LoadoutStow: the owners of the player's loadout weapons and the stowing of the
// loadout, so far with the surface match entry uses (context, loadout, restart).
#pragma once

#include "engine/scene/node_3d.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace engine {
class SceneTree;
}

namespace game {

/// A loadout weapon owner: a member of the group `weapon_slot` under the hub's XR origin.
class HubRifle : public engine::Node3D
{
public:
    static constexpr std::string_view GROUP = "weapon_slot";
    static constexpr std::string_view CONTEXT_HUB = "hub";
    static constexpr std::string_view CONTEXT_MATCH = "match";
    static constexpr std::string_view HUB_META_CONTEXT = "weapon_context";

    HubRifle();

    /// "hub" or "match"; stored in `context` and in the hub's meta `weapon_context` (shared by all owners).
    void set_context(std::string_view c);
    /// Resolves the owner's loadout weapon id and logs it; builds and stows nothing.
    void apply_loadout();

    std::string context = std::string(CONTEXT_HUB);
    /// The loadout slot this owner serves: "rifle" (the pistol's twin: "pistol").
    [[nodiscard]] virtual std::string_view slot() const { return "rifle"; }

protected:
    void _enter_tree() override;
};

class HubPistol : public HubRifle
{
public:
    [[nodiscard]] std::string_view slot() const override { return "pistol"; }
};

/// Clears every weapon in play and stows the loadout into the holsters one frame later.
class LoadoutStow
{
public:
    static void restart(engine::SceneTree& tree);
};

}  // namespace game
