// What the weapon owners and the loadout stow ask of the hub's parts (the range and the weapon walls), which
// live in the hub library above this one and implement these interfaces.
#pragma once

#include "engine/math/transform3d.h"

#include <string_view>

namespace game {

/// The hub's shooting range simulation, the node `Range/Ballistics` under the hub; the owners find it by
/// `dynamic_cast` and fire one simulated projectile per hub shot.
class RangeShots
{
public:
    /// One projectile with the rifle constants and the rifle look, along the muzzle's -Z raised by the zero
    /// angle.
    virtual void fire(const engine::Transform3D& muzzle) = 0;
    /// One projectile with these constants; kind -1 picks the pistol look within 1 m/s of 360 m/s.
    virtual void fire_profile(const engine::Transform3D& muzzle, double velocity, double drag_k,
                              double zero_angle, int kind = -1) = 0;

protected:
    ~RangeShots() = default;
};

/// A weapon wall (group `GROUP`): the loadout stow's clearing asks every wall to hang new copies on its empty
/// hooks.
class WeaponRestock
{
public:
    static constexpr std::string_view GROUP = "weapon_wall";
    virtual void restock() = 0;

protected:
    ~WeaponRestock() = default;
};

}  // namespace game
