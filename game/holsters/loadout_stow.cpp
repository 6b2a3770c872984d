/*
 * Empties the hub's weapon places and refills them from the stored loadout. A restart clears at
 * once and hangs a small waiting node on the tree root; in a later frame that node calls the stow
 * and frees itself. The gap matters because queued frees take effect at the end of the frame, so
 * an immediate stow would still meet the old weapons. The functions keep no state between calls
 * and find owners, holsters and belt through the tree's groups.
 */
#include "game/holsters/loadout_stow.h"

#include "engine/core/scene_tree.h"
#include "game/holsters/holster.h"
#include "game/holsters/hub_services.h"
#include "game/holsters/hub_weapon_owner.h"
#include "game/player/hip_belt.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/dropped_weapon.h"
#include "game/weapons/loadout_store.h"
#include "game/weapons/weapon_node.h"

namespace game {

namespace {

/// Waits for the frame after the one it was made in, then stows the loadout and frees itself.
class StowNextFrame : public engine::Node
{
public:
    explicit StowNextFrame(uint64_t made_in)
        : engine::Node("LoadoutStowWait")
        , _made_in(made_in)
    {
        set_process(true);
    }

protected:
    void _process(double) override
    {
        // Made in frame 10, the node does nothing while the count still reads 10 and stows once it
        // reads 11.
        engine::SceneTree* tree = get_tree();
        if (tree == nullptr || tree->frame_count() <= _made_in || _done)
        {
            return;
        }
        // Set before the stow, since the queued free leaves the node alive until the end of the
        // frame and it must not stow twice.
        _done = true;
        queue_free();
        LoadoutStow::stow_loadout(*tree);
    }

private:
    uint64_t _made_in;
    bool _done = false;
};

// Prefers the owner whose parent is the right hand and otherwise falls back to the first of that
// kind; null when none matches. With a left-hand owner listed before a right-hand one, the loop
// remembers the left, goes on and returns the right.
HubWeaponOwner* pick_owner(const std::vector<engine::Node*>& owners, std::string_view kind)
{
    HubWeaponOwner* first = nullptr;
    for (engine::Node* node : owners)
    {
        auto* owner = dynamic_cast<HubWeaponOwner*>(node);
        if (owner == nullptr || owner->slot_kind() != kind)
        {
            continue;
        }
        if (owner->parent() != nullptr && owner->parent()->name() == NODE_RIGHT_HAND)
        {
            return owner;
        }
        if (first == nullptr)
        {
            first = owner;
        }
    }
    return first;
}

}  // namespace

void LoadoutStow::clear(engine::SceneTree& tree)
{
    for (engine::Node* node : tree.get_nodes_in_group(DroppedWeapon::GROUP))
    {
        node->queue_free();
    }
    for (engine::Node* node : tree.get_nodes_in_group(HubWeaponOwner::GROUP))
    {
        if (auto* owner = dynamic_cast<HubWeaponOwner*>(node))
        {
            owner->clear_weapon();
        }
    }
    for (std::string_view group : {HipSlot::GROUP, BackSlot::GROUP})
    {
        for (engine::Node* node : tree.get_nodes_in_group(group))
        {
            if (auto* holster = dynamic_cast<Holster*>(node))
            {
                holster->clear_held();
            }
        }
    }
    for (engine::Node* node : tree.get_nodes_in_group(WeaponNode::GROUP))
    {
        node->queue_free();
    }
    for (engine::Node* node : tree.get_nodes_in_group(WeaponRestock::GROUP))
    {
        if (auto* wall = dynamic_cast<WeaponRestock*>(node))
        {
            wall->restock();
        }
    }
}

void LoadoutStow::stow_loadout(engine::SceneTree& tree)
{
    LoadoutStore::refresh();
    engine::Node* back = tree.first_node_in_group(BackSlot::GROUP);
    engine::Node* left = nullptr;
    engine::Node* right = nullptr;
    for (engine::Node* node : tree.get_nodes_in_group(HipSlot::GROUP))
    {
        // A side without a hip holster stays null, and with two on one side the later one wins.
        if (auto* hip = dynamic_cast<HipSlot*>(node))
        {
            (hip->is_left() ? left : right) = hip;
        }
    }
    // The first stow's slot-state handlers may free owners, holsters or the hub: the second looks again.
    const engine::NodeRef back_ref(back);
    const engine::NodeRef left_ref(left);
    const engine::NodeRef right_ref(right);
    if (HubWeaponOwner* primary =
            pick_owner(tree.get_nodes_in_group(HubWeaponOwner::GROUP), LoadoutStore::SLOT_PRIMARY))
    {
        // The plain pointers still hold here, because nothing that frees nodes has run since the
        // lookup.
        primary->stow_loadout_weapon({back, right, left});
    }
    if (HubWeaponOwner* secondary =
            pick_owner(tree.get_nodes_in_group(HubWeaponOwner::GROUP), LoadoutStore::SLOT_SECONDARY))
    {
        // Owners are looked up afresh, and a holster freed by the first stow arrives here as null.
        secondary->stow_loadout_weapon({right_ref.get(), left_ref.get(), back_ref.get()});
    }
    if (auto* belt = dynamic_cast<HipBelt*>(tree.first_node_in_group(HipBelt::GROUP)))
    {
        belt->force_take(HipBelt::SLOT_RIFLE);
        belt->force_take(HipBelt::SLOT_PISTOL);
    }
}

void LoadoutStow::restart(engine::SceneTree& tree)
{
    clear(tree);
    tree.root()->add_child(std::make_unique<StowNextFrame>(tree.frame_count()));
}

}  // namespace game
