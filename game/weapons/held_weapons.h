// HeldWeapons: which weapon nodes the player's two hands hold right now.
#pragma once

#include <vector>

namespace engine {
class Node;
class SceneTree;
class XROrigin3D;
}  // namespace engine

namespace game {

class WeaponNode;

/// Class-level only. The player's hands are the controllers `LeftHand` and `RightHand` of the first XR
/// origin under the current scene (depth first, each node before its children). A weapon counts as held
/// when its `is_held_by` answers true for one of them, as trigger or support hand. Weapons in holsters, on
/// walls or on the ground are not held. Main thread only.
class HeldWeapons
{
public:
    /// The first `XROrigin3D` under the tree's current scene (the scene itself included), or null without
    /// tree, scene or origin.
    [[nodiscard]] static engine::XROrigin3D* player_origin(engine::SceneTree* tree);
    /// The members of the group "weapon_node" held by either hand, in group order, each once. Empty when
    /// there is no origin, no hand, or no hand holds a weapon.
    [[nodiscard]] static std::vector<WeaponNode*> in_hands(engine::SceneTree* tree);
};

}  // namespace game
