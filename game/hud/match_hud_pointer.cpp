/*
 * Turns the parent's forward ray into mouse input for the HUD's viewport. The physics step turns a
 * hit on the HUD body into a viewport pixel and keeps it with the hover flag; the button handler
 * later clicks at that kept pixel, so it casts no ray of its own. setup() comes first, because it
 * supplies the HUD, the button connections and the laser.
 */
#include "game/hud/match_hud_pointer.h"

#include "engine/physics/collision_object.h"
#include "engine/physics/physics_space.h"
#include "engine/render/material.h"
#include "engine/render/primitive_mesh.h"
#include "engine/scene/geometry_instance_3d.h"
#include "engine/ui/input_event.h"
#include "engine/ui/ui_viewport.h"
#include "engine/xr/xr_controller_3d.h"
#include "game/hud/match_hud.h"
#include "game/match/match_state.h"

#include <algorithm>

namespace game {

MatchHUDPointer::MatchHUDPointer()
{
    set_name(NODE_NAME);
}

void MatchHUDPointer::setup(MatchHUD* hud)
{
    _hud = engine::ObjectRef<MatchHUD>(hud);
    // The parent is looked up once, here, so the pointer must already hang under its controller.
    // Under another kind of parent no button is connected, although the ray works below any
    // Node3D.
    if (auto* controller = dynamic_cast<engine::XRController3D*>(parent()))
    {
        controller->button_pressed.connect(this, [this](const std::string& a) { _on_button(a, true); });
        controller->button_released.connect(this, [this](const std::string& a) { _on_button(a, false); });
    }
    if (_laser == nullptr)
    {
        _laser = create_child<engine::MeshInstance3D>("Laser");
        auto mesh = std::make_shared<engine::BoxMesh>(engine::Vector3{0.006, 0.006, 1.0});
        auto mat = std::make_shared<engine::StandardMaterial3D>();
        mat->shading_mode = engine::StandardMaterial3D::ShadingMode::UNSHADED;
        mat->transparency = engine::StandardMaterial3D::Transparency::ALPHA;
        mat->albedo_color = engine::Color{1.0, 0.85, 0.4, 0.85};
        _laser->set_mesh(mesh);
        _laser->set_material_override(mat);
        _laser->set_visible(false);
    }
    set_physics_process(true);
}

bool MatchHUDPointer::is_active() const
{
    const MatchHUD* hud = _hud.get();
    if (hud == nullptr || !hud->_hud_body)
    {
        return false;
    }
    const MatchState* ms = hud->_ms.get();
    return ms != nullptr && ms->phase == Phase::SPAWN_SELECT;
}

void MatchHUDPointer::_physics_process(double delta)
{
    (void)delta;
    auto* controller = dynamic_cast<engine::Node3D*>(parent());
    engine::SceneTree* tree = get_tree();
    if (controller == nullptr || tree == nullptr)
    {
        return;
    }
    const engine::Transform3D& xf = controller->global_transform();
    engine::RayQuery query;
    query.from = xf.origin;
    query.to = xf.origin + (-xf.basis.z.normalized()) * RAY_LENGTH;
    query.mask = MatchHUD::PANEL_LAYER;
    query.collide_with_areas = true;
    const engine::RayHit hit = engine::PhysicsSpace::of(*tree).intersect_ray(query);

    const bool active = is_active();
    // Cleared on each cast, so a hover from the previous step cannot let a click through after the
    // ray has left the panel.
    _hovering = false;
    if (active)
    {
        // is_active() has just found both the HUD and its body, so neither is tested again.
        MatchHUD* hud = _hud.get();
        engine::StaticBody* body = hud->_hud_body.get();
        if (hit.hit)
        {
            _set_laser((hit.position - query.from).length());
            if (engine::PhysicsSpace::collider_node(hit.collider_owner) == body)
            {
                _hovering = true;
                const engine::Vector3 local = body->to_local(hit.position);
                // The body's origin is the panel's centre and its y points up, while viewport
                // pixels start at the top left. A hit at local (0.25, 0.125) gives u = 0.75 and v
                // = 0.5 - 0.25 = 0.25.
                const double u = local.x / HUD_W + 0.5;
                const double v = 0.5 - local.y / HUD_H;
                if (engine::UiViewport* vp = hud->_viewport)
                {
                    const engine::Vector2 px{u * vp->size().x, v * vp->size().y};
                    _hover_pos = px;
                    if (px.x >= 0.0 && px.x <= vp->size().x && px.y >= 0.0 && px.y <= vp->size().y)
                    {
                        vp->push_input(engine::InputEvent::mouse_motion(px));
                    }
                }
            }
        }
        else
        {
            _set_laser(RAY_LENGTH);
        }
    }
    if (!_hovering)
    {
        _hover_pos = {-1.0, -1.0};
    }
    if (_laser != nullptr)
    {
        _laser->set_visible(active);
    }
}

void MatchHUDPointer::_set_laser(double length)
{
    if (_laser == nullptr)
    {
        return;
    }
    // The mesh is 1 m long and centred on its origin, so the z scale is the length in metres and
    // half of it moves the near end back to the controller. A hit at 1.2 m gives scale 1.2 and
    // centre z -0.6. The floor of 0.05 keeps the scale off zero.
    _laser->set_scale({1.0, 1.0, std::max(0.05, length)});
    _laser->set_position({0.0, 0.0, -length / 2.0});
}

void MatchHUDPointer::_on_button(const std::string& action, bool pressed)
{
    if (action != TRIGGER_ACTION || !_hovering)
    {
        return;
    }
    MatchHUD* hud = _hud.get();
    if (hud == nullptr || hud->_viewport == nullptr)
    {
        return;
    }
    // The press can run the spawn choice before push_input() returns, so the HUD is fetched again
    // through this reference instead of using the raw pointer.
    const engine::ObjectRef<MatchHUD> keep(hud);
    hud->_viewport->push_input(
        engine::InputEvent::mouse_button(_hover_pos, engine::MouseButton::LEFT, pressed));
    if (MatchHUD* still = keep.get())
    {
        still->_mark_dirty();
    }
}

}  // namespace game
