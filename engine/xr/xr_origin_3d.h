// XROrigin3D: the point of the play space that tracked poses are relative to.
#pragma once

#include "engine/scene/node_3d.h"

namespace engine {

/// The root of the tracked rig: the head camera and the controllers are its children and take their poses
/// in its space, so moving or turning the origin moves the player's whole play space (locomotion).
class XROrigin3D : public Node3D
{
public:
    XROrigin3D() = default;
    explicit XROrigin3D(std::string_view name)
        : Node3D(name)
    {
    }
};

}  // namespace engine
