// WeaponNode: the hand-held weapon. So far the part the minimaps read: its group, which hand holds it by the
// trigger grip and whether its scope image is being rendered; grips, firing and the scope come with the
// weapon handling work.
#pragma once

#include "engine/core/object.h"
#include "engine/scene/node_3d.h"

#include <string_view>

namespace game {

/// A weapon in the world, barrel along its -Z axis. Joins the group `GROUP` when it enters the tree.
class WeaponNode : public engine::Node3D
{
public:
    static constexpr std::string_view GROUP = "weapon_node";

    WeaponNode();
    explicit WeaponNode(std::string_view name);

    /// The XR controller holding the weapon by its trigger grip; empty while no hand holds it.
    engine::ObjectRef<engine::Node3D> _trigger_hand;
    /// True while the scope image is rendered (the head camera near the scope's eye point); false for
    /// weapons without a scope.
    bool _scope_active = false;

protected:
    void _enter_tree() override;
};

}  // namespace game
