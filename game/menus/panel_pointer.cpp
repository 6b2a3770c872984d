// PanelPointer: the ray per physics step, the hand-over to the panel and the laser.
#include "game/menus/panel_pointer.h"

#include "engine/physics/collision_object.h"
#include "engine/physics/physics_space.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/menus/vr_panel_3d.h"

#include <algorithm>
#include <memory>

namespace game {

// Aims a ray along the parent controller's forward axis in each physics step and draws a beam
// along it. The constructor builds the beam once, as a box one metre deep, so that later steps
// only scale and move it. Each step first checks that the whole chain from controller to panel
// body is there, then casts, records whether the panel was met, fits the beam and, on a panel hit,
// hands the point and the trigger state to the panel. Switching the pointer off clears the hover
// flag and the beam at once, without waiting for the next step.
PanelPointer::PanelPointer(std::string_view name)
    : engine::Node3D(name)
{
    auto* laser = create_child<engine::MeshInstance3D>(NODE_LASER);
    laser->set_mesh(std::make_shared<engine::BoxMesh>(engine::Vector3{LASER_WIDTH_M, LASER_WIDTH_M, 1.0}));
    auto material = std::make_shared<engine::StandardMaterial3D>();
    material->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
    material->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
    material->albedo_color = LASER_COLOR;
    laser->set_material_override(material);
    laser->set_cast_shadow(engine::GeometryInstance3D::ShadowCasting::OFF);
    laser->hide();
    _laser = engine::ObjectRef<engine::MeshInstance3D>(laser);
    set_physics_process(true);
}

void PanelPointer::set_active(bool active)
{
    _active = active;
    if (!active)
    {
        _hovering = false;
        _hide_laser();
    }
}

void PanelPointer::_physics_process(double delta)
{
    (void)delta;
    auto* controller = dynamic_cast<engine::XRController3D*>(parent());
    VRPanel3D* target = panel.get();
    engine::SceneTree* tree = get_tree();
    engine::StaticBody* body = target != nullptr ? target->body() : nullptr;
    if (!_active || controller == nullptr || body == nullptr || tree == nullptr)
    {
        _hovering = false;
        _hide_laser();
        return;
    }
    const engine::Transform3D& from = controller->global_transform();
    const engine::Vector3 forward = (-from.basis.z).normalized();
    engine::RayQuery query;
    query.from = from.origin;
    query.to = from.origin + forward * RAY_LENGTH_M;
    query.mask = VRPanel3D::PANEL_LAYER;
    const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);
    // Another body on the same layer also counts as a hit: it shortens the beam but is no hover,
    // so the panel behind it gets nothing.
    _hovering = hit.hit && hit.collider_owner == body->object_id();
    _show_laser(hit.hit ? (hit.position - from.origin).length() : RAY_LENGTH_M);
    if (_hovering)
    {
        // Kept as the last step, because the panel's handlers may free this pointer during the
        // call.
        target->set_pointer_hit(target->to_local(hit.position),
                                controller->is_button_pressed(TRIGGER_ACTION));
    }
}

void PanelPointer::_show_laser(double length)
{
    engine::MeshInstance3D* laser = _laser.get();
    if (laser == nullptr)
    {
        return;
    }
    _laser_length = length;
    // The lower limit keeps the depth scale above zero when the hit lies at the controller itself.
    laser->set_scale({1.0, 1.0, std::max(LASER_MIN_LENGTH_M, length)});
    // The box is centred on its origin, so it moves forward by half its length: at 2.0 m the
    // centre sits at z = -1.0 and the beam spans 0 to -2.0.
    laser->set_position({0.0, 0.0, -length * 0.5});
    laser->show();
}

void PanelPointer::_hide_laser()
{
    if (engine::MeshInstance3D* laser = _laser.get())
    {
        laser->hide();
    }
}

engine::MeshInstance3D* PanelPointer::laser() const
{
    return _laser.get();
}

}  // namespace game
