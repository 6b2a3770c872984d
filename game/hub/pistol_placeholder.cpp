// PistolPlaceholder: the holstered-pistol display's model and pose.
#include "game/hub/pistol_placeholder.h"

#include "engine/scene/model_scene.h"
#include "game/catalog/weapon_builder.h"
#include "game/catalog/weapon_materials.h"
#include "game/catalog/weapon_registry.h"
#include "game/weapons/pistol_weapon.h"
#include "game/weapons/weapon_node.h"

#include <string>

namespace game {

// Builds the pistol model for a holster display and poses it like the weapon itself. make_model
// needs no instance: it picks a model path and returns a node named NODE_MODEL for the caller to
// attach. _ready later looks that child up by name, so it must be attached by then to be coloured
// and posed.
PistolPlaceholder::PistolPlaceholder()
    : engine::Node3D(NODE_NAME)
{
}

std::unique_ptr<engine::Node3D> PistolPlaceholder::make_model()
{
    const WeaponRegistry::DefPtr def = WeaponRegistry::get_def(WEAPON_ID);
    // A definition with an empty model path takes the fallback too, just like a missing
    // definition.
    const std::string path = def != nullptr && !def->model_path.empty()
                                 ? def->model_path
                                 : std::string(PistolWeapon::FALLBACK_MODEL_PATH);
    std::unique_ptr<engine::Node3D> model;
    if (const std::shared_ptr<const engine::ModelScene> scene = WeaponBuilder::cached_model(path))
    {
        model = scene->instantiate();
    }
    if (model == nullptr)
    {
        model = std::make_unique<engine::Node3D>();
    }
    // Set on the empty node too, since _ready finds the model by this name alone.
    model->set_name(NODE_MODEL);
    return model;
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
    // Replaces the whole authored transform; HOLSTER_SHIFT is not multiplied by the scale.
    model->set_transform(engine::Transform3D(
        WeaponNode::model_rotation(def->model_rotation_deg).scaled(engine::Vector3{s, s, s}), HOLSTER_SHIFT));
}

}  // namespace game
