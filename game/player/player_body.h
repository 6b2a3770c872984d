// PlayerBody: the full-body avatar, posed from the headset and controllers or from given transforms.
#pragma once

#include "engine/core/variant.h"
#include "engine/math/transform3d.h"
#include "engine/scene/node_3d.h"

namespace game {

/// The player's full body, a 3D node. Under the XR origin it poses itself from the headset and controllers;
/// placed anywhere else it is a remote body that poses itself every frame from the last transforms given to
/// it with update_state().
///
/// So far only the interface the party service and the pose senders use: the figure itself (model, trunk,
/// limbs, hands) is not built yet, so a remote body only keeps what it was given.
class PlayerBody : public engine::Node3D
{
public:
    /// {"head", "left", "right"}: the world transforms of the own head camera and the two controllers
    /// (identity for a controller that is not active), read fresh from the XR origin that is this body's
    /// parent. Identity for all three when the parent is no XR origin.
    [[nodiscard]] engine::Dictionary get_pose() const;

    /// Sets the world transforms of head, left and right controller (identity = that hand is not tracked)
    /// and the ground height of a remote body, and starts its per-frame posing.
    void update_state(const engine::Transform3D& head, const engine::Transform3D& left,
                      const engine::Transform3D& right, double ground = 0.0);

private:
    engine::Transform3D _head;
    engine::Transform3D _left;
    engine::Transform3D _right;
    double _ground = 0.0;
    bool _posing = false;
};

}  // namespace game
