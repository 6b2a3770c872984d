// PistolWeapon: the "pistol1" definition or the fallback pistol.
#include "game/weapons/pistol_weapon.h"

#include "engine/core/scene_tree.h"
#include "engine/math/basis.h"
#include "game/catalog/weapon_materials.h"
#include "game/catalog/weapon_registry.h"
#include "game/weapons/pistol_geometry.h"

#include <cmath>

namespace game {

PistolWeapon::PistolWeapon()
    : WeaponNode("Pistol")
{
    two_hands_enabled = false;
    fire_interval = FALLBACK_FIRE_INTERVAL_S;
    haptic_strength = FALLBACK_HAPTIC_STRENGTH;
    set_weapon_def(WeaponRegistry::get_def(DEF_ID));
}

engine::Vector3 PistolWeapon::_fallback_eject_port() const
{
    return PistolGeometry::scaled_point(PistolGeometry::EJECT_PORT_NATURAL);
}

void PistolWeapon::build_from_def()
{
    // All three conditions must hold: a weapon that is already built, has a definition or already
    // carries a model keeps its own children, and nothing is added beside them.
    if (!is_built() && weapon_def() == nullptr && find_child(NODE_MODEL) == nullptr)
    {
        // Without a model instance the markers below are still made, so the muzzle and rear grip
        // points exist even when nothing is drawn.
        if (std::unique_ptr<engine::Node3D> model = _instance_model(FALLBACK_MODEL_PATH))
        {
            model->set_name(NODE_MODEL);
            WeaponMaterials::apply_palette(model.get());
            // The file's barrel runs along +X; a quarter turn about the vertical points it along -Z.
            model->set_transform(
                engine::Transform3D{engine::Basis::from_axis_angle(engine::Vector3::UP, M_PI / 2.0), {}});
            add_child(std::move(model));
        }
        if (find_child(MARKER_MUZZLE) == nullptr)
        {
            add_child(std::make_unique<engine::Node3D>(MARKER_MUZZLE));
        }
        if (find_child(MARKER_GRIP_REAR) == nullptr)
        {
            add_child(std::make_unique<engine::Node3D>(MARKER_GRIP_REAR));
        }
        // This must follow the additions, because apply looks the children up by name and skips
        // those it does not find. It must also follow set_transform above, which would overwrite
        // the model's scale.
        PistolGeometry::apply(this);
    }
    // The base build runs in every case and comes last, when the fallback children are already in
    // place.
    WeaponNode::build_from_def();
}

void PistolWeapon::register_scene(engine::SceneRegistry& registry)
{
    registry.register_scene(SCENE_PATH,
                            [] { return std::unique_ptr<engine::Node>(std::make_unique<PistolWeapon>()); });
}

}  // namespace game
