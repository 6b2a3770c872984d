/*
 * Answers whether a hand is occupied by searching node groups in the scene tree the hand belongs
 * to. busy passes the question to the first group member that implements the interface and falls
 * back to the direct weapon scan when there is none.
 */
#include "game/weapons/hand_occupancy.h"

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "game/weapons/weapon_node.h"

namespace game {

bool HandOccupancy::weapon_held_by(const engine::Node* hand)
{
    engine::SceneTree* tree = hand != nullptr ? hand->get_tree() : nullptr;
    if (tree == nullptr)
    {
        return false;
    }
    for (engine::Node* node : tree->get_nodes_in_group(WeaponNode::GROUP))
    {
        const auto* weapon = dynamic_cast<const WeaponNode*>(node);
        if (weapon != nullptr && weapon->is_held_by(hand))
        {
            return true;
        }
    }
    return false;
}

bool HandOccupancy::busy(const engine::Node* hand)
{
    engine::SceneTree* tree = hand != nullptr ? hand->get_tree() : nullptr;
    if (tree == nullptr)
    {
        return false;
    }
    for (engine::Node* node : tree->get_nodes_in_group(GROUP))
    {
        // Group members that are no implementers are skipped; the first real one decides alone,
        // even when it answers false.
        if (const auto* occupancy = dynamic_cast<const HandOccupancy*>(node))
        {
            return occupancy->hand_is_busy(hand);
        }
    }
    return weapon_held_by(hand);
}

}  // namespace game
