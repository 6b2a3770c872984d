// What the weapon node asks of the children it creates that share the player's hands.
#pragma once

#include "engine/math/vector3.h"

namespace engine {
class Node3D;
}

namespace game {

/// A child that can hold one of the player's hands: the manual action ("ManualAction") and attachments by
/// hand ("AttachGrab"). The weapon asks both before the free hand may take the support grip.
class HandShare
{
public:
    /// One of its parts is being held.
    [[nodiscard]] virtual bool is_busy() const = 0;
    /// `hand` is nearer to one of its grab targets than to `anchor_world` (the support grip point).
    [[nodiscard]] virtual bool claims(const engine::Node3D* hand,
                                      const engine::Vector3& anchor_world) const = 0;

protected:
    ~HandShare() = default;
};

/// The manual action's part of a shot: the last gate, and the cartridge taken and cased after the shot.
class ShotCycle
{
public:
    /// True when a shot may go; otherwise it plays the dry click itself and answers false.
    [[nodiscard]] virtual bool permit_fire() = 0;
    /// Called once per shot, in place of the weapon's own casing.
    virtual void on_fired() = 0;

protected:
    ~ShotCycle() = default;
};

}  // namespace game
