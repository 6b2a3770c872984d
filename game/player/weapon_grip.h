// WeaponGrip: what the player body reads of a weapon held in two hands, to put the figure's hands on its
// grips.
#pragma once

#include <string>

namespace engine {
class Node3D;
}

namespace game {

/// The grip fields of a hand-held weapon, as the body's grip snap reads them. The weapon node lives in a
/// library above this one, so it implements this interface and the body finds it by `dynamic_cast` among
/// the members of the node group "weapon_node" (`NODE_GROUP`).
///
/// A grip marker is the weapon's direct child named by an anchor name (`GripRear`, `GripFront`).
class WeaponGrip
{
public:
    /// The node group every weapon node joins.
    static constexpr const char* NODE_GROUP = "weapon_node";
    /// `grip_state()` values: NONE 0, ONE_HAND 1, TWO_HANDS 2; only TWO_HANDS snaps the hands.
    static constexpr int GRIP_TWO_HANDS = 2;

    /// The current grip: 0 none, 1 one hand, 2 two hands (named apart from the weapon node's own field
    /// `grip_mode`, which it answers).
    [[nodiscard]] virtual int grip_state() const = 0;
    /// The controller holding the trigger grip, or null.
    [[nodiscard]] virtual engine::Node3D* grip_trigger_hand() const = 0;
    /// The marker the trigger hand holds: "GripRear", or "GripFront" after a hand-over.
    [[nodiscard]] virtual std::string grip_trigger_anchor_name() const = 0;
    /// The supporting controller, or null.
    [[nodiscard]] virtual engine::Node3D* grip_support_hand() const = 0;
    /// The marker the supporting hand holds: "GripFront", or "GripRear" after a hand-over.
    [[nodiscard]] virtual std::string grip_support_anchor_name() const = 0;

protected:
    ~WeaponGrip() = default;
};

}  // namespace game
