// CartridgeLibrary: bullet visuals, flight orientation, casing meshes.
#include "game/weapons/cartridge_library.h"

#include "engine/math/math_funcs.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/model_scene.h"
#include "engine/scene/node_3d.h"
#include "game/catalog/weapon_builder.h"

#include <cmath>

namespace game {

using engine::Basis;
using engine::Transform3D;
using engine::Vector3;

// Turns a cartridge kind into what is shown for it: a scaled bullet model for flight, the basis
// that points it along its velocity, and the cylinder used for its spent casing. Bullet visuals
// are new nodes handed to the caller, while casing meshes and their brass are function-local
// statics, built once and shared by reference. The mesh builder pulls in the material itself, so
// callers may ask for meshes and material in any order.
std::unique_ptr<engine::Node3D> CartridgeLibrary::projectile(Kind kind)
{
    const bool rifle = kind == Kind::RIFLE;
    const double target = rifle ? SNIPER_TARGET_LENGTH : PEW_TARGET_LENGTH;
    const double length = rifle ? SNIPER_MODEL_LENGTH : PEW_MODEL_LENGTH;
    const double center_y = rifle ? SNIPER_MODEL_CENTER_Y : PEW_MODEL_CENTER_Y;
    auto wrapper = std::make_unique<engine::Node3D>(NODE_VISUAL);
    // Model units to world length: 0.07 / 0.043987 gives about 1.591 for the rifle, 0.032 /
    // 0.021273 about 1.504 for the pistol.
    const double scale = target / length;
    wrapper->set_transform(Transform3D{Basis::from_scale({scale, scale, scale}), {}});
    const std::shared_ptr<const engine::ModelScene> model =
        WeaponBuilder::cached_model(rifle ? BULLET_SCENE_SNIPER : BULLET_SCENE_PEW);
    if (model)
    {
        std::unique_ptr<engine::Node3D> instance = model->instantiate();
        if (instance)
        {
            // The turn sends the model's centre from (0, c, 0) to (0, 0, -c), and the shift of +c
            // cancels it. The shift is in unscaled model units because the wrapper's scale applies
            // to it as well.
            instance->set_transform(
                Transform3D{Basis::from_axis_angle(Vector3{1.0, 0.0, 0.0}, -engine::PI / 2.0),
                            Vector3{0.0, 0.0, center_y}});
            wrapper->add_child(std::move(instance));
        }
    }
    return wrapper;
}

Basis CartridgeLibrary::flight_basis(const Vector3& velocity)
{
    // The limit is on the squared length, so it means a speed below 0.001, where normalizing gives
    // no usable direction.
    if (velocity.length_squared() < 0.000001)
    {
        return Basis::IDENTITY;
    }
    const Vector3 dir = velocity.normalized();
    // An up vector parallel to the direction leaves the sideways axis undefined, so within about
    // 2.6° of vertical another one is used.
    const Vector3 up = std::abs(dir.y) >= 0.999 ? Vector3{0.0, 0.0, 1.0} : Vector3::UP;
    return Basis::looking_at(dir, up);
}

const std::shared_ptr<engine::Material>& CartridgeLibrary::casing_material()
{
    static const std::shared_ptr<engine::Material> brass = [] {
        auto m = std::make_shared<engine::StandardMaterial3D>();
        m->albedo_color = engine::Color{0.83, 0.64, 0.24, 1.0};
        m->metallic = 0.85;
        m->roughness = 0.32;
        return std::shared_ptr<engine::Material>(m);
    }();
    return brass;
}

namespace {

std::shared_ptr<engine::Mesh> make_casing(double bottom, double top, double height)
{
    auto mesh = std::make_shared<engine::CylinderMesh>();
    mesh->set_bottom_radius(bottom);
    mesh->set_top_radius(top);
    mesh->set_height(height);
    mesh->set_radial_segments(CartridgeLibrary::CASING_SEGMENTS);
    mesh->set_rings(1);
    mesh->set_material(CartridgeLibrary::casing_material());
    return mesh;
}

}  // namespace

const std::shared_ptr<engine::Mesh>& CartridgeLibrary::casing_mesh(Kind kind)
{
    // Both statics are built on the first call, whichever kind is asked for.
    static const std::shared_ptr<engine::Mesh> rifle =
        make_casing(RIFLE_CASING_BOTTOM_R, RIFLE_CASING_TOP_R, RIFLE_CASING_HEIGHT);
    static const std::shared_ptr<engine::Mesh> pistol =
        make_casing(PISTOL_CASING_BOTTOM_R, PISTOL_CASING_TOP_R, PISTOL_CASING_HEIGHT);
    return kind == Kind::PISTOL ? pistol : rifle;
}

void CartridgeLibrary::warm()
{
    (void)projectile(Kind::RIFLE);
    (void)projectile(Kind::PISTOL);
    (void)casing_mesh(Kind::RIFLE);
    (void)casing_mesh(Kind::PISTOL);
    (void)casing_material();
}

}  // namespace game
