// M40Weapon: takes the "m40" definition when it is made.
#include "game/weapons/m40_weapon.h"

#include "engine/core/scene_tree.h"
#include "engine/scene/model_scene.h"
#include "game/catalog/weapon_builder.h"
#include "game/catalog/weapon_materials.h"
#include "game/catalog/weapon_registry.h"

namespace game {

// Setting the definition in the constructor gives it to every instance, including one made without
// instantiate_scene.
M40Weapon::M40Weapon()
    : WeaponNode("M40Rifle")
{
    set_weapon_def(WeaponRegistry::get_def(DEF_ID));
}

std::unique_ptr<M40Weapon> M40Weapon::instantiate_scene()
{
    auto weapon = std::make_unique<M40Weapon>();
    // Without a cached model the weapon is still returned with its markers, just without a "Model"
    // child.
    if (const std::shared_ptr<const engine::ModelScene> scene = WeaponBuilder::cached_model(MODEL_PATH))
    {
        std::unique_ptr<engine::Node3D> model = scene->instantiate();
        model->set_name(NODE_MODEL);
        WeaponMaterials::apply_palette(model.get());
        // Measured along z, the barrel's axis, before a scale is set. A model 2.35 long gets 1.175
        // / 2.35 = 0.5; one too short to measure keeps 1.0 instead of being divided by.
        const double length = mesh_extent(model.get(), engine::Transform3D::IDENTITY).size.z;
        const double scale = length > MIN_MEASURABLE_LENGTH_M ? MODEL_LENGTH_M / length : 1.0;
        model->set_transform(engine::Transform3D{engine::Basis::from_scale({scale, scale, scale}), {}});
        weapon->add_child(std::move(model));
    }
    const std::pair<std::string_view, engine::Vector3> markers[] = {
        {MARKER_MUZZLE, MUZZLE_AT},         {MARKER_GRIP_REAR, GRIP_REAR_AT},
        {MARKER_GRIP_FRONT, GRIP_FRONT_AT}, {MARKER_SCOPE_EYE, SCOPE_EYE_AT},
        {MARKER_REST_POINT, REST_POINT_AT},
    };
    for (const auto& [name, at] : markers)
    {
        // Markers become children of the weapon, not of the model, so the model's scale does not
        // shift them.
        auto marker = std::make_unique<engine::Node3D>(name);
        marker->set_position(at);
        weapon->add_child(std::move(marker));
    }
    return weapon;
}

void M40Weapon::register_scene(engine::SceneRegistry& registry)
{
    // The factory builds a new weapon on each call and hands its ownership to the caller.
    registry.register_scene(SCENE_PATH, [] { return std::unique_ptr<engine::Node>(instantiate_scene()); });
}

}  // namespace game
