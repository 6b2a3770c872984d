// PistolGeometry: placing the fallback pistol's model and markers.
#include "game/weapons/pistol_geometry.h"

#include "engine/scene/node_3d.h"

namespace game {

void PistolGeometry::apply(engine::Node* root)
{
    if (root == nullptr)
    {
        return;
    }
    if (auto* model = root->find_child<engine::Node3D>("Model"))
    {
        model->set_scale({SIZE_SCALE, SIZE_SCALE, SIZE_SCALE});
    }
    if (auto* muzzle = root->find_child<engine::Node3D>("Muzzle"))
    {
        // SIZE_SCALE is 0.25 / 0.137, about 1.825, so the muzzle lands near (0, 0.064, -0.119).
        // Model scale and marker points are set outright, not multiplied onto the old ones, so a
        // repeated call changes nothing.
        muzzle->set_position(scaled_point(MUZZLE_NATURAL));
    }
    if (auto* grip = root->find_child<engine::Node3D>("GripRear"))
    {
        grip->set_position(scaled_point(GRIP_REAR_NATURAL));
    }
}

}  // namespace game
