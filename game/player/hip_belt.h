// HipBelt: the old hip belt with its two holster displays, "rifle" on the right and "pistol" on the left.
#pragma once

#include "engine/math/vector3.h"
#include "engine/scene/node_3d.h"

#include <string_view>

namespace game {

/// A 3D node "Belt" under the XR origin, in the group `hip_belt`, with the holsters `RightHolster` (key
/// "rifle") and `LeftHolster` (key "pistol"), each with a child `Display`. Both start free; a take marks one
/// taken and hides its display, and nothing in the running game marks one free again. So far the surface the
/// weapon owners' belt draw and the loadout stow use; where the belt sits and how it follows the body is the
/// belt's own work. Main thread only.
class HipBelt : public engine::Node3D
{
public:
    static constexpr std::string_view NODE_NAME = "Belt";
    static constexpr std::string_view GROUP = "hip_belt";
    static constexpr std::string_view SLOT_RIFLE = "rifle";
    static constexpr std::string_view SLOT_PISTOL = "pistol";
    static constexpr std::string_view NODE_RIGHT_HOLSTER = "RightHolster";
    static constexpr std::string_view NODE_LEFT_HOLSTER = "LeftHolster";
    static constexpr std::string_view NODE_DISPLAY = "Display";
    static constexpr double TAKE_RADIUS = 0.18;

    HipBelt();

    /// Metres from a world position to the holster of that key; infinite for a key without a holster.
    [[nodiscard]] double holster_distance(const engine::Vector3& hand_pos, std::string_view slot) const;
    [[nodiscard]] bool is_taken(std::string_view slot) const;
    /// Refuses when the holster is taken or farther than TAKE_RADIUS; else marks it taken and hides its
    /// display.
    bool try_take(const engine::Vector3& hand_pos, std::string_view slot);
    /// Marks the holster taken and hides its display without any check; nothing for a holster without one.
    void force_take(std::string_view slot);

protected:
    void _enter_tree() override;

private:
    [[nodiscard]] engine::Node3D* _holster(std::string_view slot) const;
    void _take(std::string_view slot);

    bool _rifle_taken = false;
    bool _pistol_taken = false;
};

}  // namespace game
