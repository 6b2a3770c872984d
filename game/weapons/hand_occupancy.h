// HandOccupancy: whether a hand already holds something, asked before a hand takes a weapon.
#pragma once

namespace engine {
class Node;
}

namespace game {

/// Answered by the holsters, which know what the hands carry (weapons as trigger or support hand, and what
/// else the player can hold). Callers in this library (the dropped body's pick-up) find an implementer by
/// `dynamic_cast` among the members of the node group `GROUP`, so this library never includes the holsters.
class HandOccupancy
{
public:
    /// The node group of the implementers (the hip holsters).
    static constexpr const char* GROUP = "hip_slot";
    /// The node group of the grenade rig, which answers for grenades and the mine in a hand.
    static constexpr const char* GRENADE_RIG_GROUP = "grenade_rig";

    /// True while `hand` already holds something, so it must not take another weapon.
    [[nodiscard]] virtual bool hand_is_busy(const engine::Node* hand) const = 0;

    /// Whether any member of "weapon_node" is held by `hand` as trigger or support hand; false for null or
    /// a hand outside a tree. The implementers' answer starts from this.
    [[nodiscard]] static bool weapon_held_by(const engine::Node* hand);
    /// The first implementer's answer; without one, `weapon_held_by`.
    [[nodiscard]] static bool busy(const engine::Node* hand);

protected:
    ~HandOccupancy() = default;
};

}  // namespace game
