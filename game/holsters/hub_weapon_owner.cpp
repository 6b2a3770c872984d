#include "game/holsters/hub_weapon_owner.h"

#include "engine/core/log.h"
#include "engine/core/scene_tree.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/loadout_store.h"

namespace game {

namespace {

/// The group every hand-held weapon joins.
constexpr std::string_view WEAPON_NODE_GROUP = "weapon_node";

}  // namespace

HubRifle::HubRifle()
{
    set_name("Rifle");
}

void HubRifle::_enter_tree()
{
    add_to_group(GROUP);
}

void HubRifle::set_context(std::string_view c)
{
    context = c;
    // The hub is the XR origin's parent.
    for (engine::Node* n = parent(); n != nullptr; n = n->parent())
    {
        if (n->name() == NODE_XR_ORIGIN && n->parent() != nullptr)
        {
            n->parent()->set_meta(HUB_META_CONTEXT, std::string(c));
            break;
        }
    }
}

void HubRifle::apply_loadout()
{
    const std::string id = slot() == "pistol" ? LoadoutStore::secondary() : LoadoutStore::primary();
    if (id.empty())
    {
        engine::log_info("HUB: Loadout-Slot '" + std::string(slot()) + "' → bewusst keine Waffe");
        return;
    }
    engine::log_info("HUB: Loadout-Slot '" + std::string(slot()) + "' → " + id);
}

void LoadoutStow::restart(engine::SceneTree& tree)
{
    // Clearing releases every weapon in play; the holsters that take the loadout one frame later do not
    // exist yet, so nothing is stowed.
    for (engine::Node* weapon : tree.get_nodes_in_group(WEAPON_NODE_GROUP))
    {
        weapon->queue_free();
    }
}

}  // namespace game
