// PistolGeometry: the measures of the fallback pistol model and how its model and markers are placed.
#pragma once

#include "engine/math/vector3.h"

namespace engine {
class Node;
}

namespace game {

/// The fallback pistol (`assets/weapons/guns_pack/pew.glb`, barrel along +X before it is turned): its
/// natural length and marker points, and the uniform scale that brings it to its target length. Static
/// values only.
class PistolGeometry
{
public:
    static constexpr double TARGET_LENGTH = 0.25;
    static constexpr double MODEL_LENGTH = 0.137;
    static constexpr double MODEL_HEIGHT = 0.0914;
    static constexpr double MODEL_WIDTH = 0.0128;
    static constexpr double MODEL_MUZZLE_TIP_Z = -0.0566;  ///< front end of the turned model
    static constexpr double SIZE_SCALE = TARGET_LENGTH / MODEL_LENGTH;
    static constexpr engine::Vector3 MUZZLE_NATURAL{0.0, 0.035, -0.065};
    static constexpr engine::Vector3 GRIP_REAR_NATURAL{0.0, -0.01, 0.045};
    static constexpr engine::Vector3 EJECT_PORT_NATURAL{0.009, 0.022, -0.005};

    /// Scales the root's child "Model" uniformly by SIZE_SCALE (keeping its turn) and puts the root's
    /// children "Muzzle" and "GripRear" at their natural points times SIZE_SCALE; missing nodes are skipped.
    static void apply(engine::Node* root);
    [[nodiscard]] static constexpr engine::Vector3 scaled_point(const engine::Vector3& p)
    {
        return p * SIZE_SCALE;
    }
};

}  // namespace game
