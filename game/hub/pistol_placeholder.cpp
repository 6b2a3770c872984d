#include "game/hub/pistol_placeholder.h"

#include "game/catalog/weapon_materials.h"
#include "game/catalog/weapon_registry.h"
#include "game/weapons/weapon_node.h"

namespace game {

PistolPlaceholder::PistolPlaceholder()
    : engine::Node3D(NODE_NAME)
{
}

void PistolPlaceholder::_ready()
{
    auto* model = find_child<engine::Node3D>(NODE_MODEL);
    if (model == nullptr)
    {
        return;
    }
    WeaponMaterials::apply_palette(model);
    const WeaponRegistry::DefPtr def = WeaponRegistry::get_def(WEAPON_ID);
    if (def == nullptr)
    {
        return;
    }
    const double s = def->model_scale;
    model->set_transform(engine::Transform3D(
        WeaponNode::model_rotation(def->model_rotation_deg).scaled(engine::Vector3{s, s, s}), HOLSTER_SHIFT));
}

}  // namespace game
