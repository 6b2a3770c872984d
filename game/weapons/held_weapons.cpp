/*
 * Walks from the current scene down to an XR origin, looks up the hand nodes beneath it and
 * filters the weapon group by them. Nothing is cached, so each call sees the tree as it is.
 */
#include "game/weapons/held_weapons.h"

#include "engine/core/node.h"
#include "engine/core/scene_tree.h"
#include "engine/xr/xr_origin_3d.h"
#include "game/player/rig_nodes.h"
#include "game/weapons/weapon_node.h"

namespace game {

namespace {

// The node itself is tested before its children, and the first hit ends the recursion. node must
// not be null; player_origin checks that.
engine::XROrigin3D* first_origin_under(engine::Node* node)
{
    if (auto* origin = dynamic_cast<engine::XROrigin3D*>(node))
    {
        return origin;
    }
    for (int i = 0; i < node->get_child_count(); ++i)
    {
        if (engine::XROrigin3D* found = first_origin_under(node->get_child(i)))
        {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

engine::XROrigin3D* HeldWeapons::player_origin(engine::SceneTree* tree)
{
    engine::Node* scene = tree != nullptr ? tree->current_scene() : nullptr;
    return scene != nullptr ? first_origin_under(scene) : nullptr;
}

std::vector<WeaponNode*> HeldWeapons::in_hands(engine::SceneTree* tree)
{
    std::vector<WeaponNode*> held;
    engine::XROrigin3D* origin = player_origin(tree);
    if (origin == nullptr)
    {
        return held;
    }
    const engine::Node* left = origin->find_child(NODE_LEFT_HAND);
    const engine::Node* right = origin->find_child(NODE_RIGHT_HAND);
    if (left == nullptr && right == nullptr)
    {
        return held;
    }
    // tree cannot be null here, since player_origin finds no origin without one.
    for (engine::Node* node : tree->get_nodes_in_group(WeaponNode::GROUP))
    {
        auto* weapon = dynamic_cast<WeaponNode*>(node);
        // One condition covers both hands, so a weapon gripped with both is added once.
        if (weapon != nullptr && (weapon->is_held_by(left) || weapon->is_held_by(right)))
        {
            held.push_back(weapon);
        }
    }
    return held;
}

}  // namespace game
