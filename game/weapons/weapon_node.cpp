#include "game/weapons/weapon_node.h"

namespace game {

WeaponNode::WeaponNode()
    : WeaponNode("WeaponNode")
{
}

WeaponNode::WeaponNode(std::string_view name)
    : Node3D(name)
{
}

void WeaponNode::_enter_tree()
{
    add_to_group(GROUP);
}

}  // namespace game
